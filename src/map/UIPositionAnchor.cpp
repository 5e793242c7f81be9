#include "map/UIPositionAnchor.h"

#include "map/UIMinimap.h"

const UIWidgetPtr& UIPositionAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) { return parentWidget; }

int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr&)
{
    // A minimap on its way out answers as an empty tile rect would: the
    // layout's pass must not fail halfway through its widgets.
    const auto* minimap = dynamic_cast<const UIMinimap*>(hookedWidget.get());
    if (!minimap || minimap->isDestroyed())
        return 0;
    const Rect r = minimap->getTileRect(m_hookedPosition);
    if (r.isEmpty())
        return 0;
    switch (m_hookedEdge) {
        case Fw::AnchorTop: return r.top();
        case Fw::AnchorBottom: return r.bottom();
        case Fw::AnchorLeft: return r.left();
        case Fw::AnchorRight: return r.right();
        case Fw::AnchorVerticalCenter: return r.verticalCenter();
        case Fw::AnchorHorizontalCenter: return r.horizontalCenter();
        default: return 0;
    }
}
