#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ui/UILayout.h"

// One tied edge: the anchored widget's edge follows an edge of its parent or
// of a sibling.
struct UIAnchor
{
    Fw::AnchorEdge anchoredEdge = Fw::AnchorNone;
    Fw::AnchorEdge hookedEdge = Fw::AnchorNone;
    std::string hookedWidgetId;
};

// The default layout: each child is placed by the anchors tying its edges to
// its parent's or its siblings' edges.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const { return m_anchors.contains(anchoredWidget.get()); }
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);

    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() const override { return true; }

protected:
    // The anchors of each anchored widget, keyed by its address.
    absl::flat_hash_map<const UIWidget*, std::vector<UIAnchor>> m_anchors;
};
