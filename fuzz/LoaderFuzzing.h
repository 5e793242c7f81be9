#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the fuzz targets of the file loaders share: a folder of their own
// mounted as the resource manager's search path and write directory, holding
// small generated images the fuzzed documents can name, and quiet logging.
namespace fuzzing {

// Once, from LLVMFuzzerInitialize (which LoaderFuzzing.cpp defines for
// every loader target). The folder holds:
//   glyphs.png  128x64 RGBA, glyph-like columns of varying alpha
//   cursor.png  32x32 RGBA with every alpha value
//   tiny.png    1x1, tall.png 3x200
//   anim.png    an APNG of two 4x4 frames
//   cut.png     a PNG cut short inside its image data
void setUp();
// Writes a file of the folder ("name" is relative to it; its folders are
// made as needed).
void writeFile(const std::string& name, const uint8_t* data, size_t size);
// Starts the Lua state once, for targets whose loaders raise Lua callbacks,
// then runs declare (may be null) to bind what the target needs. The bound
// functions live in userdata of LuaJIT's own allocator, which the leak
// checker does not scan: they would only look lost, so the checker is paused
// meanwhile (what is allocated then is never reported).
void startLua(void (*declare)() = nullptr);

} // namespace fuzzing
