#pragma once

#include "stdext/Position.h"
#include "ui/UIAnchorLayout.h"

// An anchor whose hooked point is an edge or the centre of the place of a map
// position on the minimap that owns the layout, instead of an edge of another
// widget. Lua thread only, like the layout that holds it.
class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, {}, hookedEdge), m_hookedPosition(hookedPosition)
    {
    }

    // The widget the layout belongs to: the minimap.
    const UIWidgetPtr& getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) override;
    // The hooked edge of the position's tile rect on the minimap; 0 when that
    // rect is empty (another floor, an empty minimap), and 0 when the hooked
    // widget is no minimap or is being destroyed.
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};
