#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ui/UILayout.h"

class UIAnchor;
class UIAnchorGroup;
using UIAnchorPtr = std::shared_ptr<UIAnchor>;
using UIAnchorGroupPtr = std::shared_ptr<UIAnchorGroup>;

// One tied edge: the anchored widget's edge follows an edge of its parent or
// of a sibling ("parent", "next", "prev" or the sibling's id).
class UIAnchor : public std::enable_shared_from_this<UIAnchor>
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    virtual ~UIAnchor() = default;

    // A reference into the parent's children (or parentWidget itself, or a
    // null pointer): copy it to keep the widget while scripts may run. Both
    // look-ups (overrides too) must not run scripts themselves: the layout
    // keeps references across them.
    virtual const UIWidgetPtr& getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget);
    virtual int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget);

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

protected:
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;

private:
    // What the id names, read once: anchors are looked up on every pass.
    enum class Hook : uint8_t { Parent, Next, Prev, Sibling };
    Hook m_hook;
};

// The anchors of one widget, in the order they were added; the updated flag
// records that the widget was placed in the current pass.
class UIAnchorGroup : public std::enable_shared_from_this<UIAnchorGroup>
{
public:
    using AnchorList = std::shared_ptr<const std::vector<UIAnchorPtr>>;

    // Replaces the anchor of the same anchored edge in its place, or appends.
    void addAnchor(const UIAnchorPtr& anchor);
    const std::vector<UIAnchorPtr>& getAnchors() const { return *m_anchors; }
    // The list as it stands: a change made later (by a script while the
    // widgets are placed) gives the group a new list and leaves this one be,
    // so holding it costs one reference instead of a copy of every anchor.
    const AnchorList& getAnchorList() const { return m_anchors; }
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }
    // Set while the widget is being placed on the current chain of hooked
    // siblings, to catch cycles.
    bool isPlacing() const { return m_placing; }
    void setPlacing(bool placing) { m_placing = placing; }

private:
    AnchorList m_anchors = std::make_shared<const std::vector<UIAnchorPtr>>();
    bool m_updated = true;
    bool m_placing = false;
};

// The default layout: each child is placed by the anchors tying its edges to
// its parent's or its siblings' edges; hooked siblings are placed first.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    // Adds a prepared anchor (the game layer's own kinds included).
    void addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const { return m_anchorsGroups.contains(anchoredWidget); }
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);

    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() const override { return true; }

protected:
    bool internalUpdate() override;
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, const UIWidgetPtr& first = nullptr);

private:
    absl::flat_hash_map<UIWidgetPtr, UIAnchorGroupPtr> m_anchorsGroups;
    // Whether the current pass holds what it places (scripts may run in it).
    bool m_holdWhilePlacing = true;
};
