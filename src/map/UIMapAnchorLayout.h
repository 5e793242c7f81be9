#pragma once

#include "stdext/Position.h"
#include "game/declarations.h"
#include "ui/UIAnchorLayout.h"

// The anchor layout of a minimap widget: besides ordinary anchors it holds
// anchors to map positions, so that widgets pinned to positions follow the
// minimap through its zoom and camera changes. Lua thread only.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;

    // Ties the widget's anchored edge to the hooked edge of the position's
    // tile rect; an anchor of the same edge is replaced in place. A null
    // widget is ignored.
    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
                           Fw::AnchorEdge hookedEdge);
};
