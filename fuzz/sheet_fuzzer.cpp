// A sprite sheet of the appearance catalog: the header, the raw LZMA stream
// and the bitmap inside it, then sprites cut from it by the sheet type the
// input's last byte picks. The sheet is read once for all of them: one that
// failed is not decoded again for the next sprite.
#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "assets/SpriteAppearances.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzing::writeFile("sheet.lzma", data, size);
    g_spriteAppearances.setPath("/");
    const auto type = static_cast<SheetSpriteType>(data[size - 1] & 3);
    const auto sheet = std::make_shared<SpriteSheet>(1, 144, type, "sheet.lzma");
    g_spriteAppearances.addSpriteSheet(sheet);
    for (int id : { 1, 2, 37, 144 })
        if (g_spriteAppearances.getSpriteImage(id))
            fuzzing::reached("a sprite cut");
    if (sheet->isLoaded())
        fuzzing::reached("a sheet decoded");
    else if (!sheet->hasFailed())
        std::abort();
    g_spriteAppearances.terminate();
    return 0;
}
