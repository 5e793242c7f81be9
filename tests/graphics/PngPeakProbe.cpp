// graphics_png_peak_probe FILE: decodes a PNG file through Image::loadPNG and
// then through the texture manager, each in turn, and prints how far the
// decoding raised the process's peak resident memory above what it held
// before ("growth BYTES"), with the time each decode took.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "image/Image.h"
#include "graphics/TextureManager.h"

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
