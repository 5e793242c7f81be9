#include "map/UIMinimap.h"

#include <limits>

#include "assets/GameConfig.h"
#include "graphics/DrawPoolManager.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/MinimapGeometry.h"
#include "map/UIMapAnchorLayout.h"
#include "map/UIPositionAnchor.h"
#include "stdext/cast.h"
#include "zaml/ZAMLNode.h"

float UIMinimap::scaleOf(int8_t zoom)
{
    // Unsigned shifts: zoom 31 and -31 give 2^31 and 2^-31, not a sign flip.
    if (zoom > 0)
        return float(uint32_t(1) << (zoom % 32));
    if (zoom < 0)
        return 1.0f / float(uint32_t(1) << ((-int(zoom)) % 32));
    return 1.0f;
}

bool UIMinimap::setZoom(int8_t zoom)
{
    if (zoom == m_zoom)
        return true;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    const int8_t oldZoom = m_zoom;
    m_zoom = zoom;
    m_scale = scaleOf(zoom);
    if (m_layout)
        m_layout->update();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::setCameraPosition(const Position& position)
{
    if (position == m_cameraPosition || Map::refusesCameraPosition("UIMinimap::setCameraPosition", position))
        return;
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    if (m_layout)
        m_layout->update();
    onCameraPositionChange(position, oldPosition);
}

namespace {

// The floor one step away, when it lies within 0 .. max-z: a camera on no
// floor of the map (a new minimap's is on 255) has no floor beside it.
bool floorBeside(uint8_t floor, int step, uint8_t& result)
{
    const int next = int(floor) + step;
    if (int(floor) > int(g_gameConfig.getMapMaxZ()) || next < 0 || next > int(g_gameConfig.getMapMaxZ()))
        return false;
    result = uint8_t(next);
    return true;
}

} // namespace

bool UIMinimap::floorUp()
{
    uint8_t floor = 0;
    if (!floorBeside(m_cameraPosition.z, -1, floor))
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, floor));
    return true;
}

bool UIMinimap::floorDown()
{
    uint8_t floor = 0;
    if (!floorBeside(m_cameraPosition.z, 1, floor))
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, floor));
    return true;
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Position UIMinimap::getTilePosition(const Point& point) const
{
    const Rect rect = getPaddingRect();
    if (rect.isEmpty())
        return Position();
    using minimapmath::truncate;
    const MinimapGeometry geometry(rect, m_scale);
    const float inverse = 1.0f / m_scale;
    // Sums in 64 bits, each conversion saturating: the scale may be as small
    // as the limits allow.
    const int64_t column = truncate(float(int64_t(point.x) + geometry.offX - rect.left()) * inverse);
    const int64_t row = truncate(float(int64_t(point.y) + geometry.offY - rect.top()) * inverse);
    const int64_t x = column + m_cameraPosition.x - (geometry.columns - 1) / 2;
    const int64_t y = row + m_cameraPosition.y - (geometry.rows - 1) / 2;
    return Position(stdext::saturating_cast<int32_t>(x), stdext::saturating_cast<int32_t>(y), m_cameraPosition.z);
}

Rect UIMinimap::getTileRect(const Position& position) const
{
    const Rect rect = getPaddingRect();
    if (rect.isEmpty() || position.z != m_cameraPosition.z)
        return Rect();
    const Point centre = getTilePoint(position);
    const int64_t side = int64_t(minimapmath::truncate(float(g_gameConfig.getSpriteSize()) * m_scale)) - 1;
    const int64_t left = int64_t(centre.x) - side / 2;
    const int64_t top = int64_t(centre.y) - side / 2;
    const auto clamp = [](int64_t v) { return stdext::saturating_cast<int32_t>(v); };
    return Rect(Point(clamp(left), clamp(top)), Point(clamp(left + side), clamp(top + side)));
}

void UIMinimap::anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
                               Fw::AnchorEdge hookedEdge)
{
    if (!m_layout || !anchoredWidget)
        return;
    if (auto* own = dynamic_cast<UIMapAnchorLayout*>(m_layout.get())) {
        own->addPositionAnchor(anchoredWidget, anchoredEdge, hookedPosition, hookedEdge);
        return;
    }
    // A child added before the first draw gave the minimap the default
    // anchor layout instead of its own: that one takes position anchors as
    // well, so a widget pinned then is not silently left where it was.
    if (m_layout->isUIAnchorLayout())
        static_cast<UIAnchorLayout&>(*m_layout).addAnchor(anchoredWidget,
                                                          std::make_shared<UIPositionAnchor>(anchoredEdge, hookedPosition, hookedEdge));
}

void UIMinimap::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    anchorPosition(anchoredWidget, Fw::AnchorLeft, hookedPosition, Fw::AnchorLeft);
    anchorPosition(anchoredWidget, Fw::AnchorRight, hookedPosition, Fw::AnchorRight);
    anchorPosition(anchoredWidget, Fw::AnchorTop, hookedPosition, Fw::AnchorTop);
    anchorPosition(anchoredWidget, Fw::AnchorBottom, hookedPosition, Fw::AnchorBottom);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    anchorPosition(anchoredWidget, Fw::AnchorHorizontalCenter, hookedPosition, Fw::AnchorHorizontalCenter);
    anchorPosition(anchoredWidget, Fw::AnchorVerticalCenter, hookedPosition, Fw::AnchorVerticalCenter);
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // Made here rather than through setLayout: nothing is anchored to a new
    // layout yet, so there is nothing to lay out and no script to call from
    // the recording.
    if (!m_layout)
        m_layout = std::make_shared<UIMapAnchorLayout>(self());
    g_minimap.draw(getPaddingRect(), m_cameraPosition, m_scale, m_color);
}

void UIMinimap::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // In the node's order: a "zoom" is checked against the limits known so far.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "zoom")
            setZoom(int8_t(node->value<int>()));
        else if (tag == "max-zoom")
            m_maxZoom = int8_t(node->value<int>());
        else if (tag == "min-zoom")
            m_minZoom = int8_t(node->value<int>());
    }
}

void UIMinimap::onZoomChange(int zoom, int oldZoom) { callLuaField("onZoomChange", zoom, oldZoom); }

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}
