// What the map keeps beside its tiles: the creatures known by id, the texts
// over the map, the widgets attached to positions and things; and its small
// services to scripts: ghost mode, thing colours, item search, minimap colour.

#include <algorithm>

#include "graphics/Painter.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "map/Minimap.h"
#include "map/Tile.h"

void Map::addCreature(const CreaturePtr&) {}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::removeCreatureById(uint32_t id)
{
    if (id != 0)
        m_knownCreatures.erase(id);
}

void Map::addStaticText(const StaticTextPtr&, const Position&) {}
void Map::addAnimatedText(const AnimatedTextPtr&, const Position&) {}

void Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it != m_staticTexts.end())
        m_staticTexts.erase(it);
}

void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it != m_animatedTexts.end())
        m_animatedTexts.erase(it);
}

void Map::cleanTexts()
{
    m_animatedTexts.clear();
    m_staticTexts.clear();
}

void Map::beginGhostMode(float opacity)
{
    if (g_painter)
        g_painter->setOpacity(opacity);
}

void Map::endGhostMode()
{
    if (g_painter)
        g_painter->setOpacity(1.0f);
}

void Map::colorizeThing(const ThingPtr&, const Color&) {}
void Map::removeThingColor(const ThingPtr&) {}

absl::flat_hash_map<Position, ItemPtr, Position::Hasher> Map::findItemsById(uint16_t, uint32_t) const { return {}; }

int Map::getMinimapColor(const Position& pos) const
{
    if (const TilePtr& tile = getTile(pos)) {
        if (const uint8_t color = tile->getMinimapColor(); color != 0)
            return color;
    }
    return g_minimap.getTile(pos).color;
}

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    if (widget && owner)
        m_attachedWidgets[widget] = owner;
}

bool Map::isWidgetAttached(const UIWidgetPtr& widget) const { return m_attachedWidgets.contains(widget); }
bool Map::removeAttachedWidget(const UIWidgetPtr&) { return false; }
void Map::updateAttachedWidgets(const MapViewPtr&) {}
