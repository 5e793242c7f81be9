#include "net/PacketPlayer.h"

#include <asio/error.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "net/InputMessage.h"
#include "net/PacketRecorder.h"
#include "stdext/string.h"

namespace {

// A pair (or a lone last digit) as base 16: the value of its valid leading
// digits, or 0.
uint8_t hexByte(std::string_view pair)
{
    try {
        return static_cast<uint8_t>(stdext::hex_to_dec(pair));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

PacketPlayer::PacketPlayer(std::string_view fileName)
{
    if (!PacketRecorder::isSafeName(fileName)) {
        g_logger.error("PacketPlayer: refusing the record name '" + std::string(fileName) + "'");
        return;
    }
    std::ifstream in(std::filesystem::path("records") / std::string(fileName), std::ios::binary);
    if (in)
        load(in);
}

PacketPlayer::~PacketPlayer()
{
    if (m_event)
        m_event->cancel();
}

void PacketPlayer::load(std::istream& in)
{
    // Line by line, so that a line the recorder wrote for an empty body (no
    // third item) reads as an empty body instead of swallowing the next line.
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream items(line);
        std::string direction, hex;
        int64_t time = 0;
        if (!(items >> direction))
            continue;
        if (!(items >> time)) {
            // What came before stays and is replayed.
            g_logger.error("PacketPlayer: the record stops at line " + std::to_string(lineNumber) +
                           ", which has no valid time");
            break;
        }
        items >> hex;
        if (direction != "<")
            continue;
        // A replayed body must fit a message's body; a longer line would only
        // fail later, so it is refused here.
        if ((hex.size() + 1) / 2 > InputMessage::MaxBodySize) {
            g_logger.error("PacketPlayer: skipping a recorded message longer than a message can hold");
            continue;
        }
        auto body = std::make_shared<std::vector<uint8_t>>();
        body->reserve((hex.size() + 1) / 2);
        for (size_t i = 0; i < hex.size(); i += 2)
            body->push_back(hexByte(std::string_view(hex).substr(i, 2)));
        m_packets.emplace_back(time, std::move(body));
    }
}

void PacketPlayer::start(int64_t startTime, PacketCallback onPacket, ErrorCallback onError)
{
    m_startTime = startTime;
    m_onPacket = std::move(onPacket);
    m_onError = std::move(onError);
    schedule(50);
}

void PacketPlayer::schedule(int32_t delay)
{
    std::weak_ptr<PacketPlayer> weak = std::static_pointer_cast<PacketPlayer>(shared_from_this());
    m_event = g_dispatcher.scheduleEvent([weak] {
        if (auto player = weak.lock())
            player->processPackets();
    }, delay);
}

void PacketPlayer::processPackets()
{
    int64_t delay = 1;
    while (!m_packets.empty()) {
        // A recorded time is outside data: far times saturate instead of
        // overflowing.
        int64_t due = 0;
        if (__builtin_add_overflow(m_startTime, m_packets.front().first, &due))
            due = m_packets.front().first > 0 ? INT64_MAX : INT64_MIN;
        if (__builtin_sub_overflow(due, g_clock.millis(), &delay))
            delay = due > 0 ? INT64_MAX : INT64_MIN;
        if (delay > 1)
            break;
        Packet body = std::move(m_packets.front().second);
        m_packets.pop_front();
        if (m_onPacket)
            m_onPacket(body);
    }
    if (!m_packets.empty()) {
        schedule(static_cast<int32_t>(std::min<int64_t>(delay, INT32_MAX)));
        return;
    }
    if (m_onError)
        m_onError(asio::error::make_error_code(asio::error::eof));
    stop();
}

void PacketPlayer::stop()
{
    if (m_event) {
        m_event->cancel();
        m_event.reset();
    }
    // The callbacks hold the protocol that holds this player: a replay that
    // has ended lets both go. (They only post to the game I/O context, so
    // neither is running when the replay stops.)
    m_onPacket = nullptr;
    m_onError = nullptr;
}
