/*
 * Places sample points on a login window centred in the client window and compares them with what
 * the X server shows. The points are computed once from the layout constants and paired with the
 * style colours. The check first confirms the window's state and size, then fetches each sample as
 * a one-pixel image and compares it channel by channel.
 */
#include "support/BundledLoginWindow.h"
#include "support/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

constexpr int LoginWidth = 380, LoginHeight = 296;
// Centring gives Left = (1024 - 380) / 2 = 322 and Top = (768 - 296) / 2 = 236, so the server
// field is sampled at (678, 293).
constexpr int Left = (BundledWindowWidth - LoginWidth) / 2, Top = (BundledWindowHeight - LoginHeight) / 2;

// Skips the leading '#', so "#0b1018" becomes 0x0b1018.
unsigned long rgbOf(const char* colour) { return std::strtoul(colour + 1, nullptr, 16); }

} // namespace

const std::vector<PixelSample>& bundledLoginWindowPixels()
{
    static const std::vector<PixelSample> samples = {
        {"background", 40, 40, bundledlook::Background},
        {"background below", 512, Top + LoginHeight + 40, bundledlook::Background},
        {"title bar", Left + 8, Top + 10, bundledlook::TitleBar},
        {"window", Left + 4, Top + LoginHeight - 4, bundledlook::Window},
        {"server field", Left + LoginWidth - 24, Top + 28 + 16 + 2 + 11, bundledlook::Edit},
    };
    return samples;
}

bool windowShowsPixels(Display* display, unsigned long window, const std::vector<PixelSample>& samples, int tolerance,
                       std::string* seen)
{
    // The client may unmap, resize or close its window meanwhile: X then
    // refuses the image, and the window shows nothing this time.
    const XErrorTrap refusalsAreNotFatal(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width != BundledWindowWidth || attributes.height != BundledWindowHeight)
        return false;
    // Cleared after the window checks, so a window refused above leaves the caller's text as it
    // was.
    if (seen)
        seen->clear();
    bool all = true;
    for (const PixelSample& sample : samples) {
        XImage* image = XGetImage(display, window, sample.x, sample.y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const unsigned long wanted = rgbOf(sample.colour);
        // A mismatch does not end the loop, so the remaining samples still reach `seen`.
        for (int shift : {16, 8, 0})
            all = all && std::abs(int(pixel >> shift & 255) - int(wanted >> shift & 255)) <= tolerance;
        if (seen) {
            char text[64];
            std::snprintf(text, sizeof text, "%s=#%06lx ", sample.what, pixel & 0xffffff);
            *seen += text;
        }
    }
    return all;
}

} // namespace testsupport
