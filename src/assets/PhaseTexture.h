#pragma once

#include <memory>
#include <vector>

#include "stdext/Point.h"
#include "stdext/Rect.h"

class Texture;

// Where one frame lies in its phase's atlas, in atlas pixels: the whole frame,
// the smallest rectangle holding its visible pixels, and that rectangle's
// offset inside the frame.
struct FramePlacement
{
    Rect opaqueRect;
    Rect frameRect;
    Point opaqueOffset;
};

// The atlas of one animation phase of a thing type (empty until built) and
// the placement of each of its frames.
struct PhaseTexture
{
    std::shared_ptr<Texture> texture;
    std::vector<FramePlacement> placements;
};
