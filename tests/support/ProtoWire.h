#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace testsupport {

// Hand-built protobuf wire bytes, for tests that must show what the parser
// makes of exact encodings (packed and unpacked runs, ten-byte negative
// varints, unknown fields) rather than what the generated writer emits.
class ProtoWire
{
public:
    ProtoWire& varint(uint32_t field, uint64_t value)
    {
        key(field, 0);
        raw(value);
        return *this;
    }
    // An int32 or enum value: negative numbers take ten bytes.
    ProtoWire& int32(uint32_t field, int32_t value) { return varint(field, static_cast<uint64_t>(int64_t(value))); }
    ProtoWire& bytes(uint32_t field, const std::string& value)
    {
        key(field, 2);
        raw(value.size());
        m_bytes += value;
        return *this;
    }
    ProtoWire& message(uint32_t field, const ProtoWire& inner) { return bytes(field, inner.str()); }
    // A float as four little-endian bytes (wire type 5).
    ProtoWire& float32(uint32_t field, float value)
    {
        key(field, 5);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
        return *this;
    }
    // A packed run of varints under one length-delimited key.
    template<typename... V>
    ProtoWire& packed(uint32_t field, V... values)
    {
        ProtoWire run;
        (run.raw(static_cast<uint64_t>(int64_t(values))), ...);
        return bytes(field, run.str());
    }

    const std::string& str() const { return m_bytes; }

private:
    void key(uint32_t field, uint32_t wireType) { raw((uint64_t(field) << 3) | wireType); }
    void raw(uint64_t value)
    {
        do {
            uint8_t byte = value & 0x7f;
            value >>= 7;
            if (value)
                byte |= 0x80;
            m_bytes.push_back(static_cast<char>(byte));
        } while (value);
    }
    std::string m_bytes;
};

// Parses the bytes as the catalog readers do: the whole stream must parse.
template<typename M>
bool parseAll(M& message, const std::string& bytes)
{
    std::istringstream stream(bytes);
    return message.ParseFromIstream(&stream) && stream.peek() == std::char_traits<char>::eof();
}

} // namespace testsupport
