#pragma once

// What the fuzz targets that drive one game-message parser alone share:
// the fake server's thing types (its classified item given a class, so
// tiers are read), a Lua state whose g_game handlers read every argument
// they get, and the generation picked by the input's first byte among the
// protocol targets' generations. The rest
// of the input is the message after its opcode.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>

#include "FuzzReach.h"
#include "GameProtocolFuzzing.h"
#include "LoaderFuzzing.h"
#include "assets/ThingType.h"
#include "assets/ThingTypeManager.h"
#include "assets/schemas/appearances.pb.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/InputMessage.h"
#include "protocol/ProtocolGame.h"
#include "support/FakeGameTypes.h"

namespace fuzzing {

// Loads the types and sets each of the events a handler that touches its
// arguments; once.
inline void startSingleParser(std::initializer_list<const char*> events)
{
    loadFakeThingTypes();
    (void)protocolGenerations();

    // The legacy file has no classes; the appearance catalog would give one.
    zantor::protobuf::appearances::Appearance appearance;
    appearance.set_id(testsupport::FakeGameTypes::Classified);
    appearance.mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(1);
    auto type = std::make_shared<ThingType>();
    type->unserializeAppearance(testsupport::FakeGameTypes::Classified, ThingCategoryItem, appearance);
    std::array<ThingTypeList, ThingLastCategory> lists;
    lists[ThingCategoryItem] = g_things.getThingTypes(ThingCategoryItem);
    lists[ThingCategoryItem][testsupport::FakeGameTypes::Classified] = type;
    g_things.publish(lists, {true, false, false, false});

    std::string handlers = R"(
local function touch(...)
  for i = 1, select('#', ...) do
    local value = select(i, ...)
    if type(value) == 'table' then
      for k, v in pairs(value) do
        local _ = tostring(k) .. tostring(v)
        if type(v) == 'table' then for k2, v2 in pairs(v) do local _ = tostring(k2) .. tostring(v2) end end
      end
    end
    local _ = tostring(value)
  end
end
g_game = {}
)";
    for (const char* event : events)
        handlers += std::string("g_game.") + event + " = touch\n";
    static std::string kept;
    kept = handlers;
    startLua([] {
        g_luaInterface.loadBuffer(kept, "=handlers");
        g_luaInterface.protectedCall(0, 0);
    });
}

// One input: the generation of the first byte set on g_game, the rest read
// by the parser as one message. A parser that reads to the end, or stops at
// the message's end with the reader's error, is fine; anything else is not.
inline void driveSingleParser(const uint8_t* data, size_t size, void (ProtocolGame::*parse)(const InputMessagePtr&))
{
    if (size == 0 || size - 1 > InputMessage::MaxBodySize)
        return;
    const auto& generations = protocolGenerations();
    testsupport::useGameProfile(generations[data[0] % generations.size()].profile);
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const auto protocol = std::make_shared<ProtocolGame>();
    try {
        ((*protocol).*parse)(msg);
        reached("a message read whole");
    } catch (const std::exception&) {
    }
    if (msg->getUnreadSize() < 0)
        std::abort();
}

} // namespace fuzzing
