// A cursor file read by Mouse::loadCursors: each cursor's image is decoded,
// checked and converted to the window's premultiplied ARGB; the X cursor
// itself is made later on the main thread (there is no display here).
#include "LoaderFuzzing.h"
#include "runtime/EventDispatcher.h"
#include "graphics/TextureManager.h"
#include "platform/Mouse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::writeFile("cursors.zaml", data, size);
    g_mouse.loadCursors("/cursors");
    g_mainDispatcher.poll();
    return 0;
}
