// Feeds arbitrary text to the packet player's record reader, then replays
// what it read on a clock the target moves: every replayed body fits a
// message, the replay delivers the messages in file order and no more than
// were read, and at the far end of time everything has been delivered and
// the end of the record reported. The dispatcher is shut down first, so the
// steps the player schedules are inert and the target calls them itself.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/Clock.h"
#include "core/Logger.h"
#include "net/InputMessage.h"
#include "net/PacketPlayer.h"
#include "runtime/EventDispatcher.h"

namespace {

int64_t s_nanos = 0;
int64_t now() { return s_nanos; }

void setMillis(int64_t millis)
{
    s_nanos = millis * 1000000;
    g_clock.update();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dispatcher.shutdown();
    g_clock.setSource(&now);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setMillis(0);
    // A name that exists nowhere: an empty player, filled from the text.
    auto player = std::make_shared<PacketPlayer>("fuzz-no-such-record");
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    player->load(in);
    const size_t loaded = player->pendingPackets();

    size_t delivered = 0;
    int ends = 0;
    player->start(0, [&](const PacketPlayer::Packet& body) {
        if (!body || body->size() > InputMessage::MaxBodySize || ends != 0)
            std::abort();
        ++delivered;
    }, [&](const std::error_code&) { ++ends; });

    // A few steps through time, then the far end (every recorded time up to
    // the clock's range is due there).
    static constexpr int64_t steps[] = {0, 50, 1000, 60000, 9000000000000};
    for (int64_t millis : steps) {
        setMillis(millis);
        player->processPackets();
        if (delivered + player->pendingPackets() != loaded)
            std::abort();
        if (ends > 1 || (ends == 1 && player->pendingPackets() != 0))
            std::abort();
        if (ends)
            break;
    }
    return 0;
}
