#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "lua/LuaObject.h"

// One received message of the game transport, or a buffer a script reads a
// packet of its own from. The body always begins at buffer offset 8: the
// transport places the header position so that its header ends there.
// Positions and size are kept wider than 16 bits, so a full buffer reads as
// 65536 and never wraps to 0; a position moved past the end only makes the
// next read fail. Used on the thread that polls the game I/O context.
class InputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferSize = 65536;
    static constexpr uint32_t MaxHeaderSize = 8;
    static constexpr uint32_t MaxBodySize = BufferSize - MaxHeaderSize;

    InputMessage() = default;

    // Every byte of the text, zero bytes included.
    void setBuffer(const std::string& bytes);
    std::string getBuffer() const;

    // Checked like every read; the count is as wide as a message can be.
    // The reads are inline everywhere (see peek).
    [[gnu::always_inline]] void skipBytes(uint32_t count)
    {
        checkRead(count);
        m_readPos += count;
    }
    // Drops `count` values of `width` bytes as that many reads would: where
    // the message ends inside them, the whole values before its end are read
    // and the next fails, so what a failure reports as unread is the same.
    [[gnu::always_inline]] void skipValues(uint32_t width, uint32_t count)
    {
        const int64_t bytes = static_cast<int64_t>(width) * count;
        if (!canRead(bytes)) [[unlikely]]
            skipToLastWholeValue(width);
        m_readPos += static_cast<uint32_t>(bytes);
    }
    [[gnu::always_inline]] uint8_t getU8() { return get<uint8_t>(); }
    [[gnu::always_inline]] uint16_t getU16() { return get<uint16_t>(); }
    [[gnu::always_inline]] uint32_t getU32() { return get<uint32_t>(); }
    [[gnu::always_inline]] uint64_t getU64() { return get<uint64_t>(); }
    std::string getString();
    double getDouble();
    [[gnu::always_inline]] uint8_t peekU8() { return peek<uint8_t>(); }
    [[gnu::always_inline]] uint16_t peekU16() { return peek<uint16_t>(); }
    [[gnu::always_inline]] uint32_t peekU32() { return peek<uint32_t>(); }
    [[gnu::always_inline]] uint64_t peekU64() { return peek<uint64_t>(); }

    bool decryptRsa(int32_t size);

    int32_t getReadSize() const { return static_cast<int32_t>(m_readPos) - static_cast<int32_t>(m_headerPos); }
    int32_t getUnreadSize() const
    {
        return static_cast<int32_t>(m_messageSize + m_headerPos) - static_cast<int32_t>(m_readPos);
    }
    uint32_t getMessageSize() const { return m_messageSize; }
    bool eof() const { return getReadSize() >= static_cast<int32_t>(m_messageSize); }

    // Appends received bytes at the read position without moving it.
    void fillBuffer(const uint8_t* bytes, uint32_t count);
    [[gnu::always_inline]] bool canRead(int64_t count) const
    {
        return static_cast<int64_t>(m_readPos) + count <= readEnd();
    }
    [[gnu::always_inline]] void checkRead(int64_t count) const
    {
        // Every read of a parse passes here: the test is inline, the throw
        // not. The end is the same for all reads of a message, so a parser's
        // reads compare against one value the compiler computes once.
        if (!canRead(count)) [[unlikely]]
            throwEof();
    }

    // The transport's direct access.
    void reset(uint32_t headerPos);
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint32_t getReadPos() const { return m_readPos; }
    void setReadPos(uint32_t pos) { m_readPos = pos; }
    void setMessageSize(uint32_t size) { m_messageSize = size; }
    uint8_t* data() { return m_buffer.data(); }
    const uint8_t* data() const { return m_buffer.data(); }
    const uint8_t* readPointer() const { return m_buffer.data() + m_readPos; }
    uint8_t* readPointer() { return m_buffer.data() + m_readPos; }

private:
    [[noreturn, gnu::cold]] static void throwEof();
    // Moves past the whole values of `width` bytes that fit before the end
    // and throws as the read of the next one does.
    [[noreturn, gnu::cold]] void skipToLastWholeValue(uint32_t width);
    // The first position no read may reach: the message's end, or the
    // buffer's where a size set by the transport claims more.
    [[gnu::always_inline]] int64_t readEnd() const
    {
        const int64_t messageEnd = static_cast<int64_t>(m_headerPos) + m_messageSize;
        return messageEnd < BufferSize ? messageEnd : BufferSize;
    }

    // The wire is little-endian, like every host this builds for, so an
    // integer is its bytes copied whole: one load once the bounds hold.
    static_assert(std::endian::native == std::endian::little, "integers are read in the host's byte order");
    // A parse reads integer after integer: each read stays inline even in a
    // large translation unit (the libraries compile their sources in
    // groups), where the compiler's growth limits would otherwise make it a
    // call per integer.
    template<typename T>
    [[gnu::always_inline]] T peek() const
    {
        checkRead(sizeof(T));
        T value;
        std::memcpy(&value, m_buffer.data() + m_readPos, sizeof(T));
        return value;
    }
    template<typename T>
    [[gnu::always_inline]] T get()
    {
        const T value = peek<T>();
        m_readPos += sizeof(T);
        return value;
    }

    uint32_t m_headerPos = MaxHeaderSize;
    uint32_t m_readPos = MaxHeaderSize;
    uint32_t m_messageSize = 0;
    std::array<uint8_t, BufferSize> m_buffer{};
};

using InputMessagePtr = std::shared_ptr<InputMessage>;
