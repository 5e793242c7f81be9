// How a tile's contents appear in the map frame buffer: the stack from the
// grounds up with the running elevation, its creatures (walking ones from
// the tile that lists them), its effects and top items, its lights, and which
// tiles at the edge of the view are drawn at all.

#include "assets/GameConfig.h"
#include "game/Creature.h"
#include "game/Effect.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "game/Thing.h"
#include "graphics/DrawPoolManager.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

// Lights-only is tested by equality and sprites by bit, so a value of 3 still draws sprites, while
// exactly 2 draws nothing but light.
constexpr int DrawSprites = 1;
constexpr int DrawLightsOnly = 2;

// Grounds, ground borders and on-bottom things: what lies under the rest.
bool isBottomLayer(const ThingPtr& thing)
{
    if (thing->isCreature())
        return false;
    const ThingTypePtr& type = thing->getThingType();
    return type->isGround() || type->isGroundBorder() || type->isOnBottom();
}

} // namespace

// Paints from the back forward: bottom layer, common items, what the covered neighbours left to
// this tile, then its own creatures, effects and top items. A fill colour replaces all of that
// with one plain square.
void Tile::draw(const Point& dest, int drawFlags, LightView* /*lightView*/)
{
    // Stored before the early return below, because a tile with a large corpse later draws this
    // tile's creatures at this point. Neighbours therefore have to be drawn before the tile that
    // covers them.
    m_lastDrawPoint = dest;
    if (m_fillColor != Color(0, 0, 0, 0)) {
        const int size = g_gameConfig.getSpriteSize();
        g_drawPool.addFilledRect(Rect(dest.x, dest.y, size, size), m_fillColor);
        return;
    }

    // Passed by reference through drawThing, so each thing is shifted up and left by what lies
    // beneath it. An elevation of 8 at a scale of 2 moves the next thing by 16 pixels on both
    // axes.
    uint8_t elevation = 0;
    // Stops at the first thing of another layer, so it relies on the bottom things standing
    // together at the front of the stack.
    for (const ThingPtr& thing : m_things) {
        if (!isBottomLayer(thing))
            break;
        drawThing(thing, dest, drawFlags == DrawLightsOnly ? DrawLightsOnly : DrawSprites, elevation);
    }

    drawAttachedEffect(dest, nullptr, false);

    if (hasFlag(TileFlagHasCommonItem)) {
        // Common items are painted from the back of the stack, which leaves the one nearest the
        // front uppermost. updateSelectedThing searches from the front for the same reason.
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
            if (isCommonItem(*it))
                drawThing(*it, dest, drawFlags == DrawLightsOnly ? DrawLightsOnly : DrawSprites, elevation);
        }
    }

    // A large corpse over its west and north neighbours draws what stands
    // on them, so it does not hide them.
    for (const TilePtr& neighbour : getCoveredNeighbours()) {
        // Force is needed because markCoveredNeighbours has cleared m_drawsOwnTop on these tiles,
        // and without it both calls would return at once.
        neighbour->drawCreature(neighbour->m_lastDrawPoint, drawFlags, true, elevation);
        neighbour->drawTop(neighbour->m_lastDrawPoint, drawFlags, true, elevation);
    }

    drawCreature(dest, drawFlags, false, elevation);
    drawTop(dest, drawFlags, false, elevation);

    drawAttachedEffect(dest, nullptr, true);
    drawAttachedParticlesEffect(dest);
}

// Draws standing creatures from the stack, walkers from m_walkingCreatures, and last the local
// player if its predicted position is here. The elevation is a copy, so whatever the creatures add
// to it does not shift the effects drawn afterwards by drawTop.
void Tile::drawCreature(const Point& dest, int drawFlags, bool force, uint8_t elevation, LightView* lightView)
{
    if (!force && !m_drawsOwnTop)
        return;

    bool localPlayerDrawn = false;
    if (hasFlag(TileFlagHasCreature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            const auto creature = std::static_pointer_cast<Creature>(thing);
            // A walking creature can still be in a stack, but it is drawn from the walking list
            // below. Without this skip it could appear twice.
            if (creature->isWalking())
                continue;
            if (creature->isLocalPlayer()) {
                // The local player stands where its predicted steps end.
                if (creature->getPosition() != m_position)
                    continue;
                localPlayerDrawn = true;
            }
            drawThing(thing, dest, drawFlags, elevation, lightView);
        }
    }

    const float scale = g_drawPool.getScaleFactor();
    const int spriteSize = g_gameConfig.getSpriteSize();
    for (const CreaturePtr& creature : m_walkingCreatures) {
        const Position& pos = creature->getPosition();
        const int elevationOffset = creature->getDrawElevation();
        // The walker's position may differ from this tile's, so the tile distance is turned into
        // pixels. One tile east with a sprite size of 32, a draw elevation of 8 and a scale of 1
        // gives dest.x + 24.
        const Point at(int(float(dest.x) + float((pos.x - m_position.x) * spriteSize - elevationOffset) * scale),
                       int(float(dest.y) + float((pos.y - m_position.y) * spriteSize - elevationOffset) * scale));
        if (drawFlags == DrawLightsOnly)
            creature->drawLight(at, lightView);
        else
            creature->draw(at, true, nullptr);
    }

    if (localPlayerDrawn)
        return;
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Reached when the stack did not supply the local player, as when its predicted steps end here
    // but the stack does not hold it yet. The player is then lifted by this tile's elevation as if
    // it stood in the stack.
    if (!player || player->isWalking() || player->getLastPrewalkingPosition() != m_position)
        return;
    const int offset = int(float(elevation) * scale);
    const Point at(dest.x - offset, dest.y - offset);
    if (drawFlags == DrawLightsOnly)
        player->drawLight(at, lightView);
    else
        player->draw(at, (drawFlags & DrawSprites) != 0, lightView);
}

// Effects are raised by the elevation, whereas top items are drawn at the tile's plain point.
void Tile::drawTop(const Point& dest, int drawFlags, bool force, uint8_t elevation)
{
    if (!force && !m_drawsOwnTop)
        return;
    for (const EffectPtr& effect : getEffects())
        drawThing(effect, dest, drawFlags == DrawLightsOnly ? DrawLightsOnly : DrawSprites, elevation);
    if (!hasFlag(TileFlagHasTopItem))
        return;
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature() || !thing->getThingType()->isOnTop())
            continue;
        if (drawFlags == DrawLightsOnly)
            thing->drawLight(dest, nullptr);
        else
            thing->draw(dest, true, nullptr);
    }
}

// Goes through the stack in plain order and keeps its own elevation count. Creatures are forced,
// so their light is drawn even when a neighbour's corpse has taken over drawing their sprites.
void Tile::drawLight(const Point& dest, LightView* lightView)
{
    uint8_t elevation = 0;
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature())
            continue;
        const int offset = int(float(elevation) * g_drawPool.getScaleFactor());
        thing->drawLight(Point(dest.x - offset, dest.y - offset), lightView);
        accumulateElevation(thing, elevation);
    }
    drawCreature(dest, DrawLightsOnly, true, elevation, lightView);
    for (const EffectPtr& effect : getEffects()) {
        const int offset = int(float(elevation) * g_drawPool.getScaleFactor());
        effect->draw(Point(dest.x - offset, dest.y - offset), false, lightView);
        accumulateElevation(effect, elevation);
    }
    if (lightView)
        drawAttachedLightEffect(dest, lightView);
}

// Strips from drawFlags what need not be drawn at the view's edge and tells whether anything is
// left. The caller's flags are changed in place, so they must be set afresh for each tile.
bool Tile::canRender(uint32_t& drawFlags, const Position& camera, const AwareRange& viewport) const
{
    const int8_t dz = int8_t(m_position.z - camera.z);
    // Floors are drawn shifted diagonally, one tile per level. With the camera on floor 7, a tile
    // on floor 6 three columns east has dz = -1 and counts as column 2.
    const int ex = m_position.x + dz - camera.x;
    const int ey = m_position.y + dz - camera.y;
    const int left = viewport.left, top = viewport.top, right = viewport.right, bottom = viewport.bottom;

    const bool reaches = (m_elevationCount != 0 && hasFlag(TileFlagHasThingWithElevation)) || !m_walkingCreatures.empty();
    const bool displaced = hasFlag(TileFlagHasDisplacement);
    const bool e1 = displaced || hasFlag(TileFlagHasWideThings) || reaches;
    const bool e2 = displaced || hasFlag(TileFlagHasTallThings) || hasFlag(TileFlagHasWideThings2) || reaches;
    const bool f = displaced && hasFlag(TileFlagHasWideThings) && reaches;
    const bool tall2 = hasFlag(TileFlagHasTallThings2);

    // The left and top limits are exclusive: with left = 8, column -7 passes and -8 does not. The
    // column at right and the row at bottom pass only for tiles whose contents can reach back into
    // view, as gathered in e1 and e2.
    bool passes = -ex < left && (ex != right || e1) && -ey < top && !(ey == bottom && !e2);
    if (passes)
        passes = (ex > right && !f) ? tall2 : (ey <= bottom || tall2);
    if (!passes) {
        // A tile outside loses its sprite bit but keeps the light bit if it has a light, since
        // that can shine into view. Flags of 3 on a lit tile without creatures become 2, and the
        // tile is still rendered.
        drawFlags &= ~uint32_t(1);
        if (!hasFlag(TileFlagHasLight))
            drawFlags &= ~uint32_t(2);
        if (!hasFlag(TileFlagHasCreature))
            drawFlags &= ~uint32_t(0x1C);
    }
    return drawFlags != 0;
}
