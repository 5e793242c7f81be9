// The geometry of a map view: how many tiles it shows and draws, how large
// a tile is in the frame buffer, which part of the frame buffer the widget
// shows, and which map position lies under a point.

#include <algorithm>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "core/Logger.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "platform/PlatformWindow.h"
#include "runtime/EventDispatcher.h"

// Checks the requested size before updateGeometry applies it. Both sides must be odd so that the
// camera's tile has equally many on either side, as 7 and 7 in a width of 15. Refused sizes leave
// the view as it was.
void MapView::setVisibleDimension(const Size& dimension)
{
    if (dimension == m_visibleDimension)
        return;
    if (dimension.width() % 2 != 1 || dimension.height() % 2 != 1) {
        g_logger.logFunc(Fw::LogError, "visible dimension must be odd", "MapView::setVisibleDimension");
        return;
    }
    if (dimension.width() < 3 || dimension.height() < 3) {
        g_logger.logFunc(Fw::LogError, "reach max zoom in", "MapView::setVisibleDimension");
        return;
    }
    bool drawingEdge = m_drawViewportEdge;
    const AwareRange& range = g_map.getAwareRange();
    // Beyond twice the aware range the view would reach past the tiles around the camera: with a
    // left range of 8, a width of 15 fits and 17 does not. Such a size is refused when dimensions
    // are limited, and otherwise turns edge drawing on.
    if (dimension.width() > 2 * range.left || dimension.height() > 2 * range.top) {
        if (m_limitVisibleDimension)
            return;
        drawingEdge = true;
    }
    m_drawingViewportEdge = drawingEdge;
    updateGeometry(dimension);
}

void MapView::updateGeometry(const Size& dimension)
{
    float scale = m_antiAliasingMode == 2 ? 2.0f : 1.0f;
    // Halves the tile size for as long as the longer side, halved along with it, exceeds 100. A
    // side of 150 gives a factor of 0.5; 250 goes to 125 and then 62, giving 0.25.
    for (int larger = std::max(dimension.width(), dimension.height()); larger > 100; larger /= 2)
        scale *= 0.5f;

    const uint16_t tileSize = uint16_t(float(g_gameConfig.getSpriteSize()) * scale);
    // Three spare tiles per axis surround the visible part, so 15 by 11 visible tiles are drawn as
    // 18 by 14. At 32 pixels a tile that needs a buffer of 576 by 448.
    const Size drawDimension = dimension + Size(3, 3);
    const Size bufferSize(int(float(drawDimension.width()) * float(tileSize)), int(float(drawDimension.height()) * float(tileSize)));
    // A tile below one pixel (a side of thousands of tiles) would draw
    // nothing and divide by zero: as far out as the view can zoom.
    const float exactTileSize = float(g_gameConfig.getSpriteSize()) * scale;
    const int maxTexture = g_graphics.getMaxTextureSize();
    // Tested before any member is written, so a refused size leaves the previous geometry intact
    // and consistent. A maximum texture size of 0 switches the texture test off.
    if (exactTileSize < 1.0f || (maxTexture > 0 && (bufferSize.width() > maxTexture || bufferSize.height() > maxTexture))) {
        g_logger.logFunc(Fw::LogError, "reached max zoom out", "MapView::updateGeometry");
        return;
    }

    m_drawInfo.scaleFactor = scale;
    m_multithreaded = std::max(dimension.width(), dimension.height()) > 115;
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::MAP))
        pool->setGroupByState(m_multithreaded);
    m_visibleDimension = dimension;
    m_drawDimension = drawDimension;
    m_tileSize = tileSize;
    // The column and row of the camera's tile in the drawn area: 18 by 14 gives (8, 6).
    // transformPositionTo2D, collectVisibleTiles and getPosition all count from it.
    m_virtualCenterOffset = Point(int(float(drawDimension.width()) * 0.5f - 1), int(float(drawDimension.height()) * 0.5f - 1));
    m_rectDimension = Rect(Point(0, 0), bufferSize);
    m_frameBufferSize = bufferSize;
    if (const DrawPool* lightPool = g_drawPool.get(DrawPoolType::LIGHT); lightPool && lightPool->isEnabled())
        resizeLightView();

    // The map pool's frame buffer takes the new size on the main thread.
    g_mainDispatcher.addEvent([bufferSize] {
        // The pool is looked up and tested when the event runs, and the size is captured by value,
        // so the event relies on nothing local to this call.
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::MAP); pool && pool->hasFrameBuffer() && g_graphics.isLoaded())
            pool->resize(bufferSize);
    });

    const AwareRange& range = g_map.getAwareRange();
    // For 18 by 14 drawn tiles and a large enough aware range this gives 8 left and 6 top. With
    // one more to the right and below, 8 + 1 + 9 and 6 + 1 + 7 add up to the drawn size.
    const uint8_t left = uint8_t(std::min(drawDimension.width() / 2 - 1, int(range.left)));
    const uint8_t top = uint8_t(std::min(drawDimension.height() / 2 - 1, int(range.top)));
    m_drawInfo.awareRange = AwareRange{ left, top, uint8_t(left + 1), uint8_t(top + 1) };

    const uint8_t right = uint8_t(left + 1);
    for (size_t direction = 0; direction < m_viewportByDirection.size(); ++direction) {
        AwareRange& viewport = m_viewportByDirection[direction];
        // Viewports are symmetric and grow along the direction of movement. With left 8 and top 6,
        // north and south get 9 by 7, east and west 10 by 6, diagonals 10 by 7, and
        // InvalidDirection 8 by 6.
        viewport = AwareRange{ right, top, right, top };
        if (direction == Zan::North || direction == Zan::South) {
            viewport.top = viewport.bottom = uint8_t(top + 1);
        } else if (direction == Zan::East || direction == Zan::West) {
            viewport.left = viewport.right = uint8_t(right + 1);
        } else if (direction != Zan::InvalidDirection) {
            viewport.left = viewport.right = uint8_t(right + 1);
            viewport.top = viewport.bottom = uint8_t(top + 1);
        } else {
            viewport.left = viewport.right = left;
        }
    }
    m_viewport = m_viewportByDirection[Zan::InvalidDirection];
    m_mustUpdateVisibleTiles = true;
    m_mustRefreshRect = true;
}

Rect MapView::calcFramebufferSource(const Size& targetSize) const
{
    // Skips the spare tiles before the visible part: (18 - 15 - 1) / 2 is one tile, which puts the
    // camera's column 8 in the middle of visible columns 1 to 15.
    Point offset(int((float(m_drawDimension.width() - m_visibleDimension.width() - 1)) * 0.5f) * m_tileSize,
                 int((float(m_drawDimension.height() - m_visibleDimension.height() - 1)) * 0.5f) * m_tileSize);
    if (isFollowingCreature())
        offset += followedWalkOffset();
    else if (m_moveOffset != Point(0, 0))
        offset += Point(int(float(m_moveOffset.x) * m_drawInfo.scaleFactor), int(float(m_moveOffset.y) * m_drawInfo.scaleFactor));

    const Size visible(m_visibleDimension.width() * m_tileSize, m_visibleDimension.height() * m_tileSize);
    int width = visible.width(), height = visible.height();
    // Crops the visible area to the target's proportions, centred. From 480 by 352 pixels, a 400
    // by 400 target takes 352 by 352, and a 1000 by 500 target takes 480 by 240. An empty target
    // would divide by zero, so it gets the whole area.
    if (targetSize.width() != 0 && targetSize.height() != 0) {
        width = visible.height() * targetSize.width() / targetSize.height();
        if (visible.width() < width) {
            width = visible.width();
            height = targetSize.height() * visible.width() / targetSize.width();
        } else {
            height = visible.height();
        }
    }
    const int x = (visible.width() - width) / 2 + offset.x;
    const int y = (visible.height() - height) / 2 + offset.y;
    // The corners are inclusive, hence the - 1.
    return Rect(Point(x, y), Point(x + width - 1, y + height - 1));
}

void MapView::updateRect(const Rect& target)
{
    const Position camera = getCameraPosition();
    if (camera != m_drawInfo.camera) {
        m_drawInfo.camera = camera;
        m_mustUpdateVisibleTiles = true;
        // A new camera forces the rectangle through as well, since the map position under a
        // resting mouse changes with it.
        m_mustRefreshRect = true;
    }
    if (target == m_drawInfo.rect && !m_mustRefreshRect)
        return;

    m_mustRefreshRect = false;
    m_drawInfo.rect = target;
    m_drawInfo.srcRect = calcFramebufferSource(target.size());
    m_drawInfo.drawOffset = m_drawInfo.srcRect.topLeft();
    m_drawInfo.horizontalStretchFactor = float(target.width()) / float(m_drawInfo.srcRect.width());
    m_drawInfo.verticalStretchFactor = float(target.height()) / float(m_drawInfo.srcRect.height());

    // Must follow the assignment of m_drawInfo.rect, which getPosition tests the point against.
    const Position pos = getPosition(g_window.getMousePosition());
    if (pos != m_mousePosition) {
        m_mousePosition = pos;
        clearHighlightTile();
        updateHighlightTile(pos);
    }
}

// Reverses the drawing: point to frame buffer pixel, pixel to drawn tile, tile to a position on
// the camera's floor. A default Position means that no map position lies there.
Position MapView::getPosition(const Point& point) const
{
    const float hudScale = g_app.getHUDScale();
    const Point q(int(float(point.x) * hudScale), int(float(point.y) * hudScale));
    const Rect& rect = m_drawInfo.rect;
    if (!rect.contains(q))
        return Position();
    const Position camera = getCameraPosition();
    // The tile size is divided by below, so a size of zero ends the search here.
    if (!camera.isValid() || m_tileSize == 0)
        return Position();

    const Rect source = calcFramebufferSource(rect.size());
    const int sx = int(float(source.width()) / float(rect.width()) * float(q.x - rect.left())) + source.left();
    const int sy = int(float(source.height()) / float(rect.height()) * float(q.y - rect.top())) + source.top();
    const int tx = int(float(sx) * (1.0f / float(m_tileSize)));
    const int ty = int(float(sy) * (1.0f / float(m_tileSize)));
    // With 18 drawn columns and the camera in column 8, a point in column 8 gives 2 + 8 - 18 + 8 =
    // 0, the camera's own x.
    const Position pos(camera.x + 2 + tx - m_drawDimension.width() + m_virtualCenterOffset.x,
                       camera.y + 2 + ty - m_drawDimension.height() + m_virtualCenterOffset.y, camera.z);
    if ((pos.x < 0 && pos.y < 0) || !pos.isValid())
        return Position();
    return pos;
}

void MapView::move(int dx, int dy)
{
    m_moveOffset.x += dx;
    m_moveOffset.y += dy;
    // At least 1, because it is the divisor below.
    const int spriteSize = std::max<int>(1, g_gameConfig.getSpriteSize());
    // Whole sprites move the camera; the remainder stays a pixel offset.
    const int tilesX = m_moveOffset.x / spriteSize, tilesY = m_moveOffset.y / spriteSize;
    // Division truncates towards zero, so both directions behave alike: with 32-pixel sprites an
    // offset of 35 moves one tile and leaves 3, and -35 moves one tile back and leaves -3.
    m_moveOffset.x -= tilesX * spriteSize;
    m_moveOffset.y -= tilesY * spriteSize;
    // Needed even when no whole tile was crossed, as calcFramebufferSource may add the remaining
    // pixel offset to the source rectangle.
    m_mustRefreshRect = true;
    if (tilesX != 0 || tilesY != 0) {
        m_customCameraPosition.x += tilesX;
        m_customCameraPosition.y += tilesY;
        m_mustUpdateVisibleTiles = true;
    }
    updateViewport();
}
