// The cyclopedia's character page reader alone, on any bytes, at the
// generations of the game protocol's targets and with the features that
// change its fields: every page ends in its event or in the reader's eof error,
// never in a crash, an overrun or an allocation beyond what the bytes hold.
// The first byte picks the generation and features; the rest is the message
// after its opcode. The item types are the fake server's, with the plain one
// classified, and every page event has a handler that reads its arguments.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "FuzzReach.h"
#include "GameProtocolFuzzing.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/InputMessage.h"
#include "protocol/ProtocolGame.h"
#include "support/ItemClassification.h"

// The one parser this target drives.
struct ProtocolGameFuzzAccess
{
    static void parse(ProtocolGame& protocol, const InputMessagePtr& msg) { protocol.parseCyclopediaCharacterInfo(msg); }
};

namespace {

const char* const handlers = R"(
local function touch(value)
  if type(value) == 'table' then for k, v in pairs(value) do touch(k) touch(v) end end
  return tostring(value)
end
local function touchAll(...) for i = 1, select('#', ...) do touch((select(i, ...))) end end
g_game = {}
for _, name in ipairs({'onParseCyclopediaCharacterGeneralStats', 'onParseCyclopediaCharacterCombatStats',
    'onCyclopediaCharacterRecentDeaths', 'onCyclopediaCharacterRecentKills', 'onUpdateCyclopediaCharacterItemSummary',
    'onParseCyclopediaCharacterAppearances', 'onParseCyclopediaStoreSummary', 'onParseCyclopediaCharacterBadges'}) do
  g_game[name] = touchAll
end
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzing::loadFakeThingTypes();
        (void)fuzzing::protocolGenerations();
        testsupport::classifyItemType(testsupport::FakeGameTypes::Plain);
        fuzzing::startLua([] {
            g_luaInterface.loadBuffer(handlers, "=handlers");
            g_luaInterface.protectedCall(0, 0);
        });
        return true;
    }();
    (void)ready;
    if (size == 0 || size - 1 > InputMessage::MaxBodySize)
        return 0;

    // The low four bits and the top two pick the generation; the two between
    // add the special skills (76) and their full set (109).
    const auto& generations = fuzzing::protocolGenerations();
    const size_t pick = size_t(data[0] & 0x0F) | size_t((data[0] & 0xC0) >> 2);
    fuzzing::useGameProfile(generations[pick % generations.size()].profile);
    if (data[0] & 0x10)
        g_game.enableFeature(Zan::GameAdditionalSkills);
    if (data[0] & 0x20)
        g_game.enableFeature(Zan::GameFullSpecialSkills);

    const auto protocol = std::make_shared<ProtocolGame>();
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        ProtocolGameFuzzAccess::parse(*protocol, msg);
    } catch (const std::exception&) {
        // The reader's eof error: the dispatcher would log it and drop the rest.
        return 0;
    }
    if (msg->getUnreadSize() < 0)
        std::abort();
    fuzzing::reached("a page read");
    return 0;
}
