#include "ui/UIWidget.h"

#include "graphics/DrawPoolManager.h"

void UIWidget::parseBaseStyle(const ZAMLNodePtr&) {}

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if (m_backgroundColor.aF() <= 0.0f)
        return;
    Rect drawRect = screenCoords;
    drawRect.translate(m_backgroundRect.topLeft());
    if (m_backgroundRect.isValid())
        drawRect.setSize(m_backgroundRect.size());
    g_drawPool.addFilledRect(drawRect, m_backgroundColor, m_backgroundPlacement.toDrawPlacement());
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    const int x1 = screenCoords.left();
    const int y1 = screenCoords.top();
    const int x2 = screenCoords.right();
    const int y2 = screenCoords.bottom();
    const DrawPlacement placement = m_borderPlacement.toDrawPlacement();
    auto side = [&](int index, int left, int top, int right, int bottom) {
        if (m_borderWidth[index] <= 0)
            return;
        Rect rect;
        rect.setCoords(left, top, right, bottom);
        g_drawPool.addFilledRect(rect, m_borderColor[index], placement);
    };
    side(0, x1, y1, x2, y1 + m_borderWidth[0] - 1);
    side(1, x2 - m_borderWidth[1] + 1, y1, x2, y2);
    side(2, x1, y2 - m_borderWidth[2] + 1, x2, y2);
    side(3, x1, y1, x1 + m_borderWidth[3] - 1, y2);
}

void UIWidget::drawIcon(const Rect&) {}
