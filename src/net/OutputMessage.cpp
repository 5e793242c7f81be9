/*
 * Fills a fixed buffer with a message body and encrypts its last block in place. Writers pass
 * checkWrite before they copy, then advance write position and size together; reset only moves
 * these back and leaves old bytes in the buffer.
 */
#include "net/OutputMessage.h"

#include <algorithm>
#include <cstring>

#include "core/Crypt.h"
#include "stdext/exception.h"

void OutputMessage::reset()
{
    m_headerPos = MaxHeaderSize;
    m_writePos = MaxHeaderSize;
    m_messageSize = 0;
}

void OutputMessage::setBuffer(const std::string& bytes)
{
    reset();
    // The clamp to one byte over the limit keeps the narrowing cast from wrapping, so a too long
    // text still throws instead of being cut.
    addBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(std::min<size_t>(bytes.size(), BufferSize + 1)));
}

std::string OutputMessage::getBuffer() const
{
    const uint32_t begin = std::min(m_headerPos, BufferSize);
    const uint32_t size = std::min(m_messageSize, BufferSize - begin);
    return std::string(reinterpret_cast<const char*>(m_buffer.data() + begin), size);
}

void OutputMessage::checkWrite(int64_t count) const
{
    // Added in 64 bits, so the sum cannot wrap.
    if (static_cast<int64_t>(m_writePos) + count > BufferSize)
        throw stdext::exception("OutputMessage max buffer size reached");
}

void OutputMessage::addBytes(const uint8_t* bytes, uint32_t count)
{
    checkWrite(count);
    std::memcpy(m_buffer.data() + m_writePos, bytes, count);
    m_writePos += count;
    m_messageSize += count;
}

void OutputMessage::addString(std::string_view text)
{
    if (text.size() > MaxStringLength)
        throw stdext::exception(stdext::format_string("string length > %d", static_cast<int>(MaxStringLength)));
    // Checks prefix and text together, so a failure leaves no lone length behind. It also stops a
    // length of 65536, which would become 0 in 16 bits: 65536 + 2 exceeds the buffer.
    checkWrite(static_cast<int64_t>(text.size()) + 2);
    addU16(static_cast<uint16_t>(text.size()));
    addBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void OutputMessage::addPaddingBytes(int32_t count, uint8_t byte)
{
    if (count <= 0)
        return;
    checkWrite(count);
    std::memset(m_buffer.data() + m_writePos, byte, static_cast<size_t>(count));
    m_writePos += static_cast<uint32_t>(count);
    m_messageSize += static_cast<uint32_t>(count);
}

// Encrypts the bytes just before the write position: with a 128-byte key and position 137, bytes 9
// to 136. Padding must therefore be added first.
void OutputMessage::encryptRsa()
{
    const int32_t size = g_crypt.rsaGetSize();
    if (static_cast<int64_t>(m_messageSize) < size)
        throw stdext::exception("insufficient bytes in buffer to encrypt");
    // A write position a script moved elsewhere must still name a block that
    // lies wholly inside the buffer.
    if (size <= 0 || m_writePos > BufferSize || static_cast<int64_t>(m_writePos) < size ||
        !g_crypt.rsaEncrypt(m_buffer.data() + m_writePos - size, static_cast<size_t>(size)))
        throw stdext::exception("rsa encryption failed");
}
