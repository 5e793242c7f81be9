// Feeds arbitrary bytes to the PNG/APNG decoder, then re-encodes what it
// decoded and decodes that again, which must give the same pixels.
#include <cstdlib>
#include <sstream>

#include "image/apngcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ApngData apng;
    if (decodeApng(data, size, apng) != 0) {
        if (!apng.canvases.empty())
            std::abort();
        return 0;
    }
    const size_t canvases = apng.delays.empty() ? 1 : size_t(apng.frameCount) + 1;
    if (apng.canvases.size() != canvases * apng.canvasSize() || apng.delays.size() != (apng.delays.empty() ? 0 : apng.frameCount))
        std::abort();
    if (apng.canvasSize() > (1u << 20))
        return 0;
    std::ostringstream out;
    encodePng(out, int(apng.width), int(apng.height), apng.stillImage());
    const std::string png = out.str();
    ApngData again;
    if (decodeApng(reinterpret_cast<const uint8_t*>(png.data()), png.size(), again) != 0 ||
        again.canvases.size() != apng.canvasSize() ||
        !std::equal(again.canvases.begin(), again.canvases.end(), apng.stillImage()))
        std::abort();
    return 0;
}
