#pragma once

#include "core/FileStream.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// A cursor over a legacy thing-type file read whole into memory, with the
// reads a record needs, each checked against the end of the data.
//
// It is small and copied by value into the record readers on purpose: a
// cursor reached through a reference shares memory, as far as the compiler
// knows, with every byte-sized field the reader stores, so its position
// would be stored and loaded again around each field; a private copy stays
// in registers.
//
// Threads: a plain value; the bytes it reads must outlive it.
class DatReader
{
public:
    // name is the file's, for the error text ("in file '<name>': read failed").
    DatReader(const uint8_t* data, size_t size, const std::string& name) : m_pos(data), m_end(data + size), m_name(&name) {}

    size_t remaining() const { return static_cast<size_t>(m_end - m_pos); }

    uint8_t getU8()
    {
        need(1);
        return *m_pos++;
    }
    uint16_t getU16()
    {
        need(2);
        const uint16_t value = FileStream::decodeU16(m_pos);
        m_pos += 2;
        return value;
    }
    uint32_t getU32()
    {
        need(4);
        const uint32_t value = FileStream::decodeU32(m_pos);
        m_pos += 4;
        return value;
    }
    // A u16 length followed by that many bytes.
    std::string getString()
    {
        const uint16_t length = getU16();
        if (length > FileStream::MaxStringLength)
            fail(m_name, "string is too big");
        need(length);
        const char* text = reinterpret_cast<const char*>(m_pos);
        m_pos += length;
        return std::string(text, length);
    }
    // count little-endian u16 or u32 values, widened into out.
    void getU16s(uint32_t* out, size_t count)
    {
        need(count * 2);
        for (size_t i = 0; i < count; ++i)
            out[i] = FileStream::decodeU16(m_pos + 2 * i);
        m_pos += count * 2;
    }
    void getU32s(uint32_t* out, size_t count)
    {
        need(count * 4);
        std::memcpy(out, m_pos, count * 4);
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < count; ++i)
                out[i] = __builtin_bswap32(out[i]);
        }
        m_pos += count * 4;
    }

private:
    void need(size_t count) const
    {
        if (count > remaining()) [[unlikely]]
            fail(m_name, "the file is cut: it ends before the data its header counts");
    }
    // Takes the name, not the cursor, so that no call sees the cursor's address.
    [[noreturn]] static void fail(const std::string* name, const char* what);

    const uint8_t* m_pos;
    const uint8_t* m_end;
    const std::string* m_name;
};
