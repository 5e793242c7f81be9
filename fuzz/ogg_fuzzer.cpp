// Feeds arbitrary bytes as a sound file through the loader and the decoder:
// whatever the bytes, loading either raises, gives no file, or gives a file
// whose reads stay inside what was asked and can rewind.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TemporaryFolder.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "sound/SoundFile.h"

namespace {

// Decoded bytes looked at per input, so a file that expands hugely stays quick.
constexpr int MaxDecodedBytes = 4 << 20;

const std::filesystem::path& inputDir()
{
    static const std::filesystem::path dir = [] {
        g_logger.setLevel(Fw::LogFatal);
        g_resources.init(nullptr);
        const std::filesystem::path& path = fuzzing::temporaryFolder();
        if (!g_resources.addSearchPath(path.string(), true))
            std::abort();
        return path;
    }();
    return dir;
}

} // namespace

// libvorbisfile (1.3.7) keeps the list of stream serial numbers it has read
// when some broken headers make ov_open_callbacks fail, and never frees it:
// 8 bytes, leaked just the same by a plain program that opens such a file
// through the library alone (broken-serial-list.ogg of the corpus). The
// suppression is as narrow as the report allows: its stack holds the
// allocator and one frame of the library, which exports no name for that
// function, so the frame is named by its module. The leak is the library's,
// not this program's: the stream callbacks the library calls back into keep
// nothing they allocate, so no leak of this program's comes through it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so.3\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(inputDir() / "input.ogg", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    SoundFilePtr file;
    try {
        file = SoundFile::loadSoundFile("/input.ogg");
    } catch (const std::exception&) {
        return 0;
    }
    if (!file)
        return 0;
    if (file->getSize() < 0)
        std::abort();

    static std::vector<char> buffer(65536);
    int total = 0;
    for (int round = 0; round < 2; ++round) {
        while (total < MaxDecodedBytes) {
            const int read = file->read(buffer.data(), int(buffer.size()));
            if (read < 0 || read > int(buffer.size()))
                std::abort();
            if (read == 0)
                break;
            total += read;
        }
        file->reset();
    }
    return 0;
}
