/*
 * Scales series of integers to polylines over the widget's content rect and records them as
 * actions that own copies of their points. Setters that alter the shape mark it stale, and the
 * next foreground drawSelf runs updateGraph before it records anything of the graphs. While the
 * widget is hovered, updateGraphInfo places a marker, line and box for each visible graph, and
 * arrangeInfoBoxes then spreads the boxes. Rebuild and hover share stepOf and valueY, so a marker
 * lands on its line's point.
 */
#include "map/UIGraph.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>

#include "core/Logger.h"
#include "graphics/BitmapFont.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Painter.h"
#include "platform/PlatformWindow.h"
#include "stdext/cast.h"
#include "stdext/format.h"

namespace {

// Truncated toward zero; NaN gives 0 and values beyond the int range saturate.
int toInt(double value) { return stdext::saturating_cast<int>(value); }

// The lowest value of a graph, and the span to its highest (1 when flat).
struct Extent
{
    int lowest = 0;
    int highest = 0;
    double range = 1;
};

// The values must not be empty, as both iterators are dereferenced. The span is taken in 64 bits,
// because the highest less the lowest int does not fit an int.
Extent extentOf(const std::deque<int>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    Extent extent{ *low, *high, double(int64_t(*high) - *low) };
    // valueY divides by the range; with 1, a flat series such as 5, 5 gives 0 / 1 and lies along
    // the bottom.
    if (extent.range == 0)
        extent.range = 1;
    return extent;
}

// The step between two values along the content width.
float stepOf(const Rect& content, size_t count)
{
    // One value counts as two, so the divisor is never 0. At a width of 100, five values stand 100
    // / 4 = 25 apart.
    const float width = float(int64_t(content.right()) - content.left() + 1);
    return width / float(std::max<size_t>(count, 2) - 1);
}

float heightOf(const Rect& content) { return float(int64_t(content.bottom()) - content.top() + 1); }

double valueY(const Rect& content, const Extent& extent, int value)
{
    // Higher values get a smaller y. With top 10, height 100 and values from 0 to 10, the value 0
    // gives 110, 5 gives 60 and 10 gives 10.
    const double height = heightOf(content);
    return content.top() + height - double(int64_t(value) - extent.lowest) / extent.range * height;
}

bool overlap(const Rect& a, const Rect& b)
{
    return a.isValid() && b.isValid() && a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

// The top of an inner rect of that height centred vertically in box, by
// integer halves.
int centredTop(const Rect& box, int innerHeight) { return box.top() + ((box.bottom() - box.top()) / 2 - (innerHeight - 1) / 2); }

// A line strip replayed on the main thread from the points it was given.
void drawLineStrip(const std::vector<Point>& points, int width, const Color& color)
{
    // All such actions run on the main thread: one buffer serves them all,
    // growing only for a longer polyline than any before.
    thread_local std::vector<float> vertices;
    vertices.resize(points.size() * 2);
    for (size_t i = 0; i < points.size(); ++i) {
        vertices[i * 2] = float(points[i].x);
        vertices[i * 2 + 1] = float(points[i].y);
    }
    if (g_painter->getColor() != color)
        g_painter->setColor(color);
    g_painter->drawLine(vertices.data(), int(points.size()), width);
}

constexpr const char* AddValueHint = " Use:\n"
                                     "    if graph:getGraphsCount() == 0 then\n"
                                     "        graph:createGraph()\n"
                                     "        graph:setLineWidth(1, 1)\n"
                                     "        graph:setLineColor(1, \"#FF0000\")\n"
                                     "    end\n"
                                     "    graph:addValue(1,value)";

} // namespace

// Index 1 is slot 0. Callers must test the result for null, and must not keep it past createGraph
// or clear, which may move or destroy the graphs.
UIGraph::Graph* UIGraph::graphAt(uint64_t index, const char* operation, const char* hint)
{
    if (index >= 1 && index <= m_graphs.size())
        return &m_graphs[index - 1];
    g_logger.warning(stdext::format_string("[UIGraph::%s (%s)] Graph of index %" PRIu64 " out of bounds.%s", operation, m_id,
                                           index, hint));
    return nullptr;
}

uint64_t UIGraph::createGraph()
{
    m_graphs.emplace_back();
    return m_graphs.size();
}

void UIGraph::addValue(uint64_t index, int value, bool ignoreSmallValues)
{
    Graph* graph = graphAt(index, "addValue", AddValueHint);
    if (!graph)
        return;
    std::deque<int>& values = graph->values;
    if (ignoreSmallValues) {
        // Of a run of small values ten are dropped and the eleventh kept; the
        // run is counted once for all graphs.
        if (!values.empty() && values.back() <= 2 && value <= 2 && ++m_smallValueRun <= 10)
            return;
        // A value that is kept ends the run. After a stored 7, a 1 is stored at once, the next ten
        // values up to 2 are dropped, and another such value is stored.
        m_smallValueRun = 0;
    }
    values.push_back(value);
    // Compared as unsigned, a negative capacity never trims: such graphs are
    // kept to a fixed ceiling instead, so that they cannot grow without bound.
    const uint64_t capacity = m_capacity < 0 ? UntrimmedValueLimit : uint64_t(m_capacity);
    // The oldest values go first. It is a loop because setCapacity trims nothing itself: after a
    // cut from 100 to 50, the next stored value removes 51 at once.
    while (values.size() > capacity)
        values.pop_front();
    m_needsUpdate = true;
}

void UIGraph::setCapacity(int capacity)
{
    m_capacity = capacity;
    m_needsUpdate = true;
}

void UIGraph::setLineWidth(uint64_t index, int width)
{
    if (Graph* graph = graphAt(index, "setLineWidth")) {
        graph->lineWidth = width;
        m_needsUpdate = true;
    }
}

void UIGraph::setLineColor(uint64_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setLineColor"))
        graph->lineColor = color;
}

void UIGraph::setInfoText(uint64_t index, const std::string& text)
{
    if (Graph* graph = graphAt(index, "setInfoText"))
        graph->infoText = text;
}

void UIGraph::setInfoLineColor(uint64_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setInfoLineColor"))
        graph->infoLineColor = color;
}

void UIGraph::setTextBackground(uint64_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setTextBackground"))
        graph->textBackground = color;
}

void UIGraph::setGraphVisible(uint64_t index, bool visible)
{
    if (Graph* graph = graphAt(index, "setGraphVisible"))
        graph->visible = visible;
}

Rect UIGraph::contentRect() const
{
    return Rect(Point(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top),
                Point(m_rect.right() - m_padding.right, m_rect.bottom() - m_padding.bottom));
}

void UIGraph::updateGraph()
{
    // Returns with m_needsUpdate still set, so the rebuild is tried again once the widget has an
    // area.
    if (m_rect.left() > m_rect.right() || m_rect.top() > m_rect.bottom())
        return;
    const Rect content = contentRect();
    const Graph* lastWithValues = nullptr;
    for (Graph& graph : m_graphs) {
        if (graph.values.empty())
            continue;
        lastWithValues = &graph;
        graph.points.clear();
        graph.points.reserve(graph.values.size());
        const Extent extent = extentOf(graph.values);
        // Each graph fills the height by its own extent, so equal heights in two graphs need not
        // mean equal values. In a content rect from 10 to 109 both ways, the values 0, 5, 10
        // become (10, 110), (60, 60) and (110, 10).
        const float step = stepOf(content, graph.values.size());
        for (size_t i = 0; i < graph.values.size(); ++i)
            graph.points.emplace_back(toInt(double(float(i) * step + float(content.left()))),
                                      toInt(valueY(content, extent, graph.values[i])));
    }
    if (!m_graphs.empty()) {
        // The labels have two sources: lowest and highest come from the last graph that holds
        // values, the latest value from the first graph. Without any values all three show 0.
        if (lastWithValues) {
            const Extent extent = extentOf(lastWithValues->values);
            m_minLabel = std::to_string(extent.lowest);
            m_maxLabel = std::to_string(extent.highest);
        } else {
            m_minLabel = m_maxLabel = "0";
        }
        const Graph& first = m_graphs.front();
        m_lastLabel = first.values.empty() ? "0" : std::to_string(first.values.back());
    }
    m_needsUpdate = false;
}

bool UIGraph::updateGraphInfo(Graph& graph)
{
    if (graph.values.empty())
        return false;
    const Rect content = contentRect();
    const size_t count = graph.values.size();
    const float step = stepOf(content, count);
    const int mouseX = g_window.getMousePosition().x;
    // The half makes the truncation round to the nearest value: 60 pixels in at a step of 25 gives
    // 2.4 + 0.5, so index 2. A mouse over the paddings is clamped to the first or last value, and
    // 0 / 0 at a zero width counts as 0.
    const double at = std::trunc(double(int64_t(mouseX) - content.left()) / double(step) + 0.5);
    const int index = int(std::clamp(std::isnan(at) ? 0.0 : at, 0.0, double(count - 1)));
    if (index == graph.infoIndex)
        return false;
    graph.infoIndex = index;
    const int value = graph.values[size_t(index)];

    const double x = double(index) * double(step) + content.left();
    graph.infoLineStart = Point(toInt(x), content.top());
    graph.infoLineEnd = Point(toInt(x), content.bottom());
    graph.infoValueText = stdext::format_string("%s %d", graph.infoText, value);
    const double y = valueY(content, extentOf(graph.values), value);

    Size textSize(0, 0);
    if (m_font)
        m_font->computeGlyphPositions(graph.infoValueText, Fw::AlignTopLeft, &textSize);
    const int w = textSize.width(), h = textSize.height();

    // Without a font the text size stays 0. For a text of 60 by 14 the box is 84 by 22; measured
    // from its left edge, the 10-pixel legend square starts at 6 and the text at 20, leaving 4
    // pixels free on the right.
    Rect box(Point(0, toInt(y - (h + 8) * 0.5)), Size(w + 24, h + 8));
    const int middle = content.left() + (content.right() - content.left()) / 2;
    // The box opens toward the middle, 10 pixels from the line, so that it does not run off the
    // nearer side.
    if (x >= middle)
        box.moveRight(toInt(x - 10));
    else
        box.moveLeft(toInt(x + 10));

    graph.infoTextRect = Rect(Point(box.right() - 4 - w + 1, centredTop(box, h)), Size(w, h));
    const Rect& legend = graph.legendRect;
    graph.legendRect.moveTo(toInt(box.left() + ((box.bottom() - box.top()) - (legend.right() - legend.left())) * 0.5),
                            centredTop(box, legend.height()));
    graph.markerRect.moveTo(toInt(x - 3), toInt(y - 3));
    // (5 - 7) / 2 is -1, so the outer square shows as a one-pixel border around the marker drawn
    // over it.
    graph.markerOuterRect.moveTo(graph.markerRect.left() + (graph.markerRect.width() - graph.markerOuterRect.width()) / 2,
                                 graph.markerRect.top() + (graph.markerRect.height() - graph.markerOuterRect.height()) / 2);
    // Kept apart from infoRect, so that arrangeInfoBoxes starts from the unshifted place each
    // time, even for a graph whose index did not change.
    graph.savedInfoRect = box;
    return true;
}

void UIGraph::arrangeInfoBoxes()
{
    const Rect content = contentRect();
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        Graph& graph = m_graphs[i];
        Rect box = graph.savedInfoRect;
        // Earlier boxes stay and later ones give way, upward first, downward when the content's
        // top is in the way. With the top at 10 and a box placed at 12 to 33, one at 20 to 41 is
        // pushed up, held at 10 to 31, still overlaps, and ends at 35 to 56.
        for (size_t j = 0; j < i; ++j) {
            const Rect& placed = m_graphs[j].infoRect;
            if (!overlap(box, placed))
                continue;
            box.moveBottom(placed.top() - 2);
            if (box.top() < content.top())
                box.moveTop(content.top());
            if (overlap(box, placed)) {
                box.moveTop(placed.bottom() + 2);
                if (box.bottom() > content.bottom())
                    box.moveBottom(content.bottom());
            }
        }
        graph.infoRect = box;
        graph.infoTextRect.moveTop(centredTop(box, graph.infoTextRect.height()));
        graph.legendRect.moveTop(centredTop(box, graph.legendRect.height()));
    }
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);
    if (m_needsUpdate)
        updateGraph();

    if (!m_graphs.empty()) {
        const Rect content = contentRect();
        for (const Graph& graph : m_graphs)
            if (graph.visible)
                g_drawPool.addAction([points = graph.points, width = graph.lineWidth, color = graph.lineColor] {
                    drawLineStrip(points, width, color);
                });

        const bool showInfo = m_showInfo && isHovered();
        bool infoChanged = false;
        if (showInfo) {
            for (Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                // The call stands left of the ||, so it runs for each visible graph even after one
                // has reported a change.
                infoChanged = updateGraphInfo(graph) || infoChanged;
                g_drawPool.addAction([line = std::vector<Point>{ graph.infoLineStart, graph.infoLineEnd }, color = graph.infoLineColor] {
                    drawLineStrip(line, 1, color);
                });
            }
            if (infoChanged)
                arrangeInfoBoxes();
            // Markers and boxes go in separate passes, so that no graph's marker covers another's
            // box.
            for (const Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                g_drawPool.addFilledRect(graph.markerOuterRect, Color::white);
                g_drawPool.addFilledRect(graph.markerRect, graph.lineColor);
            }
            for (const Graph& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                g_drawPool.addFilledRect(graph.infoRect, graph.textBackground);
                g_drawPool.addFilledRect(graph.legendRect, graph.lineColor);
                if (m_font)
                    m_font->drawText(graph.infoValueText, graph.infoTextRect, Color::black, Fw::AlignLeftCenter);
            }
        }

        // The font's drawing cuts every glyph at the rect it is given, so the
        // title and the labels never reach out of the content rect.
        if (m_font) {
            if (!m_title.empty())
                m_font->drawText(m_title, content, Color::white, Fw::AlignTopCenter);
            if (m_showLabels) {
                m_font->drawText(m_lastLabel, content, Color::white, Fw::AlignTopRight);
                m_font->drawText(m_maxLabel, content, Color::white, Fw::AlignTopLeft);
                m_font->drawText(m_minLabel, content, Color::white, Fw::AlignBottomLeft);
            }
        }
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    m_needsUpdate = true;
}

void UIGraph::onLayoutUpdate()
{
    UIWidget::onLayoutUpdate();
    m_needsUpdate = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    // Showing the widget asks for a rebuild; hiding it drops a pending one, which the next showing
    // asks for again.
    m_needsUpdate = visible;
}
