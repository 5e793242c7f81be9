#pragma once

// What the bundled work directory's login window looks like once it is on
// the screen: the colours its styles give the window and a few pixels of
// the 1024 x 768 client window, each with the colour it shows. The client
// tests check the run command's picture with them, and the start-up
// benchmark stops its clock when the X server holds them all.
#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

// The colours of the bundled styles, as "#rrggbb".
namespace bundledlook {
constexpr const char* Background = "#0b1018";
constexpr const char* Window = "#1c2230";
constexpr const char* TitleBar = "#2c3650";
constexpr const char* Edit = "#0e121a";
constexpr const char* FocusedRow = "#3a5a9a";
constexpr const char* LabelText = "#e2e6ee";
} // namespace bundledlook

// The size the bundled init.lua gives the client window on the test display.
constexpr int BundledWindowWidth = 1024;
constexpr int BundledWindowHeight = 768;

struct PixelSample
{
    const char* what;
    int x, y;
    const char* colour;
};

// The login window (380 x 296) in the middle of the window: its title bar,
// an empty server field, the window's own colour, and the background
// around it.
const std::vector<PixelSample>& bundledLoginWindowPixels();

// Whether the window, at the bundled size, shows every sample within
// `tolerance` in each channel, read from the X server one pixel each (cheap
// enough to ask every few milliseconds). A window not viewable, of another
// size or gone shows nothing. `seen`, when given, gets each sample's colour.
bool windowShowsPixels(_XDisplay* display, unsigned long window, const std::vector<PixelSample>& samples,
                       int tolerance, std::string* seen = nullptr);

} // namespace testsupport
