/*
 * Gives tests a private directory to write in, helpers to read and await files, and the places of
 * the source tree and test data. Locations come from environment variables when these are set,
 * with a fallback otherwise. A directory object owns its folder from construction until its
 * destructor deletes it with all its content.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "support/Eventually.h"

namespace testsupport {

namespace {
std::filesystem::path baseDir()
{
    if (const char* dir = std::getenv("ZANTOR_BINARY_DIR"))
        return std::filesystem::path(dir) / "test-tmp";
    return std::filesystem::temp_directory_path();
}
}

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = baseDir() / ("t" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        std::filesystem::create_directories(candidate.parent_path(), ec);
        // Returns false when the folder already exists, so a name clash leads to a new random name
        // and never to sharing a folder. The parents are made separately for that reason.
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("TempDir: unable to create a temporary directory");
}

TempDir::~TempDir()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view bytes) const
{
    auto file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("TempDir: unable to write " + file.string());
    return file;
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool waitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout)
{
    // Success means that some bytes have arrived, not that the writer has finished.
    return eventually([&] {
        std::error_code ec;
        return std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) > 0;
    }, timeout, {}, std::chrono::milliseconds(10));
}

std::filesystem::path sourceDir()
{
    if (const char* dir = std::getenv("ZANTOR_SOURCE_DIR"))
        return dir;
    // Without the variable, tests have to run from the repository root.
    return std::filesystem::current_path();
}

std::filesystem::path testDataDir()
{
    if (const char* dir = std::getenv("ZANTOR_TESTDATA_DIR"))
        return dir;
    return sourceDir() / "tests" / "data";
}

} // namespace testsupport
