// A sprite sheet of the appearance catalog: the header, the raw LZMA stream
// and the bitmap inside it, then sprites cut from it by the sheet type the
// input's last byte picks.
#include "LoaderFuzzing.h"
#include "assets/SpriteAppearances.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzing::writeFile("sheet.lzma", data, size);
    g_spriteAppearances.setPath("/");
    const auto type = static_cast<SheetSpriteType>(data[size - 1] & 3);
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 144, type, "sheet.lzma"));
    for (int id : { 1, 2, 37, 144 })
        (void)g_spriteAppearances.getSpriteImage(id);
    g_spriteAppearances.terminate();
    return 0;
}
