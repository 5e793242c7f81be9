/*
 * Wraps a map position in a UIPositionAnchor and hands it to the inherited addAnchor, so it joins
 * the ordinary anchors.
 */
#include "map/UIMapAnchorLayout.h"

#include "map/UIPositionAnchor.h"

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                                          const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    addAnchor(anchoredWidget, std::make_shared<UIPositionAnchor>(anchoredEdge, hookedPosition, hookedEdge));
}
