/*
 * Positions widgets by tying their edges to edges of the parent or of siblings. The layout maps
 * each anchored widget to a group of anchors, and each change to that map calls update(). A pass
 * in internalUpdate first marks all groups as not updated, then has updateWidget place each one,
 * going first into hooked siblings that are still waiting. The updated flag keeps a widget from
 * being placed twice in a pass, and the placing flag stops cycles. Where scripts may run in
 * between, m_holdWhilePlacing makes the pass work on held copies.
 */
#include "ui/UIAnchorLayout.h"

#include <algorithm>

#include "core/Logger.h"
#include "stdext/format.h"
#include "ui/UIWidget.h"

namespace {

// The object itself, or a copy kept in holder while scripts may run before
// its last use.
template <class T>
const T& held(const T& object, T& holder, bool hold)
{
    // The returned reference may point into holder, so holder must live as long as the reference
    // is used.
    if (!hold)
        return object;
    holder = object;
    return holder;
}

} // namespace

// "parent", "next" and "prev" are reserved words. A sibling with one of them as its id cannot be
// hooked by that id.
UIAnchor::UIAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
    : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(hookedWidgetId),
      m_hook(hookedWidgetId == "parent" ? Hook::Parent
             : hookedWidgetId == "next" ? Hook::Next
             : hookedWidgetId == "prev" ? Hook::Prev
                                        : Hook::Sibling)
{
}

// Resolved anew on each call, so "next" and "prev" follow the present order of the children. The
// result may be null, and updateWidget then skips the anchor.
const UIWidgetPtr& UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    if (!parentWidget)
        return parentWidget;
    switch (m_hook) {
        case Hook::Parent: return parentWidget;
        case Hook::Next: return parentWidget->getChildAfter(widget);
        case Hook::Prev: return parentWidget->getChildBefore(widget);
        case Hook::Sibling: break;
    }
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    // Inside the parent the usable area is its padding rectangle, shifted by its virtual offset. A
    // sibling's rectangle is used as it is.
    const bool hookedIsParent = hookedWidget == parentWidget;
    const Rect rect = hookedIsParent ? parentWidget->getPaddingRect() : hookedWidget->getRect();
    const Point offset = hookedIsParent ? parentWidget->getVirtualOffset() : Point();
    switch (m_hookedEdge) {
        case Fw::AnchorTop: return rect.top() - offset.y;
        case Fw::AnchorBottom: return rect.bottom() - offset.y;
        case Fw::AnchorLeft: return rect.left() - offset.x;
        case Fw::AnchorRight: return rect.right() - offset.x;
        // Half the distance is added to the near edge: 10 and 20 give 15.
        case Fw::AnchorVerticalCenter: return rect.top() + (rect.bottom() - rect.top()) / 2 - offset.y;
        case Fw::AnchorHorizontalCenter: return rect.left() + (rect.right() - rect.left()) / 2 - offset.x;
        default: return 0;
    }
}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    // Anchors are added while widgets are made and seldom after: each change
    // writes a new list, so a pass holding the old one walks it unchanged.
    auto anchors = std::make_shared<std::vector<UIAnchorPtr>>(*m_anchors);
    const auto existing = std::find_if(anchors->begin(), anchors->end(), [&anchor](const UIAnchorPtr& a) {
        return a->getAnchoredEdge() == anchor->getAnchoredEdge();
    });
    // A group has at most one anchor for each anchored edge. A newer one takes the old one's place
    // in the list, which matters because updateWidget applies the anchors in list order.
    if (existing != anchors->end())
        *existing = anchor;
    else
        anchors->push_back(anchor);
    m_anchors = std::move(anchors);
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                               Fw::AnchorEdge hookedEdge)
{
    addAnchor(anchoredWidget, std::make_shared<UIAnchor>(anchoredEdge, hookedWidgetId, hookedEdge));
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor)
{
    if (!anchoredWidget || !anchor)
        return;
    // The lookup creates an empty entry for a widget's first anchor, which is filled at once so
    // that no null group stays in the map.
    UIAnchorGroupPtr& group = m_anchorsGroups[anchoredWidget];
    if (!group)
        group = std::make_shared<UIAnchorGroup>();
    group->addAnchor(anchor);
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    m_anchorsGroups.erase(anchoredWidget);
    update();
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    // Each centre anchor keeps the widget's size and sets one axis only.
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    // The first anchor on each axis moves the widget and the second stretches it. With hooked
    // edges at 0 and 99 and no margins, the left edge moves to 0 and then the right edge is pulled
    // to 99.
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

bool UIAnchorLayout::internalUpdate()
{
    // Placing a widget runs scripts only through a layout of its own (its
    // update call-out when its rect changes). Without one among the anchored
    // widgets nothing can change the map or the children during the pass, and
    // references into them stay good; otherwise the layout and every widget,
    // group, anchor list and the parent are held while they are in use.
    // Most layouts a tree is built with have no anchors yet: they have
    // nothing to walk.
    if (m_anchorsGroups.empty()) {
        m_holdWhilePlacing = false;
        return false;
    }
    bool scriptsMayRun = false;
    // All flags are cleared before any widget is placed: updateWidget reaches ahead to other
    // groups, and an old flag there would let it use last pass's position.
    for (auto& [widget, group] : m_anchorsGroups) {
        group->setUpdated(false);
        scriptsMayRun = scriptsMayRun || widget->getLayout();
    }
    m_holdWhilePlacing = scriptsMayRun;
    UILayoutPtr self;
    if (scriptsMayRun)
        self = holdSelf();
    bool changed = false;
    const auto placeAll = [&](const auto& groups) {
        // A group may already have been placed as another widget's hooked sibling.
        for (const auto& [widget, group] : groups)
            if (!group->isUpdated() && updateWidget(widget, group))
                changed = true;
    };
    if (scriptsMayRun) {
        // The copy owns its widgets and groups, so a script may add or remove anchors without
        // breaking this walk.
        placeAll(std::vector<std::pair<UIWidgetPtr, UIAnchorGroupPtr>>(m_anchorsGroups.begin(), m_anchorsGroups.end()));
    } else {
        [[maybe_unused]] const uint64_t calls = checked::enabled ? g_luaInterface.getProtectedCalls() : 0;
        placeAll(m_anchorsGroups);
        ZANTOR_CHECK(g_luaInterface.getProtectedCalls() == calls,
                     "an anchor pass without a layout among its widgets runs no script");
    }
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, const UIWidgetPtr& first)
{
    UIWidgetPtr parentHolder;
    const UIWidgetPtr& parentWidget = held(getParentWidget(), parentHolder, m_holdWhilePlacing);
    if (!parentWidget)
        return false;

    // The flag is still set only if the recursion has come back to this group. With A hooked to B
    // and B to A, placing A places B, which asks for A again; that call fails here, B uses A's
    // present rectangle, and A then finishes.
    if (anchorGroup->isPlacing()) {
        g_logger.error(stdext::format_string("child '%s' of parent widget '%s' is recursively anchored to itself, please fix this",
                                             widget->getId(), parentWidget->getId()));
        return false;
    }
    const UIWidgetPtr& origin = first ? first : widget;
    // Set until the end of the method. A return in between would leave it set and make later
    // passes report a cycle.
    anchorGroup->setPlacing(true);

    // Changes gather in this copy, so the widget gets one setRect call with the final rectangle.
    Rect r = widget->getRect();
    bool horizontallyMoved = false;
    bool verticallyMoved = false;

    // Text-flow widgets line up with the margins of the widget beside them.
    int topOffset = 0;
    int bottomOffset = 0;
    if (widget->isOnHtml()) {
        for (const UIAnchorPtr& anchor : anchorGroup->getAnchors()) {
            if (anchor->getAnchoredEdge() != Fw::AnchorLeft)
                continue;
            const UIWidgetPtr hooked = anchor->getHookedWidget(widget, parentWidget);
            if (!hooked)
                continue;
            // Beside the hooked widget's right edge its margins are taken off again: with a top
            // point of 100, an own margin of 2 and a hooked top margin of 5, the top becomes 100 +
            // 2 - 5 = 97. Hooked to its left edge, the two margins swap roles and signs.
            if (anchor->getHookedEdge() == Fw::AnchorLeft) {
                topOffset = hooked->getMarginBottom();
                bottomOffset = hooked->getMarginTop();
                break;
            }
            if (anchor->getHookedEdge() == Fw::AnchorRight) {
                topOffset = -hooked->getMarginTop();
                bottomOffset = -hooked->getMarginBottom();
                break;
            }
        }
    }

    // The anchors may be replaced while hooked siblings are placed: walk the
    // list as it is now.
    UIAnchorGroup::AnchorList anchorsHolder;
    const UIAnchorGroup::AnchorList& anchors = held(anchorGroup->getAnchorList(), anchorsHolder, m_holdWhilePlacing);
    for (const UIAnchorPtr& anchor : *anchors) {
        if (anchor->getHookedEdge() == Fw::AnchorNone)
            continue;
        // A pointer, because it may be redirected to the held copy below.
        const UIWidgetPtr* hooked = &anchor->getHookedWidget(widget, parentWidget);
        if (!*hooked)
            continue;
        UIWidgetPtr hookedHolder;
        if (*hooked != parentWidget) {
            const auto it = m_anchorsGroups.find(*hooked);
            // A sibling without a group, or one already placed in this pass, can be used as it is.
            if (it != m_anchorsGroups.end() && !it->second->isUpdated()) {
                // Placing the hooked sibling first may run scripts that change
                // the children or the map.
                UIAnchorGroupPtr groupHolder;
                hooked = &held(*hooked, hookedHolder, m_holdWhilePlacing);
                updateWidget(*hooked, held(it->second, groupHolder, m_holdWhilePlacing), origin);
            }
        }

        // Read only now, after the hooked sibling has moved to its new place.
        const int point = anchor->getHookedPoint(*hooked, parentWidget);
        switch (anchor->getAnchoredEdge()) {
            case Fw::AnchorHorizontalCenter: {
                // The width is kept and the margins shift the centre by their difference. Point
                // 100, width 40 and a left margin of 10 give left = 100 + 10 - 20 = 90 and right =
                // 130.
                const int w = r.right() - r.left();
                r.setLeft(point + widget->getMarginLeft() - widget->getMarginRight() - w / 2);
                r.setRight(r.left() + w);
                horizontallyMoved = true;
                break;
            }
            case Fw::AnchorLeft:
                // The first horizontal anchor moves the whole rectangle. A later one finds a side
                // already fixed and moves only its own edge, which changes the width.
                if (!horizontallyMoved) {
                    r.moveLeft(point + widget->getMarginLeft());
                    horizontallyMoved = true;
                } else
                    r.setLeft(point + widget->getMarginLeft());
                break;
            case Fw::AnchorRight:
                if (!horizontallyMoved) {
                    r.moveRight(point - widget->getMarginRight());
                    horizontallyMoved = true;
                } else
                    r.setRight(point - widget->getMarginRight());
                break;
            case Fw::AnchorVerticalCenter: {
                const int h = r.bottom() - r.top();
                r.setTop(point + widget->getMarginTop() - widget->getMarginBottom() - h / 2);
                r.setBottom(r.top() + h);
                verticallyMoved = true;
                break;
            }
            case Fw::AnchorTop:
                // The vertical axis has its own flag, so a left anchor does not make a following
                // top anchor stretch the widget.
                if (!verticallyMoved) {
                    r.moveTop(point + widget->getMarginTop() + topOffset);
                    verticallyMoved = true;
                } else
                    r.setTop(point + widget->getMarginTop() + topOffset);
                break;
            case Fw::AnchorBottom:
                if (!verticallyMoved) {
                    r.moveBottom(point - widget->getMarginBottom() - bottomOffset);
                    verticallyMoved = true;
                } else
                    r.setBottom(point - widget->getMarginBottom() - bottomOffset);
                break;
            default: break;
        }
    }

    // Both flags are settled before setRect, which may run scripts through the widget's own
    // layout.
    anchorGroup->setUpdated(true);
    anchorGroup->setPlacing(false);
    return widget->setRect(r);
}
