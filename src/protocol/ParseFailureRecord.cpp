/*
 * Limits how much a run of unparsable messages can print, while still offering each failure to the
 * log file. record() is the way in: it opens a new second when the old one has run out, then
 * either prints the failure or counts it as unlogged, and in both cases goes on to the file. The
 * unlogged count is reported by summarise(), reached from a scheduled event or from the next
 * startSecond(), whichever comes first. The file side keeps its own state, which a new second does
 * not reset.
 */
#include "protocol/ParseFailureRecord.h"

#include <algorithm>
#include <string>

#include "core/Clock.h"
#include "core/Logger.h"
#include "runtime/EventDispatcher.h"
#include "stdext/format.h"

namespace {

constexpr int64_t SecondMillis = 1000;

std::string limitText()
{
    return stdext::format_string("ProtocolGame::parseMessage: packet.log reached its limit of %d bytes for this session; "
                                 "further failures are not written to it",
                                 int(ParseFailureRecord::PacketLogLimit));
}

} // namespace

ParseFailureRecord::~ParseFailureRecord()
{
    if (m_packetLog)
        std::fclose(m_packetLog);
}

void ParseFailureRecord::record(const Failure& failure)
{
    const int64_t now = g_clock.realMillis();
    // A second runs from the failure that opened it, not from a clock boundary: opened at 5000, it
    // takes failures up to 5999, and one at 6000 opens the next.
    if (!m_secondStarted || now - m_secondStart >= SecondMillis)
        startSecond(now);

    // Opcodes outside 0 to 255 share slot 256, which keeps the index inside the array.
    uint8_t& ofOpcode = m_linesByOpcode[failure.opcode >= 0 && failure.opcode < 256 ? size_t(failure.opcode) : 256];
    if (ofOpcode < LinesPerOpcode && m_linesThisSecond < LinesPerSecond) {
        ++ofOpcode;
        ++m_linesThisSecond;
        log(failure);
    } else {
        ++m_unlogged;
        if (!m_summaryScheduled) {
            // The count is told when its second is over, even if no other
            // failure follows.
            m_summaryScheduled = true;
            // The event holds only a weak pointer, so a pending summary neither keeps the record
            // alive nor touches a destroyed one.
            const std::weak_ptr<ParseFailureRecord> weak = weak_from_this();
            // If a later failure has already opened a new second, startSecond() has reported this
            // count, and the mismatch makes the event do nothing.
            const int64_t second = m_secondStart;
            const auto delay = int32_t(std::max<int64_t>(1, m_secondStart + SecondMillis - now));
            g_dispatcher.scheduleEvent(
                [weak, second] {
                    const auto record = weak.lock();
                    if (record && record->m_secondStart == second)
                        record->summarise();
                },
                delay);
        }
    }
    appendToPacketLog(failure);
}

void ParseFailureRecord::startSecond(int64_t now)
{
    // Must come before the new second counts anything, or old and new unlogged failures would be
    // added together.
    summarise();
    m_secondStart = now;
    m_secondStarted = true;
    m_linesThisSecond = 0;
    m_linesByOpcode.fill(0);
}

void ParseFailureRecord::summarise()
{
    // Cleared even when there is nothing to report, so the next unlogged failure can schedule
    // again.
    m_summaryScheduled = false;
    if (m_unlogged == 0)
        return;
    g_logger.error(stdext::format_string("ProtocolGame::parseMessage: %s more messages failed to parse in the last second",
                                         std::to_string(m_unlogged)));
    m_unlogged = 0;
}

std::string ParseFailureRecord::errorText(const Failure& f)
{
    return f.unhandled ? stdext::format_string("unhandled opcode %d", f.opcode) : std::string(f.error);
}

void ParseFailureRecord::log(const Failure& f)
{
    g_logger.error(stdext::format_string(
        "ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev opcode is "
        "0x%02x (%d)): %s\nPacket has been saved to packet.log, you can use it to find what was wrong. (Protocol: %i)",
        f.size, f.unread, f.opcode, f.opcode, f.prevOpcode, f.prevOpcode, errorText(f), f.protocolVersion));
}

void ParseFailureRecord::appendToPacketLog(const Failure& f)
{
    if (m_packetLogFull)
        return;
    if (!m_packetLogTried) {
        // Once a session: a file that cannot be opened is skipped for it.
        m_packetLogTried = true;
        m_packetLog = std::fopen("packet.log", "a");
    }
    if (!m_packetLog)
        return;

    const std::string line = stdext::format_string(
        "ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev opcode is "
        "0x%02x (%d), proto: %i): %s\n",
        f.size, f.unread, f.opcode, f.opcode, f.prevOpcode, f.prevOpcode, f.protocolVersion, errorText(f));
    const std::string stop = limitText() + "\n";
    // Room is kept for the line that says the file stops.
    const bool fits = m_packetLogBytes + line.size() + stop.size() <= PacketLogLimit;
    const std::string& text = fits ? line : stop;
    // Flushed per line, so a later crash of the program does not lose lines still in the stdio
    // buffer.
    if (std::fwrite(text.data(), 1, text.size(), m_packetLog) != text.size() || std::fflush(m_packetLog) != 0) {
        // A full disk or a vanished file: nothing more this session.
        g_logger.warning("ProtocolGame::parseMessage: unable to write to packet.log; further failures are not written to it");
        m_packetLogFull = true;
        return;
    }
    m_packetLogBytes += text.size();
    if (!fits) {
        m_packetLogFull = true;
        g_logger.warning(limitText());
    }
}
