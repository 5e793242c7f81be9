/*
 * Holds the grid's settings and declares the pass that reads them. Each setter stores its value
 * and then asks for an update, so callers need no further call. An added child goes through the
 * deferred path where the layout is under shared ownership, while a removed one asks for an update
 * directly. A flow pass also writes the column and line counts, so these fields are both input and
 * result.
 */
#pragma once

#include <cstdint>

#include "stdext/Size.h"
#include "ui/UILayout.h"

// Places the visible children in cells of one size, line by line; with flow
// the number of columns follows the parent's width.
class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const ZAMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& /*widget*/) override { updateAfterAddition(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    bool isUIGridLayout() const override { return true; }

    void setCellSize(const Size& size)
    {
        m_cellSize = size;
        update();
    }
    void setCellWidth(int width)
    {
        m_cellSize.setWidth(width);
        update();
    }
    void setCellHeight(int height)
    {
        m_cellSize.setHeight(height);
        update();
    }
    void setCellSpacing(int spacing)
    {
        m_cellSpacing = static_cast<uint8_t>(spacing);
        update();
    }
    void setNumColumns(int columns)
    {
        m_numColumns = static_cast<uint8_t>(columns);
        update();
    }
    void setNumLines(int lines)
    {
        m_numLines = static_cast<uint16_t>(lines);
        update();
    }
    void setAutoSpacing(bool autoSpacing)
    {
        m_autoSpacing = autoSpacing;
        update();
    }
    void setFitChildren(bool fitChildren)
    {
        m_fitChildren = fitChildren;
        update();
    }
    void setFlow(bool flow)
    {
        m_flow = flow;
        update();
    }

    const Size& getCellSize() const { return m_cellSize; }
    int getCellSpacing() const { return m_cellSpacing; }
    // After a flow pass that fits at least one column, this is the computed count and not the one
    // last set.
    int getNumColumns() const { return m_numColumns; }
    int getNumLines() const { return m_numLines; }
    bool isAutoSpacing() const { return m_autoSpacing; }
    bool isFitChildren() const { return m_fitChildren; }
    bool isFlow() const { return m_flow; }

protected:
    bool internalUpdate() override;

private:
    Size m_cellSize{ 16, 16 };
    uint8_t m_cellSpacing = 0;
    uint8_t m_numColumns = 1;
    // Zero leaves the lines unlimited; otherwise columns times lines caps how many children a pass
    // places.
    uint16_t m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
