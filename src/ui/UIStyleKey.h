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

// The key of a tag, as a number for ZAMLNode::tagClass.
uint16_t classifyStyleKey(std::string_view tag);

inline UIStyleKey styleKey(const ZAMLNode& node) { return UIStyleKey(node.tagClass(&classifyStyleKey)); }
