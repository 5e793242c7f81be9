/*
 * Generates small PNG and APNG images in memory, writes them to a temporary folder and mounts that
 * folder for the resource manager. libFuzzer runs this setup once before the first input; targets
 * then replace files through the same writer, and those that need Lua start it separately. The
 * folder path is shared state that must be set before anything is written. A failed write or mount
 * aborts.
 */
#include "LoaderFuzzing.h"
#include "TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>
#include <zlib.h>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "image/apngcodec.h"
#include "lua/LuaInterface.h"

namespace fuzzing {

namespace {

std::filesystem::path g_folder;

std::string png(int width, int height, const std::vector<uint8_t>& pixels)
{
    std::ostringstream out;
    encodePng(out, width, height, pixels.data());
    return out.str();
}

// Rows of RGBA, four bytes a pixel. With seed 0 the cell at x 0-7, y 0-15 gets one opaque column
// and the cell to its right gets two.
std::vector<uint8_t> pattern(int width, int height, int seed)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 7 + seed);
            p[1] = uint8_t(y * 5);
            p[2] = uint8_t(x ^ y);
            // Columns opaque up to a width that changes from cell to cell.
            p[3] = (x % 8) <= ((x / 8 + y / 16 + seed) % 8) ? uint8_t(255 - y) : 0;
        }
    return pixels;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The checksum covers type and data but not the length in front of them.
std::string chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The IDAT data of a PNG the encoder wrote.
std::string idatOf(const std::string& file)
{
    std::string data;
    // Skips the 8-byte signature; each chunk adds 12 bytes to its data: length, type and checksum.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t length = (uint32_t(uint8_t(file[pos])) << 24) | (uint32_t(uint8_t(file[pos + 1])) << 16) |
                                (uint32_t(uint8_t(file[pos + 2])) << 8) | uint8_t(file[pos + 3]);
        if (file.compare(pos + 4, 4, "IDAT") == 0)
            data.append(file, pos + 8, length);
        pos += 12 + length;
    }
    return data;
}

std::string animation()
{
    const std::string first = png(4, 4, pattern(4, 4, 1)), second = png(4, 4, pattern(4, 4, 2));
    const auto frameControl = [](uint32_t sequence) {
        // The explicit length keeps the zero bytes, which would otherwise end the string: a delay
        // of 1/10 second, then dispose and blend modes 0.
        return chunk("fcTL", be32(sequence) + be32(4) + be32(4) + be32(0) + be32(0) + std::string("\0\1\0\x0a\0\0", 6));
    };
    // The first 33 bytes are the signature (8) and the IHDR chunk (25). Sequence numbers run
    // across fcTL and fdAT together: 0, 1, 2.
    return first.substr(0, 33) + chunk("acTL", be32(2) + be32(0)) + frameControl(0) + chunk("IDAT", idatOf(first)) +
           frameControl(1) + chunk("fdAT", be32(2) + idatOf(second)) + chunk("IEND", "");
}

} // namespace

void writeFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path = g_folder / name;
    if (name.find('/') != std::string::npos) {
        // An error here can be ignored, as the open below then fails and aborts.
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    // Plain calls: a file stream allocates and frees its buffer each time,
    // and many targets write one file an input.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    // A write may take only part of the data, so the loop goes on from there; size 0 leaves an
    // empty file.
    for (size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();
        written += size_t(n);
    }
    ::close(fd);
}

void setUp()
{
    g_folder = temporaryFolder();
    const std::string folder = g_folder.string();
    const auto write = [](const std::string& name, const std::string& bytes) {
        writeFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    write("glyphs.png", png(128, 64, pattern(128, 64, 0)));
    write("cursor.png", png(32, 32, pattern(32, 32, 3)));
    write("tiny.png", png(1, 1, {1, 2, 3, 4}));
    write("tall.png", png(3, 200, pattern(3, 200, 4)));
    write("anim.png", animation());
    const std::string whole = png(16, 16, pattern(16, 16, 5));
    write("cut.png", whole.substr(0, whole.size() - 30));

    g_logger.setLevel(Fw::LogFatal);
    g_resources.init(nullptr);
    if (!g_resources.setWriteDir(folder + "/") || !g_resources.addSearchPath(folder + "/"))
        std::abort();
}

void startLua(void (*declare)())
{
    __lsan_disable();
    // The state must exist before declare binds into it.
    g_luaInterface.init();
    if (declare)
        declare();
    __lsan_enable();
}

} // namespace fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::setUp();
    return 0;
}
