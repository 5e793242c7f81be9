/*
 * Shows a MapView inside a widget: records the view's layers, fits its picture into the widget and
 * turns the zoom into a number of tiles. For the overlay and light layers mustRecordMap tells
 * whether a recording is due; draw makes it and notes what it was made from, which later checks
 * compare with. updateMapRect and updateVisibleDimension depend on each other: each calls the
 * other, but under opposite values of m_keepAspectRatio, so the chain ends after one such call.
 */
#include "map/UIMap.h"

#include <algorithm>
#include <cmath>

#include "app/GraphicalApplication.h"
#include "core/Clock.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Painter.h"
#include "graphics/TextureManager.h"
#include "map/LightView.h"
#include "map/Map.h"
#include "zaml/ZAMLNode.h"

namespace {

float nanAsZero(float value) { return std::isnan(value) ? 0.0f : value; }

} // namespace

UIMap::UIMap() : m_mapView(std::make_shared<MapView>())
{
    // The zoom is the number of tile rows shown, so it starts from the view's own height.
    m_zoom = uint16_t(m_mapView->getVisibleDimension().height());
    setDraggable(true);
    g_map.addMapView(m_mapView);
}

// Undoes the constructor's addMapView, so that the map does not go on with a view whose widget is
// gone.
UIMap::~UIMap() { g_map.removeMapView(m_mapView); }

void UIMap::draw(DrawPoolType pool)
{
    MapView& view = *m_mapView;
    switch (pool) {
        case DrawPoolType::MAP: {
            view.forgetHighlightOutsideTheMap();
            if (g_drawPool.skipRecording(pool, view.isPictureUnchanged(g_clock.millis())))
                break;
            const MapDrawInfo& info = view.getDrawInfo();
            if (g_drawPool.preDraw(pool, [&view] { view.drawFloor(); }, [&view] { view.registerEvents(); }, info.rect,
                                   info.srcRect, Color::black))
                view.notePictureRecorded(g_drawPool.get(pool)->getNextChange());
            break;
        }
        case DrawPoolType::CREATURE_INFORMATION:
            recordOverlay(pool, [&view] { view.drawCreatureInformation(); });
            break;
        case DrawPoolType::LIGHT: {
            // Taken before the recording, as in recordOverlay: what changes meanwhile differs from
            // the noted sources and is recorded next time.
            const MapView::LightSources sources = view.lightSources();
            if (g_drawPool.preDraw(
                    pool,
                    [&view] {
                        view.drawLights();
                        if (LightView* light = view.getLightView())
                            light->draw(view.getDrawInfo().rect, view.getDrawInfo().srcRect);
                    },
                    nullptr, Rect(), Rect(), Color::alpha, true))
                view.noteLightRecorded(sources, g_drawPool.get(pool)->getNextChange());
            break;
        }
        case DrawPoolType::FOREGROUND_MAP:
            recordOverlay(pool, [this, &view] { view.drawText(m_scaledMapRect); });
            break;
        default:
            break;
    }
}

void UIMap::recordOverlay(DrawPoolType pool, const std::function<void()>& fill)
{
    MapView& view = *m_mapView;
    // Taken before: what changes during the recording is recorded again.
    const MapView::OverlaySources sources = view.overlaySources(m_scaledMapRect);
    if (g_drawPool.preDraw(pool, fill))
        view.noteOverlayRecorded(pool, sources, g_drawPool.get(pool)->getNextChange());
}

bool UIMap::mustRecordMap(DrawPoolType pool)
{
    switch (pool) {
        case DrawPoolType::CREATURE_INFORMATION:
        case DrawPoolType::FOREGROUND_MAP: {
            // A recording not yet taken is not replaced: nothing to do yet.
            if (g_drawPool.get(pool)->shouldRepaint() || g_drawPool.isHeldThisPass(pool))
                return false;
            // A change of what the layer shows is recorded at once, in the
            // pass whose map shows it too (a creature come into view shows
            // its name and bars from its first frame); one that only its
            // time brings (a walking creature's bar, a rising text) waits
            // for the layer's refresh delay.
            switch (m_mapView->overlayChange(pool, m_scaledMapRect, g_clock.millis())) {
                case MapView::OverlayChange::None:
                    return !g_drawPool.skipRecording(pool, true);
                case MapView::OverlayChange::Sources:
                    return !g_drawPool.skipRecording(pool, false);
                case MapView::OverlayChange::Time:
                    // The refresh delay is tested first; while it lasts, skipRecording is not
                    // asked.
                    return g_drawPool.canRepaint(pool) && !g_drawPool.skipRecording(pool, false);
            }
            return true;
        }
        case DrawPoolType::LIGHT:
            return !g_drawPool.skipRecording(pool, m_mapView->isLightUnchanged(g_clock.millis()));
        default:
            // The map's own layer comes here: draw makes the unchanged test for it instead.
            return true;
    }
}

void UIMap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // Drawn one pixel outside the map rect, so that the clearing fill below does not wipe the
    // frame.
    g_drawPool.addBoundingRect(m_mapRect.expanded(1), Color::black);
    // Replacing, not blending: the rectangle clears the user interface's
    // pixels there, and the map pools below show through.
    g_drawPool.setCompositionMode(Painter::CompositionMode_Replace, true);
    g_drawPool.addFilledRect(m_mapRect, Color::alpha);
}

void UIMap::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZAMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "draw-lights")
            m_mapView->setDrawLights(node->value<bool>());
    }
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

bool UIMap::onMousePress(const Point& mousePos, uint8_t button) { return UIWidget::onMousePress(mousePos, button); }

bool UIMap::onMouseRelease(const Point& mousePos, uint8_t button) { return UIWidget::onMouseRelease(mousePos, button); }

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position pos = m_mapView->getPosition(mousePos);
    // Off the map the last tile and its highlight stay, and the base class is not told of the
    // move.
    if (!pos.isValid())
        return false;
    if (pos != m_mapView->getMousePosition()) {
        m_mapView->clearHighlightTile();
        m_mapView->updateHighlightTile(pos);
        m_mapView->setMousePosition(pos);
    }
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}

bool UIMap::setZoom(int zoom)
{
    // Clamped as an int before the cast, so that a negative zoom becomes the lower bound rather
    // than a large 16-bit number. Unlike zoomIn and zoomOut this raises no onZoomChange.
    m_zoom = uint16_t(std::clamp<int>(zoom, m_maxZoomIn, m_maxZoomOut));
    updateVisibleDimension();
    return false;
}

bool UIMap::zoomIn()
{
    // Goes by two rows, or by one when two would pass the limit: with a limit of 3, 6 goes to 4,
    // then to 3, and the next call is refused without an event.
    const int step = m_zoom - 2 >= m_maxZoomIn ? 2 : 1;
    if (m_zoom - step < m_maxZoomIn)
        return false;
    const uint16_t old = m_zoom;
    m_zoom = uint16_t(m_zoom - step);
    updateVisibleDimension();
    callLuaField("onZoomChange", int(m_zoom), int(old));
    return true;
}

bool UIMap::zoomOut()
{
    const int step = m_zoom + 2 > m_maxZoomOut ? 1 : 2;
    if (m_zoom + step > m_maxZoomOut)
        return false;
    const uint16_t old = m_zoom;
    m_zoom = uint16_t(m_zoom + step);
    updateVisibleDimension();
    callLuaField("onZoomChange", int(m_zoom), int(old));
    return true;
}

void UIMap::setVisibleDimension(const Size& dimension)
{
    m_mapView->setVisibleDimension(dimension);
    m_aspectRatio = dimension.height() != 0 ? float(dimension.width()) / float(dimension.height()) : m_aspectRatio;
    if (m_keepAspectRatio)
        updateMapRect();
}

void UIMap::setLimitVisibleDimension(bool limit)
{
    m_mapView->setLimitVisibleDimension(limit);
    updateVisibleDimension();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    // The ratio is frozen at what the view shows now, since without the flag the view may have
    // followed the widget's shape.
    if (enable) {
        const Size& dimension = m_mapView->getVisibleDimension();
        if (dimension.height() != 0)
            m_aspectRatio = float(dimension.width()) / float(dimension.height());
    }
    updateMapRect();
}

void UIMap::setLimitVisibleRange(bool limit)
{
    m_limitVisibleRange = limit;
    updateVisibleDimension();
}

void UIMap::setDrawViewportEdge(bool enable)
{
    m_mapView->setDrawViewportEdge(enable);
    // Held by value, as the reset that follows wipes the view's own dimension.
    const Size old = m_mapView->getVisibleDimension();
    m_mapView->resetVisibleDimension();
    updateVisibleDimension();
    // A refused dimension would leave the view at 0 x 0 tiles over its old
    // geometry: it keeps the old one whole.
    if (m_mapView->getVisibleDimension() == Size(0, 0))
        m_mapView->restoreVisibleDimension(old);
}

bool UIMap::isDrawingLights() const
{
    const LightView* light = m_mapView->getLightView();
    // The setting alone is not enough: there must also be a light view, and it must report
    // darkness.
    return m_mapView->isDrawingLights() && light && light->isDark();
}

void UIMap::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    m_mapView->setShader(name, nanAsZero(fadeIn), nanAsZero(fadeOut));
}

void UIMap::setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(nanAsZero(intensity)); }

void UIMap::setShadowFloorIntensity(float intensity) { m_mapView->setShadowFloorIntensity(nanAsZero(intensity)); }

void UIMap::setCrosshairTexture(const std::string& path)
{
    m_mapView->setCrosshairTexture(path.empty() ? nullptr : g_textures.getTexture(path, true));
}

void UIMap::updateAttachedWidgets() { g_map.updateAttachedWidgets(m_mapView); }

void UIMap::updateMapRect()
{
    const Rect& rect = getRect();
    const int x1 = rect.left() + getPaddingLeft(), y1 = rect.top() + getPaddingTop();
    const int x2 = rect.right() - getPaddingRight(), y2 = rect.bottom() - getPaddingBottom();
    // One pixel is left free on each side for the frame drawSelf draws: from 0 to 101 the width is
    // 100 and the map covers 1 to 100.
    int w = x2 - x1 - 1, h = y2 - y1 - 1;
    if (m_keepAspectRatio) {
        const int vw = int(float(m_zoom) * m_aspectRatio);
        if (vw != 0 && m_zoom != 0) {
            // Whichever side is too long is cut. At zoom 10 and ratio 1.5, vw is 15: an area of
            // 400 by 200 wants a width of 300 and becomes 300 by 200, while one of 240 by 200
            // becomes 240 by 160. The test for 0 above guards both divisions.
            const int wanted = vw * h / m_zoom;
            if (w < wanted)
                h = m_zoom * w / vw;
            else
                w = wanted;
        }
    }
    const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    m_mapRect = Rect(cx - (w - 1) / 2, cy - (h - 1) / 2, w, h);
    const float s = g_app.getHUDScale();
    // The overlay layers are compared in this scaled rect; mustRecordMap and recordOverlay must
    // both use it, or unchanged layers could look changed.
    m_scaledMapRect = Rect(int(float(m_mapRect.left()) * s), int(float(m_mapRect.top()) * s), int(float(w) * s), int(float(h) * s));
    if (!m_keepAspectRatio)
        updateVisibleDimension();
}

void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // The view takes the shape of the map rect only when neither the range is limited nor the
    // ratio kept. An invalid rect falls back on the stored ratio, which also avoids dividing by a
    // height of 0.
    if (!m_limitVisibleRange && !m_keepAspectRatio && m_mapRect.isValid())
        ratio = float(m_mapRect.width()) / float(m_mapRect.height());
    int width = int(float(m_zoom) * ratio);
    // Both numbers are made odd, so that one tile lies at the exact centre: zoom 10 at ratio 2
    // gives 20 by 10 and so 21 by 11, while m_zoom stays 10.
    if (width % 2 == 0)
        ++width;
    int height = m_zoom;
    if (height % 2 == 0)
        ++height;
    m_mapView->setVisibleDimension(Size(width, height));
    if (m_keepAspectRatio)
        updateMapRect();
}
