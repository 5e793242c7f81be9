/*
 * Appends one line of hexadecimal text to a record file for a message that passes through it. The
 * constructor fixes the zero point of the time stamps and opens the file; both add methods find
 * where the plain body ends and give it to writeLine. A refused name or a failed open leaves the
 * recorder usable, with its lines dropped.
 */
#include "net/PacketRecorder.h"

#include <filesystem>
#include <string>

#include "core/Clock.h"
#include "core/Logger.h"
#include "net/InputMessage.h"
#include "net/OutputMessage.h"

bool PacketRecorder::isSafeName(std::string_view fileName)
{
    return !fileName.empty() && fileName.find('/') == std::string_view::npos &&
           fileName.find('\\') == std::string_view::npos && fileName.find("..") == std::string_view::npos &&
           fileName.find('\0') == std::string_view::npos;
}

PacketRecorder::PacketRecorder(std::string_view fileName) : m_startTime(g_clock.millis())
{
    if (!isSafeName(fileName)) {
        g_logger.error("PacketRecorder: refusing the record name '" + std::string(fileName) + "'");
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directory("records", ignored);
    // An existing record of the same name is emptied. Binary mode keeps the line end a single byte
    // on every platform.
    m_file.open(std::filesystem::path("records") / std::string(fileName), std::ios::out | std::ios::trunc | std::ios::binary);
}

void PacketRecorder::writeLine(char direction, const uint8_t* body, size_t count)
{
    if (!m_file.is_open())
        return;
    static constexpr char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(count * 2 + 32);
    line += direction;
    line += ' ';
    line += std::to_string(g_clock.millis() - m_startTime);
    line += ' ';
    for (size_t i = 0; i < count; ++i) {
        // High half first: the byte 0x1f becomes "1f".
        line += digits[body[i] >> 4];
        line += digits[body[i] & 15];
    }
    line += '\n';
    m_file.write(line.data(), static_cast<std::streamsize>(line.size()));
    m_file.flush();
}

void PacketRecorder::addInputPacket(const InputMessage& message)
{
    // The body: from offset 8 to the end of the message.
    const int64_t end = static_cast<int64_t>(message.getHeaderPos()) + message.getMessageSize();
    // A header position of 2 and a size of 20 end at 22, which leaves 14 body bytes after offset
    // 8.
    const int64_t count = std::min<int64_t>(end, InputMessage::BufferSize) - InputMessage::MaxHeaderSize;
    writeLine('<', message.data() + InputMessage::MaxHeaderSize, count > 0 ? static_cast<size_t>(count) : 0);
}

void PacketRecorder::addOutputPacket(const OutputMessage& message)
{
    if (m_skipNextSent) {
        m_skipNextSent = false;
        return;
    }
    const int64_t end = static_cast<int64_t>(message.getHeaderPos()) + message.getMessageSize();
    const int64_t count = std::min<int64_t>(end, OutputMessage::BufferSize) - OutputMessage::MaxHeaderSize;
    writeLine('>', message.data() + OutputMessage::MaxHeaderSize, count > 0 ? static_cast<size_t>(count) : 0);
}
