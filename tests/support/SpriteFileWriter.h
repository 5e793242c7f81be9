#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Writes legacy sprite files for the sprite reader's tests: the run-length
// encoded spr format and the XSP container of PNG images.
class SprWriter
{
public:
    struct Run
    {
        uint16_t transparent = 0;
        std::vector<uint32_t> coloured; // 0xRRGGBBAA
    };

    // Sprite ids follow the order of the calls, from 1.
    SprWriter& sprite(const std::vector<Run>& runs);
    // A table address of 0: the sprite is empty.
    SprWriter& empty();

    // countU32: the count is a uint32 (otherwise a uint16); alpha: coloured
    // pixels carry a fourth byte.
    std::string bytes(uint32_t signature, bool countU32 = false, bool alpha = false) const;

private:
    std::vector<std::vector<Run>> m_sprites;
    std::vector<bool> m_empty;
};

struct XspEntry
{
    std::string name; // "1234.png": its leading number is the sprite id
    std::string data; // the PNG bytes
};

std::string xspFile(const std::vector<XspEntry>& entries, uint16_t spritesCount, uint8_t version = 1);

} // namespace testsupport
