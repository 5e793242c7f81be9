#pragma once

#include <filesystem>
#include <fstream>

#include "core/Crypt.h"

namespace testsupport {

// The crypt fuzz target's own local key, fixed, written where Crypt looks
// for it (the per-user directory must already be set): what was sealed with
// it once, the target's seeds, opens in every later run of the target, where
// the fresh key of a fresh folder would open nothing.
inline bool useCryptFuzzKey()
{
    static constexpr unsigned char key[32] = { 0x38, 0xb2, 0x2d, 0x3f, 0x57, 0x47, 0xfd, 0x76, 0x69, 0x22, 0x10,
                                               0xed, 0x9e, 0x97, 0x95, 0xb5, 0x3d, 0x0a, 0xf8, 0x83, 0xeb, 0x97,
                                               0x4e, 0xc8, 0x68, 0x42, 0x78, 0x09, 0x99, 0x2d, 0x20, 0x4a };
    const std::filesystem::path path = Crypt::localKeyPath();
    if (path.empty())
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(key), sizeof key);
    return static_cast<bool>(out.flush());
}

} // namespace testsupport
