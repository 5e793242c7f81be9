/*
 * Reads the grid's style tags and places the parent's visible children in equal cells. A pass
 * settles the column count first, then the spacing, and from these derives each cell from a
 * running index that hidden children do not advance. Child rects are set at once, while a
 * fit-children height change is posted to run later in the dispatcher.
 */
#include "ui/UIGridLayout.h"

#include <cmath>

#include "ui/UIWidget.h"
#include "zaml/ZAMLNode.h"

void UIGridLayout::applyStyle(const ZAMLNodePtr& styleNode)
{
    // Setters run in node order, so a cell-width after a cell-size overrides only its width; each
    // one also asks for an update.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(node->value<int>());
        else if (tag == "num-columns")
            setNumColumns(node->value<int>());
        else if (tag == "num-lines")
            setNumLines(node->value<int>());
        else if (tag == "fit-children")
            setFitChildren(node->value<bool>());
        else if (tag == "auto-spacing")
            setAutoSpacing(node->value<bool>());
        else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

bool UIGridLayout::internalUpdate()
{
    // Placing a child with a layout of its own runs its callback.
    const UILayoutPtr self = holdSelf();
    const UIWidgetPtr parent = getParentWidget();
    if (!parent)
        return false;

    const Rect clip = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    // Rect changes below may reorder the parent's children: walk a copy.
    const UIWidgetList children = parent->getChildren();
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();

    int columns = m_numColumns;
    // With width 100, cells of 30 and spacing 5, (100 + 5) / 35 gives 3 columns. The counts are
    // written straight to the fields, since their setters would request another update from inside
    // this pass.
    if (m_flow && cellWidth > 0) {
        columns = (clip.width() + m_cellSpacing) / (cellWidth + m_cellSpacing);
        if (columns > 0) {
            m_numColumns = static_cast<uint8_t>(columns);
            m_numLines = static_cast<uint16_t>(std::ceil(static_cast<float>(children.size()) / static_cast<float>(columns)));
        } else
            columns = 1;
    }
    if (columns <= 0)
        columns = 1;

    int spacing = m_cellSpacing;
    // Spreads the leftover width over the gaps: width 100 with three cells of 20 gives 40 / 2 =
    // 20. A single column has no gap to divide by.
    if (m_autoSpacing && columns > 1)
        spacing = (clip.width() - columns * cellWidth) / (columns - 1);

    // Zero lines means no limit; 3 columns and 2 lines stop the pass after six visible children.
    const int limit = m_numLines != 0 ? int(m_numColumns) * int(m_numLines) : 0;
    int index = 0;
    int bottom = 0;
    bool changed = false;
    for (const UIWidgetPtr& child : children) {
        if (!child->isExplicitlyVisible())
            continue;
        const int line = index / columns;
        const int column = index % columns;
        const Point topLeft(clip.left() + column * (cellWidth + spacing), clip.top() + line * (cellHeight + spacing));
        bottom = line * (cellHeight + spacing) + cellHeight;

        Rect cell(topLeft, m_cellSize);
        cell.setCoords(cell.left() + child->getMarginLeft(), cell.top() + child->getMarginTop(),
                       cell.right() - child->getMarginRight(), cell.bottom() - child->getMarginBottom());
        changed |= child->setRect(cell.translated(-offset.x, -offset.y));

        ++index;
        if (m_numLines != 0 && index >= limit)
            break;
    }

    const int extent = bottom + parent->getPaddingTop() + parent->getPaddingBottom();
    if (m_fitChildren && extent != parent->getRect().height())
        postParentHeight(extent);
    return changed;
}
