#include "map/UIProgressRect.h"

#include <algorithm>
#include <cmath>

#include "graphics/DrawPoolManager.h"
#include "stdext/cast.h"
#include "zaml/ZAMLNode.h"

namespace {

// A product taken in double precision, truncated toward zero (saturating).
int truncated(double value) { return stdext::saturating_cast<int>(value); }

// How far p is past a break of the sweep, in whole percent and never negative.
int past(float p, double at) { return std::max(0, truncated(double(p) - at)); }

} // namespace

void UIProgressRect::setPercent(float percent)
{
    // NaN fails both comparisons, so it is caught first.
    if (std::isnan(percent))
        percent = 0.0f;
    percent = std::clamp(percent, 0.0f, 100.0f);
    if (percent == m_percent)
        return;
    m_percent = percent;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    const Rect rect = getPaddingRect();
    const int L = rect.left(), T = rect.top(), R = rect.right(), B = rect.bottom();
    const Point centre((L + R) / 2, (T + B) / 2);
    const int halfWidth = R - (R - L) / 2 - L;
    const float p = m_percent;
    const Color& cover = m_backgroundColor;

    // Up to five triangles from the centre cover what the hand has not swept
    // yet; their breaks lie at the corners, 12.5 % apart from the top centre.
    if (p < 12.5f)
        g_drawPool.addFilledTriangle(centre, Point(R + 1, T), Point(centre.x + truncated(double(halfWidth) * truncated(p) * 0.08), T), cover);
    if (p < 37.5f)
        g_drawPool.addFilledTriangle(centre, Point(R + 1, B + 1), Point(R + 1, T + truncated(past(p, 12.5) * double(B - T) * 0.04)),
                                     cover);
    if (p < 62.5f)
        g_drawPool.addFilledTriangle(centre, Point(L, B + 1), Point(R + 1 - truncated(past(p, 37.5) * double(R - L) * 0.04), B + 1),
                                     cover);
    if (p < 87.5f)
        g_drawPool.addFilledTriangle(centre, Point(L, T), Point(L, B + 1 - truncated(past(p, 62.5) * double(B - T) * 0.04)), cover);
    if (p < 100.0f)
        g_drawPool.addFilledTriangle(centre, Point(centre.x, T), Point(L + truncated(past(p, 87.5) * double((R - L) / 2) * 0.08), T),
                                     cover);

    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIProgressRect::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZAMLNodePtr& node : styleNode->children())
        if (node->tag() == "percent")
            setPercent(node->value<float>());
}
