#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/declarations.h"
#include "ui/UIWidget.h"

// Line graphs of integer series fed by the scripts, with a title, labels for
// the lowest, highest and latest value, and, while hovered, a marker line with
// an info box per graph for the value under the mouse. Graphs are numbered
// from 1 in every operation. The polylines and labels are rebuilt only when
// something they show changed, the hover geometry only when the hovered index
// changes.
//
// Lua thread only, like every widget; drawSelf runs in the user-interface
// recording while that thread waits, and the line actions it records hold
// copies of what they draw, so the main thread's replay touches no widget.
class UIGraph : public UIWidget
{
public:
    // A negative capacity keeps graphs untrimmed, but never beyond this many
    // values each.
    static constexpr size_t UntrimmedValueLimit = 100000;

    struct Graph
    {
        std::vector<Point> points;
        std::deque<int> values;
        Point infoLineStart;
        Point infoLineEnd;
        Rect savedInfoRect;
        Rect infoTextRect;
        Rect infoRect;
        Rect legendRect{ 0, 0, 10, 10 };
        Rect markerRect{ 0, 0, 5, 5 };
        Rect markerOuterRect{ 0, 0, 7, 7 };
        std::string infoValueText;
        std::string infoText = "Value: ";
        Color infoLineColor = Color::white;
        Color textBackground{ 0, 0, 0, 100 };
        Color lineColor = Color::white;
        int lineWidth = 1;
        int infoIndex = -1;
        bool visible = true;
    };

    void drawSelf(DrawPoolType drawPane) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    void onVisibilityChange(bool visible) override;

    // The new graph's index, which is the new number of graphs.
    uint64_t createGraph();
    uint64_t getGraphsCount() const { return m_graphs.size(); }
    void clear() { m_graphs.clear(); }

    void addValue(uint64_t index, int value, bool ignoreSmallValues);
    void setCapacity(int capacity);
    void setTitle(const std::string& title) { m_title = title; }
    void setShowLabels(bool show) { m_showLabels = show; }
    void setShowInfo(bool show) { m_showInfo = show; }
    void setLineWidth(uint64_t index, int width);
    void setLineColor(uint64_t index, const Color& color);
    void setInfoText(uint64_t index, const std::string& text);
    void setInfoLineColor(uint64_t index, const Color& color);
    void setTextBackground(uint64_t index, const Color& color);
    void setGraphVisible(uint64_t index, bool visible);

    // Rebuilds the polylines and labels (drawSelf runs it while needed).
    void updateGraph();

    const std::vector<Graph>& getGraphs() const { return m_graphs; }
    const std::string& getMinLabel() const { return m_minLabel; }
    const std::string& getMaxLabel() const { return m_maxLabel; }
    const std::string& getLastLabel() const { return m_lastLabel; }
    const std::string& getTitle() const { return m_title; }
    int64_t getCapacity() const { return m_capacity; }
    bool needsUpdate() const { return m_needsUpdate; }

private:
    // The graph of a valid index (1 .. count), or null after logging the
    // operation's warning.
    Graph* graphAt(uint64_t index, const char* operation, const char* hint = "");
    // The widget rect less its paddings.
    Rect contentRect() const;
    // The hover marker, line and info box of the value under the mouse; true
    // when the hovered index changed.
    bool updateGraphInfo(Graph& graph);
    // Moves the info boxes vertically so that no two overlap.
    void arrangeInfoBoxes();

    std::string m_minLabel;
    std::string m_maxLabel;
    std::string m_lastLabel;
    std::string m_title;
    bool m_showLabels = true;
    bool m_showInfo = true;
    bool m_needsUpdate = false;
    int64_t m_capacity = 100;
    uint64_t m_smallValueRun = 0;
    std::vector<Graph> m_graphs;
};
