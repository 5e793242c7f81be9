// Creatures and the local player driven by random operations under a clock
// moved by hand: steps, moves the server makes (as walks, jumps across the
// map, floor changes), turns, speeds and speed formulas, server beats,
// predicted steps with their confirmations and cancels, auto walks answered
// at random, jumps, walking in place, outfits and health. Nothing may crash,
// the walk offset never leaves one sprite size, and once every creature is
// dropped and the pending events ran, none is left alive.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "game/Npc.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"
#include "support/CreatureWorld.h"
#include "support/ManualClock.h"

namespace {

namespace world = testsupport::creatureworld;

// With 8 tiles a side, three bits of one byte pick a column and three more a row, which is how
// around() splits its byte.
constexpr int Area = 8;
const Position Corner(500, 500, 7);

// Past the end every reader returns zeros, so an operation cut short by the input still gets all
// its arguments and no caller has to check the length.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    // The eight bytes are taken as a raw bit pattern, lowest byte first, so NaN, infinities and
    // denormals can come out as well as ordinary numbers.
    double real()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(u8()) << (8 * i);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Bits 0-2 give the column, bits 3-5 the row and bit 7 the floor, 6 or 7; bit 6 is ignored. For
// example 139 gives column 3, row 1 and floor 7, so (503, 501, 7).
Position around(Input& in)
{
    const uint8_t b = in.u8();
    return Position(Corner.x + b % Area, Corner.y + (b / Area) % Area, uint8_t(6 + (b >> 7)));
}

// The low two bits of the first byte choose the category and the rest the id within a small range:
// 22 gives 22 % 4 = 2, an item, with aux id 100 + 5 % 5 = 100. Ids of 0 are possible in the other
// categories.
Outfit outfitFrom(Input& in)
{
    Outfit outfit;
    const uint8_t kind = in.u8();
    switch (kind % 4) {
    case 0: outfit.setCategory(ThingCategoryCreature); outfit.setId(uint16_t(kind / 4 % 7)); break;
    case 1: outfit.setCategory(ThingCategoryEffect); outfit.setAuxId(uint16_t(kind / 4 % 15)); break;
    case 2: outfit.setCategory(ThingCategoryItem); outfit.setAuxId(uint16_t(100 + kind / 4 % 5)); break;
    default: outfit.setId(uint16_t(kind / 4 % 7)); break; // category left to be resolved
    }
    outfit.setMount(in.u8() % 3 == 0 ? world::Mount : 0);
    outfit.setAddons(in.u8());
    outfit.setHead(in.u8());
    return outfit;
}

// An event may schedule another when it runs, so one poll is not enough. Each pass moves the clock
// by 70000 ms, more than the largest 16-bit value the operations pass (65535).
void drain(testsupport::ManualClock& clock)
{
    for (int i = 0; i < 6; ++i) {
        clock.advanceMillis(70000);
        g_dispatcher.poll();
    }
}

struct Setup
{
    Setup()
    {
        const std::string dat = testsupport::creatureWorldDat().bytes();
        fuzzing::writeFile("creatures.dat", reinterpret_cast<const uint8_t*>(dat.data()), dat.size());
        g_things.init();
        // The version and features decide the layout of the dat file, so they must be set before
        // loadDat reads it.
        g_game.setClientVersion(1098);
        g_game.enableFeature(Zan::GameSpritesU32);
        g_game.enableFeature(Zan::GameEnhancedAnimations);
        if (!g_things.loadDat("/creatures.dat"))
            std::abort();
        g_map.init();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process: the loaded thing types serve all inputs, while the clock, the ground
    // and the creatures are made anew for each.
    static Setup setup;
    testsupport::ManualClock clock;
    clock.setMillis(1000000);
    // Only floor 7 gets ground. Positions that around() puts on floor 6 start without any, so
    // floor changes also meet missing tiles.
    for (int x = 0; x < Area; ++x)
        for (int y = 0; y < Area; ++y)
            g_map.addThing(Item::create(world::Ground150), Position(Corner.x + x, Corner.y + y, 7), 0);

    Input in(data, size);
    std::vector<CreaturePtr> creatures;
    // Weak references to every creature made, including those dropped along the way, so the check
    // at the end can see survivors without keeping them alive itself.
    std::vector<std::weak_ptr<Creature>> made;
    auto player = std::make_shared<LocalPlayer>();
    made.push_back(player);
    creatures.push_back(player);
    // The path callback holds a reference to the local input reader, so these services must be
    // replaced before this function returns.
    LocalPlayer::setAutoWalkServices({
        [&in](const LocalPlayerPtr& p, const Position& start, const Position& goal) {
            const uint8_t status = in.u8() % 5;
            // Most answers have at most 5 steps, but when the first byte divides by 4 the path can
            // reach 399.
            std::vector<Zan::Direction> path(in.u8() % 4 == 0 ? in.u16() % 400 : in.u8() % 6);
            for (auto& step : path)
                step = Zan::Direction(in.u8() % 9);
            // Answered at once or on a later pass, as the map posts it.
            auto weak = std::weak_ptr<LocalPlayer>(p);
            // The event owns a copy of the path but only a weak reference to the player: a queued
            // answer neither keeps the player alive nor reaches one already gone.
            g_dispatcher.addEvent([weak, status, path, start, goal] {
                if (const auto held = weak.lock())
                    held->onAutoWalkPath(status, path, start, goal);
            });
        },
        [](const std::vector<Zan::Direction>& path, const Position&) {
            // However long the path answered above, what arrives here must already be within the
            // limit.
            if (path.size() > LocalPlayer::MaxAutoWalkSteps)
                std::abort();
        },
        [] {},
    });

    const int sprite = g_gameConfig.getSpriteSize();
    int operations = 0;
    while (!in.empty() && ++operations < 4000) {
        const uint8_t op = in.u8();
        // A reference into the vector, so that the last case can overwrite the slot. The push_back
        // in case 0 may reallocate, so target must not be used after it. The player stays at index
        // 0, which keeps the vector from becoming empty.
        CreaturePtr& target = creatures[in.u8() % creatures.size()];
        switch (op % 24) {
        case 0: {
            CreaturePtr creature;
            switch (in.u8() % 3) {
            case 0: creature = std::make_shared<Monster>(); break;
            case 1: creature = std::make_shared<Npc>(); break;
            default: creature = std::make_shared<Player>(); break;
            }
            creature->setOutfit(outfitFrom(in));
            creature->setSpeed(in.u16());
            made.push_back(creature);
            creatures.push_back(creature);
            break;
        }
        case 1: g_map.addThing(target, around(in), -1); break;
        case 2: {
            const Position to = around(in);
            g_map.removeThing(target);
            target->setAppearAsWalk(in.u8() & 1);
            g_map.addThing(target, to, -1);
            break;
        }
        case 3: target->walk(target->getPosition(), around(in)); break;
        case 4: target->stopWalk(); break;
        case 5: target->setSpeed(in.u16()); break;
        case 6: target->setDirection(Zan::Direction(in.u8() % 10)); break;
        case 7: target->setWalkTurnDirection(Zan::Direction(in.u8() % 10)); break;
        case 8: {
            // Who was walking is noted before time moves, because a step's end shows only as a
            // change across the poll. This is the one operation that advances the clock, by at
            // most 255 ms.
            std::vector<bool> walking;
            for (const CreaturePtr& creature : creatures)
                walking.push_back(creature->isWalking());
            clock.advanceMillis(in.u8());
            g_dispatcher.poll();
            for (size_t i = 0; i < creatures.size(); ++i)
                if (walking[i] && !creatures[i]->isWalking())
                    fuzzing::reached("a step walked to its end");
            break;
        }
        case 9: target->setHealthPercent(in.u8() % 102); break;
        // The first argument spans -128 to 127 and the second -100 to 65435, so negative values
        // are tried for both.
        case 10: target->jump(int(int8_t(in.u8())), int(in.u16()) - 100); break;
        case 11: target->setOutfit(outfitFrom(in)); break;
        case 12: target->setStaticWalking(in.u16()); break;
        case 13: target->setCameraFollowing(in.u8() & 1); break;
        case 14:
        {
            SpeedFormula formula;
            formula.first = in.real();
            formula.second = in.real();
            formula.third = in.real();
            g_game.setSpeedFormula(formula);
            g_game.setFeature(Zan::GameSpeedFormula, in.u8() & 1);
            break;
        }
        case 15: g_game.setServerBeat(in.u8() % 4 == 0 ? 0 : in.u8()); break;
        case 16:
            // Asked or not: the scripts may step without asking.
            player->canWalk(in.u8() & 1);
            player->preWalk(Zan::Direction(in.u8() % 9));
            break;
        case 17: {
            // The server confirms the oldest predicted step, or moves elsewhere.
            const Position to = !player->getPreWalks().empty() && (in.u8() & 1) ? player->getPreWalks().front() : around(in);
            g_map.removeThing(player);
            player->setAppearAsWalk(true);
            g_map.addThing(player, to, -1);
            break;
        }
        case 18: player->cancelWalk(Zan::Direction(in.u8() % 9)); break;
        case 19: player->autoWalk(around(in), in.u8() & 1); break;
        case 20: player->stopAutoWalk(); break;
        case 21: g_game.setWalkMaxSteps(in.u8() % 4); break;
        case 22: player->setStates(uint32_t(in.u8()) << (in.u8() % 8)); break;
        default:
            // Drop it from the map and from the input's hands.
            g_map.removeThing(target);
            if (target != player && creatures.size() > 1) {
                // The last creature takes the freed slot, which avoids shifting the others. It
                // can't be the player, who sits at index 0.
                target = creatures.back();
                creatures.pop_back();
            }
            break;
        }
        // All creatures are checked after each operation, not just the target, since a poll or a
        // map change can affect others.
        for (const CreaturePtr& creature : creatures) {
            const Point& offset = creature->getWalkOffset();
            if (std::abs(offset.x) > sprite || std::abs(offset.y) > sprite)
                std::abort();
            const float progress = creature->getStepProgress();
            // The formula's numbers may be NaN or infinite, and neither may reach the step
            // progress.
            if (!std::isfinite(progress))
                std::abort();
        }
    }

    // Walks are ended and the map's hold released before the strong references go, so that only
    // pending events or a reference cycle could still keep a creature alive.
    for (const CreaturePtr& creature : creatures) {
        creature->stopWalk();
        creature->setStaticWalking(0);
        g_map.removeThing(creature);
    }
    player->stopAutoWalk();
    creatures.clear();
    player.reset();
    LocalPlayer::setAutoWalkServices({});
    // Drained once for events left by the operations, and again after the map is cleaned, for
    // those the cleaning may add. The expiry check below is meaningful only after both.
    drain(clock);
    g_map.clean();
    drain(clock);
    for (const auto& weak : made)
        if (!weak.expired())
            std::abort();

    // The game object outlives the input, so the values that operations 14, 15 and 21 changed are
    // put back; otherwise a result would depend on the inputs run before it.
    g_game.setSpeedFormula(SpeedFormula());
    g_game.setServerBeat(50);
    g_game.setWalkMaxSteps(1);
    g_game.setFeature(Zan::GameSpeedFormula, false);
    return 0;
}
