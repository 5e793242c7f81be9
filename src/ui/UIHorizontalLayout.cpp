/*
 * Lays the visible children out in a row by moving an x cursor through the parent's padding rect.
 * Widths are kept; heights are stretched unless the child has a fixed size. The same walk sums the
 * widths, margins and spacing, from which a fit-children width is posted for later.
 */
#include "ui/UIHorizontalLayout.h"

#include <algorithm>

#include "ui/UIWidget.h"
#include "zaml/ZAMLNode.h"

void UIHorizontalLayout::applyStyle(const ZAMLNodePtr& styleNode)
{
    // The base reads spacing and fit-children, which would be lost without this call.
    UIBoxLayout::applyStyle(styleNode);
    for (const ZAMLNodePtr& node : styleNode->children())
        if (node->tag() == "align-right")
            setAlignRight(node->value<bool>());
}

bool UIHorizontalLayout::internalUpdate()
{
    // Placing a child with a layout of its own runs its callback.
    const UILayoutPtr self = holdSelf();
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;

    // Rect changes below may reorder the parent's children: walk a copy.
    UIWidgetList children = parent->getChildren();
    // The cursor starts at the right edge, so the last child must go first: A, B, C are placed as
    // C, B, A and still read A, B, C from left to right.
    if (m_alignRight)
        std::reverse(children.begin(), children.end());

    const Rect padding = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    const int paddingHeight = padding.height();
    int x = m_alignRight ? padding.right() : padding.left();
    int extent = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : children) {
        if (!child->isExplicitlyVisible())
            continue;
        const int w = child->getRect().width();
        int h = child->getRect().height();
        const int mT = child->getMarginTop();
        const int mR = child->getMarginRight();
        const int mB = child->getMarginBottom();
        const int mL = child->getMarginLeft();

        x += m_alignRight ? -(mR + w) : mL;
        int y;
        if (child->isFixedSize()) {
            const int align = child->getTextAlign();
            if (align & Fw::AlignTop)
                y = padding.top() + mT;
            else if (align & Fw::AlignBottom)
                y = std::max(padding.top(), padding.bottom() - mB - h);
            else
                y = std::max(padding.top(), padding.top() + (paddingHeight - (mT + h + mB)) / 2);
        } else {
            h = paddingHeight - mT - mB;
            y = padding.top() + (paddingHeight - h) / 2;
        }
        changed |= child->setRect(Rect(x - offset.x, y - offset.y, w, h));
        x += m_alignRight ? -(mL + m_spacing) : w + mR + m_spacing;
        extent += mL + w + mR + m_spacing;
    }

    // The loop adds spacing after each child, so the last one is taken off: two children 20 wide
    // with spacing 5 sum to 50 and need 45, plus padding.
    extent = extent - m_spacing + parent->getPaddingLeft() + parent->getPaddingRight();
    if (m_fitChildren && extent != parent->getRect().width())
        postParentWidth(extent);
    return changed;
}
