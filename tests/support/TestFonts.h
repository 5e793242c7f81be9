#pragma once

#include "graphics/FontManager.h"
#include "support/GraphicsFixtures.h"
#include "support/MountedDir.h"

namespace testsupport {

// Writes the test font's atlas and two fonts over it under fonts/ of a
// mounted folder: "plain" and "other" (one pixel between glyphs); imports
// both and makes "plain" the font new widgets get. False when an import fails.
inline bool importTestFonts(MountedDir& dir)
{
    dir.write("fonts/test.png", testFontPng());
    dir.write("fonts/plain.zafont", zafontText("plain", "test"));
    dir.write("fonts/other.zafont", zafontText("other", "test", "spacing: 1 0"));
    if (!g_fonts.importFont("/fonts/plain") || !g_fonts.importFont("/fonts/other"))
        return false;
    g_fonts.setDefaultWidgetFont(g_fonts.getFont("plain"));
    return true;
}

} // namespace testsupport
