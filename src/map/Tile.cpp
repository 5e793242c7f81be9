/*
 * Keeps the stack of things on one map position, the effects playing there, and the summaries
 * drawn from them: flag bits, elevation count, draw elevation and stack numbers. Adding a thing
 * finds its index, inserts it and extends the summaries; removing one works them out again from
 * what is left. Both finish the stack numbers before the thing's appear or disappear event runs,
 * and the Lua callback comes last. The queries walk the stack from the bottom or from the top, or
 * read a flag bit where that is enough. Effects live in a list of their own and never take a stack
 * index.
 */
#include "map/Tile.h"

#include <algorithm>

#include "app/GraphicalApplication.h"
#include "assets/Animator.h"
#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "game/Effect.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/Thing.h"
#include "lua/LuaInterface.h"
#include "map/Map.h"

namespace {

// Stand in for a list the tile has not allocated, so that getEffects and getCoveredNeighbours can
// return a reference in either case.
const std::vector<EffectPtr> s_noEffects;
const std::vector<TilePtr> s_noTiles;

// The frame time of an effect type's animation: its shortest phase when the
// type times its phases itself, else the configured ticks per frame.
uint16_t effectFrameTime(const ThingType& type)
{
    const Animator* animator = type.getAnimator() ? type.getAnimator() : type.getIdleAnimator();
    if (animator && !animator->getPhaseDurations().empty()) {
        // The duration list is not empty here, so this starting value only serves the first
        // comparison.
        uint16_t shortest = UINT16_MAX;
        for (const auto& [minimum, maximum] : animator->getPhaseDurations())
            shortest = std::min(shortest, minimum);
        return shortest;
    }
    return g_gameConfig.getEffectTicksPerFrame();
}

} // namespace

bool Tile::isCommonItem(const ThingPtr& thing)
{
    if (thing->isCreature())
        return false;
    const ThingTypePtr& type = thing->getThingType();
    return !type->isGround() && !type->isGroundBorder() && !type->isOnTop() && !type->isOnBottom();
}

void Tile::accumulateElevation(const ThingPtr& thing, uint8_t& elevation)
{
    const ThingTypePtr& type = thing->getThingType();
    if (!type->hasElevation())
        return;
    // The limit holds after each step: with a maximum of 24, a running 20 and a thing of 8 give
    // 24.
    const uint8_t sum = uint8_t(elevation + uint8_t(type->getElevation()));
    elevation = std::min(g_gameConfig.getTileMaxElevation(), sum);
}

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile() = default;

// An index outside the stack gives null, including the -1 that getThingStackPos answers for a
// thing not found.
ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= int(m_things.size()))
        return nullptr;
    return m_things[size_t(stackPos)];
}

// Compares pointers, so an equal-looking item that is another object does not match.
int Tile::getThingStackPos(const ThingPtr& thing) const
{
    for (size_t i = 0; i < m_things.size(); ++i)
        if (m_things[i] == thing)
            return int(i);
    return -1;
}

const std::vector<EffectPtr>& Tile::getEffects() const { return m_effects ? *m_effects : s_noEffects; }

const std::vector<TilePtr>& Tile::getCoveredNeighbours() const
{
    return m_coveredNeighbours ? *m_coveredNeighbours : s_noTiles;
}

void Tile::clean()
{
    if (m_text || m_timerText)
        scheduleTextTileUpdate(false);
    if (!getAttachedWidgets().empty())
        clearAttachedWidgets(true);
    m_highlightIndex = -1;
    // Emptiness is asked again on each round instead of counting down, because the events of a
    // removal may change the stack.
    while (!m_things.empty()) {
        // A copy: the removal events may reach the tile again.
        const ThingPtr bottom = m_things.front();
        removeThing(bottom);
    }
    m_coveredNeighbours.reset();
    m_flags = 0;
}

void Tile::setFill(const Color& color)
{
    m_fillColor = color;
    g_map.notePictureChange();
}

void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if (!thing)
        return;
    g_map.notePictureChange();
    // Effects leave here: stackPos, the limit on things and the onAddThing callback do not apply
    // to them.
    if (thing->isEffect()) {
        addEffect(std::static_pointer_cast<Effect>(thing));
        return;
    }

    const uint8_t count = uint8_t(m_things.size());
    size_t index;
    if (stackPos >= 0 && stackPos != 255) {
        // An index past the end means the end: 10 on a tile with three things becomes 3.
        index = std::min(size_t(stackPos), m_things.size());
    } else {
        const int priority = thing->getStackPriority();
        // Decides the side on which a thing joins others of its own priority. Adding priority 5 to
        // a stack of 0, 4, 5, 5 gives index 2 by default, below its equals, but index 4 with
        // stackPos -2. Priorities up to 3 go after their equals, and so does 4 from client version
        // 854 on.
        const bool afterEquals = stackPos == -2 || priority <= 3 || (g_game.getClientVersion() >= 854 && priority == 4);
        index = m_things.size();
        for (size_t i = 0; i < m_things.size(); ++i) {
            const int other = m_things[i]->getStackPriority();
            if (afterEquals ? other > priority : other >= priority) {
                index = i;
                break;
            }
        }
    }

    // The highlight is kept by stack index, which the insertion may shift, so it comes off first
    // and updateSelectedThing chooses again below.
    removeHighlightColor();
    // Most tiles hold a ground, a border or two and an item: room for four
    // at once instead of growing three times.
    if (m_things.empty())
        m_things.reserve(4);
    m_things.insert(m_things.begin() + ptrdiff_t(index), thing);
    // Taken before addThingFlags counts the new thing, so the thing learns whether elevation was
    // there without its own.
    const bool hadElevation = m_elevationCount >= 1;
    addThingFlags(thing);

    // A tile keeps one thing more than max-things: the thing at that index
    // goes once the tile held more than max-things before this addition.
    if (count > g_gameConfig.getTileMaxThings())
        removeThing(m_things[g_gameConfig.getTileMaxThings()]);

    int positionIndex = int(index);
    if (const ItemPtr ground = getGround()) {
        // The index handed to setPosition leaves the ground out: stack index 3 becomes 2, and the
        // ground itself stays at 0.
        positionIndex = std::max(0, positionIndex - 1);
        const ThingTypePtr& groundType = ground->getThingType();
        // A large ground is drawn with the other items, and so is what lies on it.
        if (groundType->getWidth() + groundType->getHeight() == 4) {
            ground->setDrawPlacement(false, ground->getDrawPlacement().order);
            thing->setDrawPlacement(false, thing->getDrawPlacement().order);
        }
    }

    // Must come before setPosition and onAppear, so that whatever they set off finds the right
    // stack numbers.
    renumberStack();
    thing->setPosition(m_position, uint8_t(positionIndex), hadElevation);
    thing->onAppear();
    // A capped sum does not depend on the order of its parts, so a thing inserted in the middle
    // needs no recount.
    accumulateElevation(thing, m_drawElevation);
    updateSelectedThing(TileSelectFiltered);

    if (g_game.isTileThingLuaCallbackEnabled())
        g_luaInterface.pop(luaCallLuaField("onAddThing", thing));
}

// Compares the new effect with the drawable ones already playing, which can hide an older one,
// drop the new one or delay its start, and only then puts it on the list.
void Tile::addEffect(const EffectPtr& effect)
{
    g_map.notePictureChange();
    if (!m_effects)
        m_effects = std::make_unique<std::vector<EffectPtr>>();

    // Optimising starts when it is enabled and the frame rate is below 58 without the frame cap
    // being the cause, or when it is forced.
    const bool mustOptimize =
        (g_app.isOptimized() && g_app.getMaxFps() >= g_app.getFps() && g_app.getFps() < 58) || g_app.isForcingEffectOptimization();
    const ThingTypePtr& type = effect->getThingType();
    for (const EffectPtr& older : *m_effects) {
        if (!older->isDrawable())
            continue;
        const ThingTypePtr& olderType = older->getThingType();
        // While optimising, older effects of every type count, and a larger newcomer hides a
        // smaller one without waiting for it. Otherwise only effects with the same id are
        // compared.
        if (mustOptimize) {
            if (type->getWidth() > olderType->getWidth() || type->getHeight() > olderType->getHeight()) {
                older->setDrawable(false);
                continue;
            }
        } else if (older->getId() != effect->getId()) {
            continue;
        }

        // The same effect again too soon is dropped; a later one starts once
        // a part of the older one has played.
        const int64_t elapsed = older->getAnimationTimer().elapsedMillis();
        // A third of the phases, at least one, makes up the limit: 9 phases at 75 ms a frame give
        // 3 * 75 = 225 ms, and an effect arriving within that time is dropped.
        const uint8_t phases = uint8_t(type->getAnimationPhases() / 3);
        const uint16_t limit = uint16_t(effectFrameTime(*type) * std::max<int>(1, phases));
        if (elapsed <= limit)
            return;
        const int32_t share = mustOptimize ? int32_t(older->getDuration() * 2 / 3) : int32_t(older->getDuration() / 3);
        // The delay is what remains of the older effect's share: with a duration of 900 ms and 250
        // ms elapsed, the share is 300 and the delay 50, or 600 and 350 while optimising. A share
        // already played gives 0.
        effect->setDelay(uint16_t(std::max<int32_t>(0, share - int32_t(elapsed))));
    }

    // Top effects therefore stand newest first at the front, and the others follow oldest first.
    if (type->isTopEffect())
        m_effects->insert(m_effects->begin(), effect);
    else
        m_effects->push_back(effect);

    addThingFlags(effect);
    effect->setPosition(m_position, 0, false);
    effect->onAppear();
}

// Answers false, with no event run, for null and for a thing the tile does not hold. An effect
// goes without onDisappear or the Lua callback.
bool Tile::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;
    g_map.notePictureChange();
    // Without an effect list, an effect falls through to the search of the stack, is not found
    // there and gives false.
    if (m_effects && thing->isEffect()) {
        const auto it = std::find(m_effects->begin(), m_effects->end(), thing);
        if (it == m_effects->end())
            return false;
        m_effects->erase(it);
        return true;
    }

    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end())
        return false;

    // Held here: the tile's list may hold the last reference.
    const ThingPtr removed = thing;
    removeHighlightColor();
    // After this only the local copy may be used: addThing passes a reference to an element of
    // m_things, and the erase moves the next thing into that slot or ends it.
    m_things.erase(it);
    m_highlightIndex = -1;
    removed->setStackPos(-1);
    unmark(removed);

    // Flags, stack numbers and selection are brought up to date before onDisappear, so its
    // handlers meet a tile that no longer holds the thing.
    rebuildFlags();
    renumberStack();
    updateSelectedThing(TileSelectFiltered);

    // A capped sum cannot be undone by subtracting: with a maximum of 24, two things of 16 give
    // 24, and taking 16 off would leave 8 instead of 16. So it is added up again.
    if (removed->getThingType()->hasElevation()) {
        m_drawElevation = 0;
        for (const ThingPtr& other : m_things)
            accumulateElevation(other, m_drawElevation);
    }

    removed->onDisappear();
    if (g_game.isTileThingLuaCallbackEnabled())
        g_luaInterface.pop(luaCallLuaField("onRemoveThing", removed));
    return true;
}

// Only sets bits and never clears one. Light and displacement are taken from every thing, effects
// stop after those, creatures stop before the item bits, and items go through to the end.
void Tile::addThingFlags(const ThingPtr& thing)
{
    if (!thing)
        return;
    const ThingTypePtr& type = thing->getThingType();

    if (thing->hasLight())
        m_flags |= TileFlagHasLight;
    if (type->hasDisplacement())
        m_flags |= TileFlagHasDisplacement;
    if (thing->isEffect())
        return;

    const bool creature = thing->isCreature();
    if (isCommonItem(thing))
        m_flags |= TileFlagHasCommonItem;
    if (!creature && type->isOnTop())
        m_flags |= TileFlagHasTopItem;
    if (creature)
        m_flags |= TileFlagHasCreature;
    if (!creature && type->isGroundBorder()) {
        if (type->getWidth() * type->getHeight() == 1)
            m_flags |= TileFlagHasSmallGroundBorder;
        // A sum of 4 covers 2 x 2 as well as 1 x 3 and 3 x 1.
        if (type->getWidth() + type->getHeight() == 4)
            m_flags |= TileFlagHasLargeGroundBorder;
    }
    if (type->isLyingCorpse() && !g_game.getFeature(Zan::GameLyingCorpsesUnflagged))
        m_flags |= TileFlagHasLyingCorpse;
    if (!creature && type->isOnBottom()) {
        m_flags |= TileFlagHasBottomItem;
        if (type->isHookSouth())
            m_flags |= TileFlagHookSouth;
        if (type->isHookEast())
            m_flags |= TileFlagHookEast;
    }
    // The count is raised at the end of this method, so a thing's own elevation does not set the
    // bit; it takes one counted earlier. hasElevation() reads the count itself.
    if (m_elevationCount >= 1)
        m_flags |= TileFlagHasThingWithElevation;
    if (type->isIgnoreLook())
        m_flags |= TileFlagIgnoreLook;
    if (type->getWidth() != 1 || type->getHeight() != 1 || type->hasElevation() || type->hasDisplacement())
        m_flags |= TileFlagNotSingleDimension;
    if (type->getHeight() > 1) {
        m_flags |= TileFlagHasTallThings;
        if (type->getHeight() > 2)
            m_flags |= TileFlagHasTallThings2;
    }
    if (type->getWidth() > 1) {
        m_flags |= TileFlagHasWideThings;
        if (type->getWidth() > 2)
            m_flags |= TileFlagHasWideThings2;
    }

    // A creature therefore never touches the walkability bits; isWalkable asks about creatures
    // separately.
    if (!thing->isItem())
        return;

    // One item must be both: a 1 x 2 item and a 2 x 1 item set the tall and the wide bit between
    // them, but not this one.
    if (type->getWidth() > 1 && type->getHeight() > 1)
        m_flags |= TileFlagHasWideAndTallItem;
    if (type->isNotWalkable())
        m_flags |= TileFlagNotWalkable;
    if (type->isNotPathable())
        m_flags |= TileFlagNotPathable;
    if (type->blockProjectile())
        m_flags |= TileFlagBlockProjectile;
    if (type->isFullGround())
        m_flags |= TileFlagFullGround;
    if (thing->isOpaque())
        m_flags |= TileFlagIsOpaque;
    // Unlike the bits, this changes with each call, so passing the same thing twice counts it
    // twice unless rebuildFlags resets the count.
    if (type->hasElevation())
        ++m_elevationCount;
}

// Several things may share a bit, so a removal cannot simply clear the bits of the removed thing;
// the word and the count are built again from the bottom up.
void Tile::rebuildFlags()
{
    m_flags = 0;
    m_elevationCount = 0;
    for (const ThingPtr& thing : m_things)
        addThingFlags(thing);
}

void Tile::renumberStack()
{
    for (size_t i = 0; i < m_things.size(); ++i)
        m_things[i]->setStackPos(int8_t(i));
}

// Only the thing at index 0 can be the ground; a ground type higher in the stack is not found.
const ThingType* Tile::groundType() const
{
    if (m_things.empty())
        return nullptr;
    // An item is never a creature: the type is asked only of items.
    const ThingPtr& bottom = m_things.front();
    if (!bottom->isItem())
        return nullptr;
    const ThingTypePtr& type = bottom->getThingType();
    return type->isGround() ? type.get() : nullptr;
}

ItemPtr Tile::getGround() const
{
    // A type found here proves that the front thing is an item, which the static cast below relies
    // on.
    if (!groundType())
        return nullptr;
    return std::static_pointer_cast<Item>(m_things.front());
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things)
        if (thing->isItem())
            items.push_back(std::static_pointer_cast<Item>(thing));
    return items;
}

// The common item nearest the bottom wins, not the last one; only a stack without common items
// answers its last thing.
ThingPtr Tile::getTopThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if (isCommonItem(thing))
            return thing;
    return m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things)
        if ((thing->isCreature() || isCommonItem(thing)) && !thing->getThingType()->isIgnoreLook())
            return thing;
    // The bottom thing is the answer of last resort even when its type ignores looks.
    return m_things.front();
}

// Looks upward for a force-use thing or a common item that is no splash, then downward for
// anything but creatures and splashes. A stack of ground, border and creature gives the border.
ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        const ThingTypePtr& type = thing->getThingType();
        if (type->isForceUse() || (isCommonItem(thing) && !type->isSplash()))
            return thing;
    }
    // Starting at size - 1 needs the check for an empty stack above, and index 0 is left to the
    // final return.
    for (size_t i = m_things.size() - 1; i > 0; --i) {
        const ThingPtr& thing = m_things[i];
        if (!thing->isCreature() && !thing->getThingType()->isSplash())
            return thing;
    }
    return m_things.front();
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty())
        return nullptr;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (isCommonItem(thing)) {
            // A common item that cannot be moved yields the thing directly beneath it, whatever
            // that is; at index 0 there is none, so the item itself is returned.
            if (i > 0 && thing->getThingType()->isNotMoveable())
                return m_things[i - 1];
            return thing;
        }
    }
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            return thing;
    return m_things.front();
}

// Tries in turn a creature, a force-use thing, the first thing above the ground, border, on-bottom
// and on-top layers, an on-bottom item, and last the bottom thing.
ThingPtr Tile::getTopMultiUseThing() const
{
    if (m_things.empty())
        return nullptr;
    if (ThingPtr creature = findTopCreature(false))
        return creature;
    for (const ThingPtr& thing : m_things)
        if (thing->getThingType()->isForceUse())
            return thing;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        const ThingTypePtr& type = thing->getThingType();
        const bool creature = thing->isCreature();
        if (!creature && (type->isGround() || type->isGroundBorder() || type->isOnBottom()))
            continue;
        if (!creature && type->isOnTop())
            continue;
        // A splash hands over to the thing directly under it, which may belong to a layer skipped
        // above.
        if (i > 0 && type->isSplash())
            return m_things[i - 1];
        return thing;
    }
    // Reached only when the loop above skipped every thing, so what this one can still find is an
    // on-bottom item.
    for (const ThingPtr& thing : m_things) {
        const ThingTypePtr& type = thing->getThingType();
        if (thing->isCreature() || (!type->isGround() && !type->isGroundBorder() && !type->isOnTop()))
            return thing;
    }
    return m_things.front();
}

uint16_t Tile::getGroundSpeed() const
{
    if (const ThingType* ground = groundType())
        return ground->getGroundSpeed();
    return 100;
}

uint8_t Tile::getMinimapColor() const
{
    // Goes from the top down, so the highest border, on-bottom or on-top thing with a colour hides
    // the ground's. A colour of 0 means none and the walk continues.
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        if (thing->isCreature() || isCommonItem(thing))
            continue;
        const int color = thing->getThingType()->getMinimapColor();
        if (color != 0)
            return uint8_t(color);
    }
    return 255;
}

// Either the ground itself is large or a large border lies on the tile, which its flag bit tells
// without a walk.
bool Tile::hasLargeGround() const
{
    if (const ThingType* ground = groundType(); ground && ground->getWidth() + ground->getHeight() == 4)
        return true;
    return hasFlag(TileFlagHasLargeGroundBorder);
}

bool Tile::isClickable() const
{
    bool hasGround = false, hasOnBottom = false, hasIgnoreLook = false;
    for (const ThingPtr& thing : m_things) {
        const ThingTypePtr& type = thing->getThingType();
        if (!thing->isCreature()) {
            hasGround |= type->isGround();
            hasOnBottom |= type->isOnBottom();
        }
        hasIgnoreLook |= type->isIgnoreLook();
        // Judged after each thing, so only what lies at or below the first ground or on-bottom
        // thing matters. An ignore-look item above a normal ground changes nothing, while an
        // ignore-look ground makes the answer false for the whole stack.
        if ((hasGround || hasOnBottom) && !hasIgnoreLook)
            return true;
    }
    return false;
}

bool Tile::blocksFloorView(bool anyBottomItem) const
{
    for (const ThingPtr& thing : m_things) {
        // The walk ends at the first common item, so nothing above it can block the view.
        if (isCommonItem(thing))
            return false;
        const ThingTypePtr& type = thing->getThingType();
        if (type->isDontHide() || thing->isCreature())
            continue;
        if (type->isGround())
            return true;
        if (type->isOnBottom() && (anyBottomItem || type->blockProjectile()))
            return true;
    }
    return false;
}

bool Tile::isErasable() const
{
    // The effect list stays allocated after its last effect is removed, so an empty list counts
    // the same as none.
    return m_things.empty() && m_walkingCreatures.empty() && (!m_effects || m_effects->empty()) && !hasAttachedEffects();
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    // A tile without a ground is refused even when creatures are ignored.
    if (hasFlag(TileFlagNotWalkable) || !groundType())
        return false;
    // The creature bit spares the closer check on tiles without creatures, since path searches ask
    // this often.
    return ignoreCreatures || !hasFlag(TileFlagHasCreature) || !hasBlockingCreature();
}
