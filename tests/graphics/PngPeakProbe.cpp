// graphics_png_peak_probe FILE: decodes a PNG file through Image::loadPNG and
// then through the texture manager, each in turn, and prints how far the
// decoding raised the process's peak resident memory above what it held
// before ("growth BYTES"), with the time each decode took.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "image/Image.h"
#include "graphics/TextureManager.h"

namespace {

// The peak resident memory of this program's own image (VmHWM). Not the
// rusage peak: that one keeps what the process held before its exec, which
// is the whole test program that started it.
long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty())
        return 2;
    const long before = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    ImagePtr image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const auto decoded = std::chrono::steady_clock::now();
    if (!image)
        return 3;
    std::printf("image %dx%d in %.3f s\n", image->getWidth(), image->getHeight(),
                std::chrono::duration<double>(decoded - start).count());
    image.reset();
    TexturePtr texture = g_textures.loadTexture(bytes);
    const auto loaded = std::chrono::steady_clock::now();
    if (!texture)
        return 4;
    std::printf("texture in %.3f s\n", std::chrono::duration<double>(loaded - decoded).count());
    texture.reset();
    std::printf("growth %ld\n", (peakKilobytes() - before) * 1024);
    return 0;
}
