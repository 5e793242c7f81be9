#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Writes a zip archive of stored (uncompressed) entries with their CRC-32,
// enough for PhysFS to mount it. Entry names use "/" and may hold folders.
void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace testsupport
