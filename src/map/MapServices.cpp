// The map's small services beside its tiles: the texts over the map, ghost
// mode, thing colours, the item search, the minimap colour of a position and
// the widgets attached to positions and things.

#include <algorithm>
#include <cmath>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "game/AnimatedText.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/StaticText.h"
#include "game/Thing.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Painter.h"
#include "map/Map.h"
#include "map/CleanedPositions.h"
#include "map/MapView.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"
#include "ui/UIWidget.h"

void Map::addStaticText(const StaticTextPtr& text, const Position& pos)
{
    // A text that comes while texts are switched off is dropped, not kept back, so switching them
    // on later does not bring it up.
    if (!text || !g_app.isDrawingTexts())
        return;
    // The generation is read at the call and compared when the event runs. If m_textGeneration has
    // moved on in between, the text belongs to an earlier state of the map and is dropped.
    postTextChange([this, text, pos, generation = m_textGeneration.load()] {
        if (generation != m_textGeneration)
            return;
        const std::string name = text->getName();
        const auto mode = text->getMessageMode();
        const std::string message = text->getFirstMessage();
        // A text already standing at the position may take the message in. The new object is then
        // never listed, so a caller must not count on finding it in m_staticTexts.
        for (const StaticTextPtr& other : m_staticTexts)
            if (other->getPosition() == pos && other->addMessage(name, mode, message))
                return;
        text->setPosition(pos);
        m_staticTexts.push_back(text);
    });
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& pos)
{
    if (!text || !g_app.isDrawingTexts())
        return;
    postTextChange([this, text, pos, generation = m_textGeneration.load()] {
        if (generation != m_textGeneration)
            return;
        // New texts go to the back of the list, so after the loop this holds the one added last at
        // the position. The first text that accepts the merge ends the search, and the new one is
        // not listed at all.
        AnimatedTextPtr latest;
        for (const AnimatedTextPtr& other : m_animatedTexts) {
            if (other->getPosition() != pos)
                continue;
            latest = other;
            if (other->merge(text))
                return;
        }

        if (latest) {
            // Stacked on the latest text there: pushed down while that one is
            // still young, never more than 12 pixels.
            Point offset = latest->getOffset();
            const float elapsed = float(latest->getElapsedMillis());
            const float duration = float(g_gameConfig.getAnimatedTextDuration());
            // The push shrinks evenly to nothing over the first quarter of the duration. With a
            // duration of 1000 and 100 elapsed it is 12 - 4.8, cut to 7 pixels. If the latest text
            // already sits at 7, the sum of 14 is then held to 12.
            if (elapsed < 0.25f * duration)
                offset.y += int(12.0f - elapsed * 48.0f / duration);
            offset.y = std::min(offset.y, 12);
            text->setOffset(offset);
        }
        m_animatedTexts.push_back(text);
        text->setPosition(pos);
        // Called last, once the text has its offset, its place in the list and its position.
        text->onAppear();
    });
}

void Map::postTextChange(std::function<void()> change)
{
    // Closes the open batch of erasures. Without this, a later eraseStaticTextsAt could join a
    // batch queued before this change, and the text added here would outlive an erasure that was
    // asked for after it.
    m_cleanedPositions.reset();
    g_textDispatcher.addEvent([change = std::move(change)] {
        change();
        // Noted after the change has run, and also when it returned early without adding anything.
        g_map.noteOverlayChange();
    });
}

void Map::eraseStaticTextsAt(const Position& first, int count)
{
    // Erasures that follow one another with no text change between them share one event, so the
    // text list is walked once for many positions. A batch that refuses the run is replaced by a
    // new one with its own event.
    if (m_cleanedPositions && m_cleanedPositions->add(first, count))
        return;
    auto batch = std::make_shared<CleanedPositions>();
    batch->add(first, count);
    m_cleanedPositions = batch;
    // The event holds its own reference to the batch, so the positions survive when postTextChange
    // or a newer batch replaces m_cleanedPositions before it runs.
    g_textDispatcher.addEvent([batch] {
        const std::vector<CleanedPositions::Run> runs = batch->take();
        std::erase_if(g_map.m_staticTexts, [&runs](const StaticTextPtr& text) {
            // Only texts of message mode 0 are erased; those of other modes stay even when their
            // position is in the runs.
            return text->getMessageMode() == 0 && CleanedPositions::holds(runs, text->getPosition());
        });
        g_map.noteOverlayChange();
    });
}

// Works on the list at once instead of queueing an event, and notes an overlay change only if the
// text was listed.
void Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it != m_staticTexts.end()) {
        m_staticTexts.erase(it);
        noteOverlayChange();
    }
}

void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it != m_animatedTexts.end()) {
        m_animatedTexts.erase(it);
        noteOverlayChange();
    }
}

void Map::cleanTexts()
{
    // Both lists are emptied directly, and the overlay change is noted even if they were empty
    // already.
    m_animatedTexts.clear();
    m_staticTexts.clear();
    noteOverlayChange();
}

void Map::beginGhostMode(float opacity)
{
    if (g_painter)
        g_painter->setOpacity(opacity);
}

void Map::endGhostMode()
{
    // Sets full opacity, not the value that held before beginGhostMode, so nested pairs would end
    // at the first call.
    if (g_painter)
        g_painter->setOpacity(1.0f);
}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (!thing)
        return;

    ItemPtr item;
    if (thing->isItem()) {
        item = std::static_pointer_cast<Item>(thing);
    } else if (thing->isCreature()) {
        // A creature takes no colour itself: the item on top of its tile is coloured in its place.
        // If the tile is missing or something other than an item is on top, nothing happens.
        const TilePtr& tile = getTile(thing->getPosition());
        if (!tile)
            return;
        const ThingPtr top = tile->getTopThing();
        if (!top || !top->isItem())
            return;
        item = std::static_pointer_cast<Item>(top);
    } else {
        return;
    }
    // Setting the colour is skipped when it would change nothing.
    if (item->getColor().rgba() != color.rgba())
        item->setColor(color);
}

void Map::removeThingColor(const ThingPtr& thing)
{
    // Transparent black, as the palette gives for no colour: the item is not
    // drawn until it is coloured again.
    colorizeThing(thing, Color(0, 0, 0, 0));
}

absl::flat_hash_map<Position, ItemPtr, Position::Hasher> Map::findItemsById(uint16_t id, uint32_t max) const
{
    absl::flat_hash_map<Position, ItemPtr, Position::Hasher> found;
    uint32_t count = 0;
    for (const MapFloor& floor : m_floors) {
        for (const auto& [key, block] : floor.tileBlocks) {
            for (const TilePtr& tile : block.getTiles()) {
                if (!tile || tile->isEmpty())
                    continue;
                for (const ItemPtr& item : tile->getItems()) {
                    if (item->getId() != id)
                        continue;
                    // Each matching item counts towards max, but the result keeps only the first
                    // one per position. Three matches on one tile with a max of 3 end the search
                    // with a single entry. The test comes after the insertion, so a max of 0 still
                    // returns the first match.
                    ++count;
                    found.try_emplace(tile->getPosition(), item);
                    if (count >= max)
                        return found;
                }
            }
        }
    }
    return found;
}

int Map::getMinimapColor(const Position& pos) const
{
    if (const TilePtr& tile = getTile(pos)) {
        // Colour 0 means the tile has none, and the answer then comes from the minimap's own
        // record, as it does for a position without a tile.
        if (const uint8_t color = tile->getMinimapColor(); color != 0)
            return color;
    }
    return g_minimap.getTile(pos).color;
}

void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    // The widget is the key, so attaching it again replaces its owner, while one owner may have
    // several widgets.
    if (widget && owner)
        m_attachedWidgets[widget] = owner;
}

bool Map::isWidgetAttached(const UIWidgetPtr& widget) const { return m_attachedWidgets.contains(widget); }

bool Map::removeAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end())
        return false;
    // Held here: the table may hold the last reference.
    const UIWidgetPtr held = it->first;
    // The entry goes before destroy is called, so a call back into this function for the same
    // widget finds nothing and returns false.
    m_attachedWidgets.erase(it);
    if (!held->isDestroyed())
        held->destroy();
    return true;
}

void Map::updateAttachedWidgets(const MapViewPtr& view)
{
    if (!view || m_attachedWidgets.empty())
        return;
    // The map pool's draw scale, as the widgets' owners are drawn with it.
    const DrawPool* mapPool = g_drawPool.get(DrawPoolType::MAP);
    const float scale = mapPool ? mapPool->getScaleFactor() : 1.0f;
    const MapDrawInfo& info = view->getDrawInfo();
    const int tileSize = view->getTileSize();
    const Point& centre = view->getVirtualCenterOffset();

    for (const auto& [widget, owner] : m_attachedWidgets) {
        if (widget->isDestroyed() || widget->isHidden())
            continue;

        Position pos;
        if (owner->isTile())
            pos = std::static_pointer_cast<Tile>(owner)->getPosition();
        else if (owner->isThing())
            pos = std::static_pointer_cast<Thing>(owner)->getPosition();
        else
            continue;
        // The widget is left where it was last placed.
        if (!pos.isValid())
            continue;

        const Position& camera = info.camera;
        // Each floor of difference from the camera shifts the place by one tile on both axes. With
        // 32 pixel tiles, a centre of 7 and an owner at the camera's x, px is 224 on the camera
        // floor and 192 one floor up, before the draw offset is taken off.
        int px = (centre.x + pos.x + pos.z - camera.x - camera.z) * tileSize - info.drawOffset.x;
        int py = (centre.y + pos.y + pos.z - camera.y - camera.z) * tileSize - info.drawOffset.y;

        if (owner->isThing()) {
            const auto thing = std::static_pointer_cast<Thing>(owner);
            if (thing->isCreature()) {
                const Point offset = creatureWidgetOffset(thing, scale);
                px += offset.x;
                py += offset.y;
            }
        }

        // Only the map distance is stretched; margins and the rectangle's corner are added
        // afterwards in screen pixels. A px of 224 stretched by 1.5, with a left margin of 4 and a
        // rectangle starting at 10, gives 336 + 4 + 10 = 350.
        const int x = int(float(px) * info.horizontalStretchFactor) - widget->getMarginRight() + widget->getMarginLeft() + info.rect.left();
        const int y = int(float(py) * info.verticalStretchFactor) - widget->getMarginBottom() + widget->getMarginTop() + info.rect.top();
        widget->disableUpdateTemporarily();
        widget->setRect(Rect(Point(x, y), widget->getSize()));
    }
}
