#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh directory below the build's test-tmp folder, removed again when the
// object goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes bytes to a file below the directory, creating parent folders.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::filesystem::path& file);

// Waits, at most `timeout`, until the file exists and is not empty.
bool waitForFile(const std::filesystem::path& file,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The repository's root folder and the shared test data folder.
std::filesystem::path sourceDir();
std::filesystem::path testDataDir();

} // namespace testsupport
