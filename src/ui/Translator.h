#pragma once

#include <string_view>

#include "ui/declarations.h"

// The words styles use for the framework's enumerations. Each translation
// lower-cases and trims its text and accepts no other spelling.
namespace Fw {

AlignmentFlag translateAlignment(std::string_view text);
AnchorEdge translateAnchorEdge(std::string_view text);
// A state bit, or InvalidState for a word that names none.
WidgetState translateState(std::string_view text);
AutoFocusPolicy translateAutoFocusPolicy(std::string_view text);

} // namespace Fw
