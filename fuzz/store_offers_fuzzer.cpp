// Any bytes given to the store's offer-page reader alone end in one page
// handed to the scripts or in an error: never a crash, an overrun or an
// allocation beyond what the bytes can hold. The first byte picks the client
// version (1290, 1291, 1300, 1310 or 1332) and whether the offers carry
// their state (feature 74); the rest is the page after its opcode. The
// handlers walk every table they are given.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/InputMessage.h"
#include "protocol/ProtocolGame.h"

// The page reader is private to the protocol; this target is its friend.
struct StoreOffersDriver
{
    static void parse(ProtocolGame& protocol, const InputMessagePtr& msg) { protocol.parseStoreOffers(msg); }
};

namespace {

const char* const handlers = R"(
local function walk(value, depth)
  if type(value) == 'table' and depth < 8 then
    for k, v in pairs(value) do local _ = tostring(k); walk(v, depth + 1) end
  end
  local _ = tostring(value)
end
g_game = {}
function g_game.onParseStoreCreateHome(data) walk(data, 0); pageRead = true end
function g_game.onParseStoreCreateProducts(data) walk(data, 0); pageRead = true end
)";

constexpr uint16_t Versions[] = {1290, 1291, 1300, 1310, 1332};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzing::startLua([] {
            g_luaInterface.loadBuffer(handlers, "=handlers");
            g_luaInterface.protectedCall(0, 0);
        });
        return true;
    }();
    (void)ready;
    if (size == 0 || size - 1 > InputMessage::MaxBodySize)
        return 0;

    const uint16_t version = Versions[data[0] % std::size(Versions)];
    g_game.setProtocolVersion(version);
    g_game.setClientVersion(version);
    g_game.resetFeatures();
    if ((data[0] / std::size(Versions)) % 2)
        g_game.enableFeature(Zan::GameStoreStates);

    const auto protocol = std::make_shared<ProtocolGame>();
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        StoreOffersDriver::parse(*protocol, msg);
        if (msg->getUnreadSize() < 0)
            std::abort();
        fuzzing::reached("a page handed to the scripts");
    } catch (const std::exception&) {
        // A page cut short or malformed: the dispatcher logs it.
    }
    return 0;
}
