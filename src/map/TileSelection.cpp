// The tile's selection, its text and countdown, and what the map view asks
// of it while drawing.

#include <algorithm>
#include <cstdio>

#include "core/Clock.h"
#include "core/Logger.h"
#include "game/Client.h"
#include "game/Game.h"
#include "game/GameMapWidget.h"
#include "game/StaticText.h"
#include "game/Thing.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPoolManager.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"

namespace {

// The longest countdown setTimer accepts. Exactly this value passes, and a larger one is refused,
// not shortened.
constexpr int MaxTimerMillis = 300000;

// The square of 128 pixels around a point that keeps a tile's text near it.
Rect textRect(const Point& dest) { return Rect(Point(dest.x - 64, dest.y - 64), Point(dest.x + 63, dest.y + 63)); }

} // namespace

// Marked colours are set through their text only when they change: the
// neutral white, and yellow for the chosen thing of a selected tile.
void Tile::unmark(const ThingPtr& thing)
{
    if (thing->isMarked())
        thing->setMarked("white");
}

void Tile::markSelected(const ThingPtr& thing) { thing->setMarked("yellow"); }

void Tile::removeHighlightColor()
{
    if (const ThingPtr thing = getThing(m_highlightIndex))
        unmark(thing);
}

// Colours nothing while the tile is unselected, so updateSelectedThing can refresh the index
// without making the tile look selected.
void Tile::applyHighlightColor()
{
    if (m_selectType == TileSelectNone)
        return;
    if (const ThingPtr thing = getThing(m_highlightIndex))
        markSelected(thing);
}

// Picks the thing to highlight: the top creature first, then one of the common, bottom or top
// items. The first layer present decides, and if the filter rejects everything in it the later
// layers are not tried. The old index is overwritten without uncolouring its thing, so
// removeHighlightColor has to run first where that colour should go.
void Tile::updateSelectedThing(TileSelectType mode)
{
    m_highlightIndex = -1;

    if (const ThingPtr creature = findTopCreature(false)) {
        m_highlightIndex = int8_t(creature->getStackPos());
        applyHighlightColor();
        return;
    }

    ThingPtr chosen;
    const bool filtered = mode != TileSelectNoFilter;
    if (hasFlag(TileFlagHasCommonItem)) {
        for (const ThingPtr& thing : m_things) {
            if (thing->isCreature())
                continue;
            const ThingTypePtr& type = thing->getThingType();
            if (type->isGround() || type->isGroundBorder() || type->isOnTop() || type->isOnBottom() || !thing->isDrawable())
                continue;
            // An ignore-look item still qualifies under the filter if it is usable or gives light.
            if (filtered && type->isIgnoreLook() && !type->isUsable() && !thing->hasLight())
                continue;
            chosen = thing;
            break;
        }
    } else if (hasFlag(TileFlagHasBottomItem)) {
        // Bottom things are painted front to back, so the search starts at the end to find the
        // uppermost.
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
            const ThingPtr& thing = *it;
            if (thing->isCreature() || !thing->getThingType()->isOnBottom() || !thing->isDrawable())
                continue;
            const ThingTypePtr& type = thing->getThingType();
            if (filtered && (type->isIgnoreLook() || type->isFluidContainer()))
                continue;
            chosen = thing;
            break;
        }
    } else if (hasFlag(TileFlagHasTopItem)) {
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
            const ThingPtr& thing = *it;
            // Going backwards, the first thing that is not a top item ends the search, which
            // relies on top items closing the stack.
            if (thing->isCreature() || !thing->getThingType()->isOnTop())
                break;
            if (!thing->isDrawable())
                continue;
            const ThingTypePtr& type = thing->getThingType();
            if (filtered && (type->isIgnoreLook() || !type->hasLensHelp()))
                continue;
            chosen = thing;
            break;
        }
    }

    if (chosen)
        m_highlightIndex = int8_t(getThingStackPos(chosen));
    else if (mode == TileSelectNoFilter)
        m_highlightIndex = int8_t(m_things.size() - 1);
    applyHighlightColor();
}

void Tile::select(TileSelectType selectType)
{
    // Must be stored before updateSelectedThing runs, because applyHighlightColor reads it and
    // would otherwise colour nothing.
    m_selectType = selectType;
    if (selectType == TileSelectNoFilter && !m_things.empty())
        updateSelectedThing(TileSelectNoFilter);
    if (const ThingPtr thing = getThing(m_highlightIndex))
        markSelected(thing);
}

// The index is kept, so a later filtered select colours whatever then stands at the same place.
void Tile::unselect()
{
    m_selectType = TileSelectNone;
    if (const ThingPtr thing = getThing(m_highlightIndex))
        unmark(thing);
}

namespace {

// The view of the game's map widget, which draws the tiles' texts.
MapViewPtr gameMapView()
{
    const std::shared_ptr<GameMapWidget> widget = g_client.getMapWidget();
    return widget ? widget->getMapView() : nullptr;
}

} // namespace

// The events hold shared pointers, which keep the tile alive until they run. Adding looks up the
// view when the event fires, so a widget created meanwhile is found. Removing fixes the view now
// and schedules nothing if there is none.
void Tile::scheduleTextTileUpdate(bool add)
{
    const TilePtr self = std::static_pointer_cast<Tile>(shared_from_this());
    if (add) {
        g_dispatcher.scheduleEvent(
            [self] {
                if (const MapViewPtr view = gameMapView())
                    view->addForegroundTile(self);
            },
            g_game.getServerBeat());
        return;
    }
    if (const MapViewPtr view = gameMapView())
        g_dispatcher.scheduleEvent([self, view] { view->removeForegroundTile(self); }, g_game.getServerBeat());
}

void Tile::setText(const std::string& text, const Color& color)
{
    // The tile registers with the view only when the text object is first made. Later calls reuse
    // it, and an empty text keeps the object but is skipped by drawTexts.
    if (!m_text) {
        m_text = std::make_shared<StaticText>();
        scheduleTextTileUpdate(true);
    }
    if (m_text->getText() != text)
        m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const { return m_text ? m_text->getText() : std::string(); }

void Tile::setTimer(int milliseconds, const Color& color)
{
    if (milliseconds > MaxTimerMillis) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    // An absolute end time, so no event has to count down. Calling again restarts the countdown,
    // and zero or a negative value is over at once.
    m_timerEnd = g_clock.millis() + milliseconds;
    if (!m_timerText) {
        m_timerText = std::make_shared<StaticText>();
        scheduleTextTileUpdate(true);
    }
    m_timerText->setColor(color);
}

int Tile::getTimer() const
{
    if (!m_timerText)
        return 0;
    // Subtracting in 32 unsigned bits and reading the result as signed keeps short differences
    // right even when the low word wraps. An end of 5000 at time 6000 gives -1000, which is
    // returned as 0.
    return std::max(0, int32_t(uint32_t(m_timerEnd) - uint32_t(g_clock.millis())));
}

// Places the countdown above the text when both show. From y = 100 the countdown goes to 92 and
// the text to 108, while either one alone stays at 100.
void Tile::drawTexts(Point dest)
{
    const bool hasText = m_text && !m_text->getText().empty();
    const int64_t now = g_clock.millis();
    if (m_timerText && now < m_timerEnd) {
        // The seconds left count down with every frame.
        g_drawPool.noteChangeAt(now);
        if (hasText)
            dest.y -= 8;
        char seconds[32];
        // One decimal place, so 1500 ms left reads "1.5". The label's text is replaced only when
        // that string differs, not on every frame.
        std::snprintf(seconds, sizeof(seconds), "%.01f", double(m_timerEnd - now) * 0.001);
        if (m_timerText->getText() != seconds)
            m_timerText->setText(seconds);
        m_timerText->drawText(dest, textRect(dest));
        dest.y += 16;
    }
    if (hasText)
        m_text->drawText(dest, textRect(dest));
}

void Tile::drawThing(const ThingPtr& thing, const Point& dest, int drawFlags, uint8_t& elevation, LightView* lightView)
{
    const int offset = int(float(elevation) * g_drawPool.getScaleFactor());
    const Point at(dest.x - offset, dest.y - offset);
    if (drawFlags == 2) {
        thing->drawLight(at, lightView);
        return;
    }
    thing->draw(at, (drawFlags & 1) != 0, lightView);
    // Added after drawing, so a thing is raised by those below it and not by its own height. The
    // lights-only path returns earlier and leaves the elevation unchanged.
    accumulateElevation(thing, elevation);
}

// Has to run on all tiles of the view before markCoveredNeighbours runs on any, or it would undo
// marks already made by another tile. The list is emptied but kept for reuse.
void Tile::prepareForView()
{
    m_drawsOwnTop = true;
    if (m_coveredNeighbours)
        m_coveredNeighbours->clear();
}

// Run once after each prepareForView, as a second run would list the same neighbours again and
// have them drawn twice.
void Tile::markCoveredNeighbours()
{
    if (!hasFlag(TileFlagHasLyingCorpse))
        return;
    if (!m_coveredNeighbours)
        m_coveredNeighbours = std::make_unique<std::vector<TilePtr>>();

    // Tiles covered beyond the corpse's own, taken as the largest width and height over all
    // corpses here. A 2 by 2 corpse gives 1 and 1, hence three neighbours: northwest, west and
    // north. A 1 by 1 corpse gives none.
    int wide = 0, tall = 0;
    for (const ThingPtr& thing : m_things) {
        const ThingTypePtr& type = thing->getThingType();
        if (!type->isLyingCorpse())
            continue;
        wide = std::max(wide, type->getWidth() - 1);
        tall = std::max(tall, type->getHeight() - 1);
    }
    // The corpse reaches over its west and north neighbours: they leave
    // their creatures and top things to this tile.
    for (int dx = -wide; dx <= 0; ++dx) {
        for (int dy = -tall; dy <= 0; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const Position pos(m_position.x + dx, m_position.y + dy, m_position.z);
            if (const TilePtr& tile = g_map.getTile(pos)) {
                tile->m_drawsOwnTop = false;
                m_coveredNeighbours->push_back(tile);
            }
        }
    }
}
