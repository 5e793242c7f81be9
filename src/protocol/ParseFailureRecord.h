#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// What one game session keeps of the game messages that fail to parse: an
// error line for the first few failures of each failing opcode in a second
// (the rest of that second counted in one summary line), and one line per
// failure in "packet.log", a plain file of the current directory opened once
// for the session, up to a size a reader can take in whole. A server that
// sends nothing but broken messages thus costs a count, never the disk or
// the console, and the client keeps pace with it.
//
// Threads: the thread that parses the session's messages (its ProtocolGame's).
class ParseFailureRecord : public std::enable_shared_from_this<ParseFailureRecord>
{
public:
    // packet.log takes the lines of one session up to this many bytes, the
    // line that says it stopped included.
    static constexpr uint64_t PacketLogLimit = uint64_t(8) << 20;
    // Error lines in one second: so many for each failing opcode, and so many
    // in all.
    static constexpr int LinesPerOpcode = 3;
    static constexpr int LinesPerSecond = 100;

    struct Failure
    {
        int size = 0;
        int unread = 0;
        int opcode = -1;
        int prevOpcode = -1;
        int protocolVersion = 0;
        // The error's text; with `unhandled` set it is "unhandled opcode"
        // and the opcode, written out only where a line shows it.
        std::string_view error;
        bool unhandled = false;
    };

    ParseFailureRecord() = default;
    ~ParseFailureRecord();
    ParseFailureRecord(const ParseFailureRecord&) = delete;
    ParseFailureRecord& operator=(const ParseFailureRecord&) = delete;

    void record(const Failure& failure);

    // The bytes this session wrote to packet.log.
    uint64_t getPacketLogBytes() const { return m_packetLogBytes; }

private:
    static std::string errorText(const Failure& failure);
    void log(const Failure& failure);
    void appendToPacketLog(const Failure& failure);
    // Starts a new second at `now`, summing up the one before.
    void startSecond(int64_t now);
    void summarise();

    std::FILE* m_packetLog = nullptr;
    bool m_packetLogTried = false;
    bool m_packetLogFull = false;
    uint64_t m_packetLogBytes = 0;

    int64_t m_secondStart = 0;
    bool m_secondStarted = false;
    int m_linesThisSecond = 0;
    // Lines of this second by failing opcode; the last slot is for -1, a
    // failure before any opcode was read.
    std::array<uint8_t, 257> m_linesByOpcode{};
    uint64_t m_unlogged = 0;
    bool m_summaryScheduled = false;
};
