#pragma once

#include <cstdint>
#include <string_view>

#include "zaml/ZAMLNode.h"

// The style keys a widget reads itself: the base, image and text keys (the
// widget classes read their own). Each pass of a style application picks
// its keys by this number instead of comparing tags; a node's key is looked
// up once and kept with the node, as a style's keys are read by every widget
// of the style.
enum class UIStyleKey : uint16_t
{
    Unknown,
    Anchor, // "anchors." and an edge name

    // base keys
    BackgroundDrawOrder,
    BorderDrawOrder,
    IconDrawOrder,
    ImageDrawOrder,
    TextDrawOrder,
    Color,
    Shader,
    X,
    Y,
    Pos,
    Width,
    Height,
    SizeLimit,
    Rect,
    Size,
    FixedSize,
    MinSize,
    MaxSize,
    Icon,
    IconColor,
    IconOffsetX,
    IconOffsetY,
    IconOffset,
    IconWidth,
    IconHeight,
    IconSize,
    IconRect,
    IconClip,
    IconAlign,
    Background,
    BackgroundOffsetX,
    BackgroundOffsetY,
    BackgroundOffset,
    BackgroundWidth,
    BackgroundHeight,
    BackgroundSize,
    BackgroundRect,
    Opacity,
    Rotation,
    Enabled,
    Visible,
    Checked,
    Draggable,
    On,
    Focusable,
    AutoFocus,
    Phantom,
    Clipping,
    Border,
    BorderWidth,
    BorderWidthTop,
    BorderWidthRight,
    BorderWidthBottom,
    BorderWidthLeft,
    BorderColor,
    BorderColorTop,
    BorderColorRight,
    BorderColorBottom,
    BorderColorLeft,
    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    Margin,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    Padding,
    Layout,

    // image keys
    ImageSource,
    ImageOffsetX,
    ImageOffsetY,
    ImageOffset,
    ImageWidth,
    ImageHeight,
    ImageSize,
    ImageRect,
    ImageClip,
    ImageFixedRatio,
    ImageRepeated,
    ImageSmooth,
    ImageColor,
    ImageBorderTop,
    ImageBorderRight,
    ImageBorderBottom,
    ImageBorderLeft,
    ImageBorder,
    ImageAutoResize,
    ImageIndividualAnimation,

    // text keys
    Text,
    TextAlign,
    TextOffset,
    TextWrap,
    TextAutoResize,
    TextHorizontalAutoResize,
    TextVerticalAutoResize,
    TextOnlyUpperCase,
    Font,
    FontScale,
};

// The image keys and the text keys are each told by a range (UIStyleWalk
// skips a style's image or text pass when no key lies in its range), so each
// group is a run of the enumeration between its first and last key. The
// passes name their keys through imageKey and textKey, and the base pass its
// own through baseKey, so that a key handled by a pass its range does not
// reach fails to compile; the tag table checks the same of the tags.
constexpr UIStyleKey FirstImageStyleKey = UIStyleKey::ImageSource;
constexpr UIStyleKey LastImageStyleKey = UIStyleKey::ImageIndividualAnimation;
constexpr UIStyleKey FirstTextStyleKey = UIStyleKey::Text;
constexpr UIStyleKey LastTextStyleKey = UIStyleKey::FontScale;

constexpr bool isImageStyleKey(UIStyleKey key) { return key >= FirstImageStyleKey && key <= LastImageStyleKey; }
constexpr bool isTextStyleKey(UIStyleKey key) { return key >= FirstTextStyleKey && key <= LastTextStyleKey; }
constexpr bool isBaseStyleKey(UIStyleKey key) { return key != UIStyleKey::Unknown && !isImageStyleKey(key) && !isTextStyleKey(key); }

// A case label of a pass: evaluated as the code is compiled, and a key
// outside the pass's group stops the compilation there.
consteval UIStyleKey imageKey(UIStyleKey key)
{
    if (!isImageStyleKey(key))
        throw "not an image key: the image pass would never see it";
    return key;
}
consteval UIStyleKey textKey(UIStyleKey key)
{
    if (!isTextStyleKey(key))
        throw "not a text key: the text pass would never see it";
    return key;
}
consteval UIStyleKey baseKey(UIStyleKey key)
{
    if (!isBaseStyleKey(key))
        throw "not a base key: an image or text key belongs to its own pass";
    return key;
}

// The key of a tag, as a number for ZAMLNode::tagClass.
uint16_t classifyStyleKey(std::string_view tag);

inline UIStyleKey styleKey(const ZAMLNode& node) { return UIStyleKey(node.tagClass(&classifyStyleKey)); }
