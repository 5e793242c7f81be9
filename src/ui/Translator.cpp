/*
 * Turns words into enumeration values through one constant table per enumeration. Each function
 * passes its table and a fallback to lookup, which normalises the text and searches from the
 * front. Unknown words raise no error: they give the fallback, which callers have to check for.
 */
#include "ui/Translator.h"

#include <string>

#include "stdext/string.h"

namespace {

// Works on a copy, since the stdext helpers change their argument in place.
std::string normalised(std::string_view text)
{
    std::string word(text);
    stdext::tolower(word);
    stdext::trim(word);
    return word;
}

// Table names must be in lower case without outer spaces, or no text can match them.
template<typename T, size_t N>
T lookup(std::string_view text, const std::pair<std::string_view, T> (&table)[N], T otherwise)
{
    const std::string word = normalised(text);
    for (const auto& [name, value] : table)
        if (word == name)
            return value;
    return otherwise;
}

} // namespace

namespace Fw {

AlignmentFlag translateAlignment(std::string_view text)
{
    // A single side stands for the middle of that side: "left" gives AlignLeftCenter.
    static constexpr std::pair<std::string_view, AlignmentFlag> table[] = {
        { "topleft", AlignTopLeft },       { "topright", AlignTopRight }, { "bottomleft", AlignBottomLeft },
        { "bottomright", AlignBottomRight }, { "left", AlignLeftCenter }, { "right", AlignRightCenter },
        { "top", AlignTopCenter },         { "bottom", AlignBottomCenter }, { "center", AlignCenter },
    };
    return lookup(text, table, AlignNone);
}

AnchorEdge translateAnchorEdge(std::string_view text)
{
    // Only outer spaces are trimmed, so "vertical center" gives AnchorNone.
    static constexpr std::pair<std::string_view, AnchorEdge> table[] = {
        { "top", AnchorTop },   { "bottom", AnchorBottom }, { "left", AnchorLeft },
        { "right", AnchorRight }, { "verticalcenter", AnchorVerticalCenter }, { "horizontalcenter", AnchorHorizontalCenter },
    };
    return lookup(text, table, AnchorNone);
}

WidgetState translateState(std::string_view text)
{
    static constexpr std::pair<std::string_view, WidgetState> table[] = {
        { "active", ActiveState },     { "focus", FocusState },     { "hover", HoverState },
        { "pressed", PressedState },   { "disabled", DisabledState }, { "checked", CheckedState },
        { "on", OnState },             { "first", FirstState },     { "middle", MiddleState },
        { "last", LastState },         { "alternate", AlternateState }, { "dragging", DraggingState },
        { "hidden", HiddenState },     { "mobile", MobileState },
    };
    return lookup(text, table, InvalidState);
}

AutoFocusPolicy translateAutoFocusPolicy(std::string_view text)
{
    static constexpr std::pair<std::string_view, AutoFocusPolicy> table[] = {
        { "first", AutoFocusFirst },
        { "last", AutoFocusLast },
    };
    // "none" needs no entry, as it falls through to this value.
    return lookup(text, table, AutoFocusNone);
}

} // namespace Fw
