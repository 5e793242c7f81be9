#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/ScheduledEvent.h"
#include "lua/LuaObject.h"

// Replays the received messages of a record file from "records/<name>" at
// their recorded times, in place of a server. Its steps run on g_dispatcher;
// it ends by reporting end of file once. Names that could leave the folder
// are refused (an empty player).
class PacketPlayer : public LuaObject
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;
    using PacketCallback = std::function<void(const Packet&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    explicit PacketPlayer(std::string_view fileName);
    ~PacketPlayer() override;

    // Sets the start time and both callbacks and schedules the first step
    // 50 ms from now.
    void start(int64_t startTime, PacketCallback onPacket, ErrorCallback onError);
    void processPackets();
    void stop();

    size_t pendingPackets() const { return m_packets.size(); }

    // The record lines read from text (see the recorder for the format).
    void load(std::istream& in);

private:
    void schedule(int32_t delay);

    int64_t m_startTime = 0;
    ScheduledEventPtr m_event;
    std::deque<std::pair<int64_t, Packet>> m_packets;
    PacketCallback m_onPacket;
    ErrorCallback m_onError;
};

using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
