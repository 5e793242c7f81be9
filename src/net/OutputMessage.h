#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lua/LuaObject.h"

// The body of one message to send. Writers fill it from buffer offset 8; the
// transport then prepends its header in the 8 bytes of head room, in place.
// Positions and size are kept wider than 16 bits, so a full buffer never
// wraps to 0; the transport and getBuffer clamp whatever a script stored with
// setWritePos or setMessageSize to the buffer. Used on the thread that polls
// the game I/O context.
class OutputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferSize = 65536;
    static constexpr uint32_t MaxHeaderSize = 8;
    static constexpr uint32_t MaxStringLength = 65536;

    OutputMessage() = default;

    // Every byte of the text, zero bytes included.
    void setBuffer(const std::string& bytes);
    std::string getBuffer() const;
    void reset();

    void addU8(uint8_t value) { add(value); }
    void addU16(uint16_t value) { add(value); }
    void addU32(uint32_t value) { add(value); }
    void addU64(uint64_t value) { add(value); }
    void addString(std::string_view text);
    void addPaddingBytes(int32_t count, uint8_t byte = 0);
    void addBytes(const uint8_t* bytes, uint32_t count);

    void encryptRsa();

    uint32_t getMessageSize() const { return m_messageSize; }
    void setMessageSize(uint16_t size) { m_messageSize = size; }
    uint32_t getWritePos() const { return m_writePos; }
    void setWritePos(uint16_t pos) { m_writePos = pos; }

    void checkWrite(int64_t count) const;

    // The transport's direct access.
    uint32_t getHeaderPos() const { return m_headerPos; }
    // Moves the header position down by `count` bytes and grows the size; the
    // caller has checked there is room.
    uint8_t* prepend(uint32_t count)
    {
        m_headerPos -= count;
        m_messageSize += count;
        return m_buffer.data() + m_headerPos;
    }
    uint8_t* data() { return m_buffer.data(); }
    const uint8_t* data() const { return m_buffer.data(); }

private:
    template<typename T>
    void add(T value)
    {
        checkWrite(sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            m_buffer[m_writePos + i] = static_cast<uint8_t>(value >> (8 * i));
        m_writePos += sizeof(T);
        m_messageSize += sizeof(T);
    }

    uint32_t m_headerPos = MaxHeaderSize;
    uint32_t m_writePos = MaxHeaderSize;
    uint32_t m_messageSize = 0;
    std::array<uint8_t, BufferSize> m_buffer{};
};

using OutputMessagePtr = std::shared_ptr<OutputMessage>;
