#pragma once

#include <cstdint>

// Reads the RGBA pixels of a rectangle of the window's surface (GL's
// coordinates: rows from the bottom) into `pixels`, rows of `width` pixels.
// GL leaves what lies outside the surface undefined, and the software
// renderer reads past its buffer when the surface has shrunk since the
// driver last looked (the window resized, or its display gone): the read is
// cut to the surface as the driver holds it now, and bytes outside it stay as
// the caller left them.
void readWindowPixels(int x, int y, int width, int height, uint8_t* pixels);
