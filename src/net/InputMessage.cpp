/*
 * Fills a fixed buffer with a message and decodes the values that are more than a plain integer.
 * Reads start at m_readPos, are checked against the message's end before bytes are touched, and
 * throw when too few remain.
 */
#include "net/InputMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Crypt.h"
#include "stdext/exception.h"

void InputMessage::reset(uint32_t headerPos)
{
    m_headerPos = headerPos;
    m_readPos = headerPos;
    m_messageSize = 0;
}

void InputMessage::setBuffer(const std::string& bytes)
{
    // Resetting before the size check leaves the message empty when the text is too long.
    reset(MaxHeaderSize);
    if (bytes.size() > MaxBodySize)
        throw stdext::exception("InputMessage max buffer size reached");
    std::memcpy(m_buffer.data() + MaxHeaderSize, bytes.data(), bytes.size());
    m_messageSize = static_cast<uint32_t>(bytes.size());
}

std::string InputMessage::getBuffer() const
{
    // Sizes set by the transport always lie inside the buffer; clamp anyway.
    const uint32_t begin = std::min(m_headerPos, BufferSize);
    const uint32_t size = std::min(m_messageSize, BufferSize - begin);
    return std::string(reinterpret_cast<const char*>(m_buffer.data() + begin), size);
}

void InputMessage::throwEof() { throw stdext::exception("InputMessage eof reached"); }

void InputMessage::skipToLastWholeValue(uint32_t width)
{
    // A position already past the end reads nothing more.
    const int64_t room = std::max<int64_t>(readEnd() - static_cast<int64_t>(m_readPos), 0);
    // With 10 bytes left and a width of 4, the position moves 8 and 2 stay unread.
    m_readPos += static_cast<uint32_t>(room / width * width);
    throwEof();
}

void InputMessage::fillBuffer(const uint8_t* bytes, uint32_t count)
{
    // The 64-bit sum keeps a huge count from wrapping past the check.
    if (static_cast<uint64_t>(m_readPos) + count > BufferSize)
        throw stdext::exception("InputMessage max buffer size reached");
    // An empty read (a frame of length 0) may hand no buffer at all.
    if (count == 0)
        return;
    std::memmove(m_buffer.data() + m_readPos, bytes, count);
    m_messageSize += count;
}


std::string InputMessage::getString()
{
    // The length prefix stays consumed even if the text is cut short and the check throws.
    const uint16_t length = getU16();
    checkRead(length);
    std::string text(reinterpret_cast<const char*>(m_buffer.data() + m_readPos), length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    const uint8_t precision = getU8();
    const uint32_t raw = getU32();
    // In 64 bits: the biased value spans 2^32 - 1 numbers, more than int32.
    const int64_t value = static_cast<int64_t>(raw) - 0x7FFFFFFF;
    return static_cast<double>(value) / std::pow(10.0, static_cast<double>(precision));
}

bool InputMessage::decryptRsa(int32_t size)
{
    checkRead(size);
    // Decrypts in place, and only a block of exactly the key's size. Either way the next byte is
    // consumed, and only 0 returns true.
    if (size > 0 && size == g_crypt.rsaGetSize())
        g_crypt.rsaDecrypt(m_buffer.data() + m_readPos, static_cast<size_t>(size));
    return getU8() == 0;
}
