/*
 * Stacks a parent's visible children in one column, down from the top padding or up from the
 * bottom, in a single pass that also sums the height they need.
 */
#include "ui/UIVerticalLayout.h"

#include <algorithm>

#include "ui/UIWidget.h"
#include "zaml/ZAMLNode.h"

void UIVerticalLayout::applyStyle(const ZAMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    // If the tag is repeated the last one wins, and each one runs update() through setAlignBottom.
    for (const ZAMLNodePtr& node : styleNode->children())
        if (node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
}

bool UIVerticalLayout::internalUpdate()
{
    // Placing a child with a layout of its own runs its callback.
    const UILayoutPtr self = holdSelf();
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;

    // Rect changes below may reorder the parent's children: walk a copy.
    UIWidgetList children = parent->getChildren();
    // Placement then starts with the last child at the bottom, so list order still reads top to
    // bottom.
    if (m_alignBottom)
        std::reverse(children.begin(), children.end());

    const Rect padding = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    const int paddingWidth = padding.width();
    int y = m_alignBottom ? padding.bottom() : padding.top();
    int extent = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : children) {
        if (!child->isExplicitlyVisible())
            continue;
        int w = child->getRect().width();
        const int h = child->getRect().height();
        const int mT = child->getMarginTop();
        const int mR = child->getMarginRight();
        const int mB = child->getMarginBottom();
        const int mL = child->getMarginLeft();

        // With h 20, margins 3 above and 4 below and spacing 2, y goes 10, 13, 39 downwards, or
        // 100, 76, 71 upwards.
        y += m_alignBottom ? -(mB + h) : mT;
        int x;
        if (child->isFixedSize()) {
            if (child->getTextAlign() & Fw::AlignLeft)
                x = padding.left() + mL;
            else
                x = std::max(padding.left(), padding.left() + (paddingWidth - (mL + w + mR)) / 2);
        } else {
            w = paddingWidth - mL - mR;
            x = padding.left() + (paddingWidth - w) / 2;
        }
        // Subtracting the virtual offset shifts the children by the parent's scroll position.
        changed |= child->setRect(Rect(x - offset.x, y - offset.y, w, h));
        y += m_alignBottom ? -(mT + m_spacing) : h + mB + m_spacing;
        extent += mT + h + mB + m_spacing;
    }

    // The loop adds spacing after each child, so the last one's is taken off.
    extent = extent - m_spacing + parent->getPaddingTop() + parent->getPaddingBottom();
    if (m_fitChildren && extent != parent->getRect().height())
        postParentHeight(extent);
    return changed;
}
