#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "assets/GameConfig.h"
#include "assets/ThingType.h"
#include "assets/ThingTypeManager.h"
#include "assets/schemas/appearances.pb.h"
#include "game/AttachedEffect.h"
#include "game/Container.h"
#include "game/Creature.h"
#include "support/GameSessionTestSupport.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "support/LuaTestSupport.h"
#include "support/ScriptEventLog.h"
#include "map/Map.h"

namespace actiontest {

using testsupport::FakeGameServer;
using testsupport::FakeGameTypes;
using testsupport::FakeLogin;

// Bytes written as hexadecimal pairs, blanks between them ignored.
inline std::string hex(std::string_view text)
{
    std::string out;
    int high = -1;
    for (const char c : text) {
        if (c == ' ')
            continue;
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

// One action: a chunk of Lua, the features switched on while it runs, the
// message bodies the server must receive (in hexadecimal, in order; none:
// nothing is sent), and, where given, the events raised and a log line.
struct ActionRow
{
    std::string call;
    std::vector<int> features;
    std::vector<std::string> sent;
    std::optional<std::vector<std::string>> events = std::nullopt;
    std::string log = {};
};

// The creature ids and positions of the test world.
constexpr uint32_t MonsterId = 0x40000001;
constexpr uint32_t OtherId = 0x40000002;

// A session online against the fake game server, with native things handed
// to the scripts as globals:
//   tileItem  a plain item on the tile (101, 100, 7), stack position 1;
//   monster   creature 0x40000001 on (102, 100, 7), other 0x40000002 on
//             (103, 100, 7);
//   bag       container 0: a stackable of 30 (bagStack), a fluid of sub type
//             3 (bagFluid), a classified item of tier 2 (bagTiered), a plain
//             item (bagPlain); box, container 1: a plain item;
//   looseItem a plain item placed nowhere; player, the local player;
//   VIP entries 7, 8 and 9.
// The events of the actions are recorded as "name:arg,arg" with positions
// as x/y/z and objects as Class#id.
class ActionTest : public gametest::SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        g_map.init();
        classifyItem(FakeGameTypes::Classified);
        ASSERT_TRUE(run(R"(
            function describe(v)
              if type(v) == 'table' then
                if v.x and v.y and v.z then return v.x .. '/' .. v.y .. '/' .. v.z end
                local parts = {}
                for _, e in ipairs(v) do parts[#parts + 1] = describe(e) end
                return '{' .. table.concat(parts, ' ') .. '}'
              elseif type(v) == 'userdata' then
                return v:getClassName() .. '#' .. v:getId()
              end
              return tostring(v)
            end
        )" + testsupport::eventRecorderLua("recordAction", "describe") + R"(
            for _, name in ipairs({ 'onWalk', 'onForceWalk', 'onAutoWalk', 'onUse', 'onUseWith',
                'onAttackingCreatureChange', 'onFollowingCreatureChange', 'onCancelAttackAndFollow',
                'onFightModeChange', 'onChaseModeChange', 'onSafeFightChange', 'onPVPModeChange',
                'onMarketLeave' }) do
              g_game[name] = function(...) recordAction(name, ...) end
            end
        )")) << lastError;
    }
    void TearDown() override
    {
        g_map.clean();
        SessionTest::TearDown();
    }

    // Gives the item type an upgrade classification, as the appearance
    // catalog would (the legacy file has none).
    static void classifyItem(uint16_t id)
    {
        zantor::protobuf::appearances::Appearance appearance;
        appearance.set_id(id);
        appearance.mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(1);
        auto type = std::make_shared<ThingType>();
        type->unserializeAppearance(id, ThingCategoryItem, appearance);
        std::array<ThingTypeList, ThingLastCategory> lists;
        lists[ThingCategoryItem] = g_things.getThingTypes(ThingCategoryItem);
        lists[ThingCategoryItem][id] = type;
        g_things.publish(lists, {true, false, false, false});
    }

    // The configuration's last supported version, from a setup file.
    void setLastSupportedVersion(int version)
    {
        write("data/setup.zaml", "game\n  last-supported-version: " + std::to_string(version) + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.getLastSupportedVersion(), version);
    }

    static ItemPtr makeItem(uint16_t id, uint16_t countOrSubType = 1, uint8_t tier = 0)
    {
        const ItemPtr item = Item::create(id);
        item->setCountOrSubType(countOrSubType);
        item->setTier(tier);
        return item;
    }

    // Logs in at the version (protocol and client alike) and builds the
    // world; a session of another version is ended first.
    void goOnline(uint16_t version, std::function<void(FakeGameServer&, const FakeLogin&)> onLogin = {})
    {
        if (ProtocolGame::ofSession()) {
            g_game.forceLogout();
            pollRounds();
        }
        server.reset();
        startServer(gametest::profile({}, version), std::move(onLogin));
        ASSERT_TRUE(loginUntilOnline());
        ASSERT_TRUE(awaitOpcode(0xA0));
        makeWorld();
    }

    void makeWorld()
    {
        // Grounds under the things (the server's answer describes no map).
        for (const uint16_t x : {100, 101, 102, 103})
            for (const uint16_t y : {100, 101})
                if (!g_map.getTile(Position(x, y, 7)))
                    g_map.addThing(makeItem(FakeGameTypes::Ground), Position(x, y, 7));
        const ItemPtr tileItem = makeItem(FakeGameTypes::Plain);
        g_map.addThing(tileItem, Position(101, 100, 7));
        setGlobalObject("tileItem", tileItem);
        for (const auto& [name, id, x] : {std::tuple{"monster", MonsterId, 102}, std::tuple{"other", OtherId, 103}}) {
            const auto creature = std::make_shared<Creature>();
            creature->setId(id);
            creature->setName(name);
            g_map.addCreature(creature);
            g_map.addThing(creature, Position(static_cast<uint16_t>(x), 100, 7));
            setGlobalObject(name, creature);
        }
        const std::vector<ItemPtr> bagItems{makeItem(FakeGameTypes::Stackable, 30), makeItem(FakeGameTypes::Fluid, 3),
                                            makeItem(FakeGameTypes::Classified, 1, 2), makeItem(FakeGameTypes::Plain)};
        g_game.processOpenContainer(0, makeItem(FakeGameTypes::Container), "bag", 8, false, bagItems, true, false, 4, 0);
        g_game.processOpenContainer(1, makeItem(FakeGameTypes::Container), "box", 8, false,
                                    {makeItem(FakeGameTypes::Plain)}, true, false, 1, 0);
        setGlobalObject("bag", g_game.getContainer(0));
        setGlobalObject("box", g_game.getContainer(1));
        const char* names[] = {"bagStack", "bagFluid", "bagTiered", "bagPlain"};
        for (int i = 0; i < 4; ++i)
            setGlobalObject(names[i], bagItems[i]);
        setGlobalObject("looseItem", makeItem(FakeGameTypes::Plain));
        setGlobalObject("player", g_game.getLocalPlayer());
        for (const uint32_t id : {7u, 8u, 9u})
            g_game.processVipAdd(id, "Vip" + std::to_string(id), 1, "", 0, false, {});
        clearEvents();
    }

    static void setGlobalObject(const char* name, const LuaObjectPtr& object)
    {
        if (object)
            g_luaInterface.pushLuaObject(object);
        else
            g_luaInterface.pushNil();
        g_luaInterface.setGlobal(name);
    }

    static void setFeatures(const std::vector<int>& features, bool on)
    {
        for (const int f : features)
            g_game.setFeature(Zan::featureNumbered(f), on);
    }

    // What the server received from index `from` on, up to the sentinel (a
    // ping request the test sends itself after the action).
    std::vector<std::string> receivedUntilSentinel(size_t from)
    {
        std::vector<std::string> bodies;
        if (const ProtocolGamePtr protocol = ProtocolGame::ofSession())
            protocol->sendPing();
        const bool arrived = pollUntil([&] {
            const std::vector<std::string> all = server->received();
            for (size_t i = from; i < all.size(); ++i) {
                if (all[i] == "\x1D") {
                    bodies.assign(all.begin() + static_cast<std::ptrdiff_t>(from),
                                  all.begin() + static_cast<std::ptrdiff_t>(i));
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(arrived) << "the sentinel never arrived";
        return bodies;
    }

    // Runs the rows online at the version, one login for them all.
    void expectRows(uint16_t version, const std::vector<ActionRow>& rows)
    {
        goOnline(version);
        for (const ActionRow& row : rows) {
            SCOPED_TRACE(std::to_string(version) + ": " + row.call);
            setFeatures(row.features, true);
            clearEvents();
            const luatest::LogCapture log;
            const size_t from = receivedCount();
            EXPECT_TRUE(run(row.call)) << lastError;
            std::vector<std::string> sent;
            for (const std::string& body : receivedUntilSentinel(from))
                sent.push_back(toHex(body));
            std::vector<std::string> expected;
            for (const std::string& body : row.sent)
                expected.push_back(toHex(hex(body)));
            EXPECT_EQ(sent, expected);
            if (row.events) {
                EXPECT_EQ(events(), *row.events);
            }
            if (!row.log.empty()) {
                EXPECT_EQ(log.matching(row.log).size(), 1u) << row.log;
            }
            setFeatures(row.features, false);
            ASSERT_TRUE(g_game.isOnline());
        }
    }
};

} // namespace actiontest
