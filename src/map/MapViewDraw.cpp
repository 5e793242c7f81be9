// The drawing passes of a map view: the world into pool 0 floor by floor,
// the creature information into pool 1, the light map into pool 2 and the
// texts into pool 3; the compositing hooks of the map shader, the shader
// switch with its fades, anti-aliasing and the global light.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "game/AnimatedText.h"
#include "game/Creature.h"
#include "game/Missile.h"
#include "game/StaticText.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/PainterShaderProgram.h"
#include "graphics/ShaderManager.h"
#include "map/LightView.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "map/Tile.h"
#include "platform/PlatformWindow.h"
#include "runtime/EventDispatcher.h"

namespace {

// The camera projected up to floor z, when that stays on the map.
bool projectCamera(const Position& camera, uint8_t z, Position& projected)
{
    const int k = int(camera.z) - int(z);
    const int64_t x = int64_t(camera.x) + k, y = int64_t(camera.y) + k;
    if (x < 0 || y < 0 || x > 65535 || y > 65535 || z > g_gameConfig.getMapMaxZ())
        return false;
    projected = Position(int(x), int(y), z);
    return true;
}

bool withinTransparentRange(const Position& a, const Position& b)
{
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    return std::abs(a.x - b.x) <= range && std::abs(a.y - b.y) <= range;
}

} // namespace

MapView::PictureSources MapView::pictureSources() const
{
    PictureSources sources;
    sources.mapVersion = g_map.getPictureVersion();
    sources.visibleTilesVersion = m_visibleTilesVersion;
    sources.camera = m_drawInfo.camera;
    sources.rect = m_drawInfo.rect;
    sources.srcRect = m_drawInfo.srcRect;
    sources.drawOffset = m_drawInfo.drawOffset;
    sources.scaleFactor = m_drawInfo.scaleFactor;
    sources.viewport = m_viewport;
    sources.floors = floorPlacement();
    sources.shadowFloorIntensity = m_shadowFloorIntensity;
    sources.drawingViewportEdge = m_drawingViewportEdge;
    sources.crosshair = m_crosshairTexture.get();
    sources.mousePosition = m_mousePosition;
    sources.mouseOverMap = isMouseOverMap();
    return sources;
}

bool MapView::isPictureUnchanged(int64_t now) const
{
    return m_recordedPicture.unchanged(now, [this] { return pictureSources(); });
}

void MapView::notePictureRecorded(int64_t nextChange) { m_recordedPicture.note(pictureSources(), nextChange); }

bool MapView::isMouseOverMap() const
{
    const float hudScale = g_app.getHUDScale();
    const Point mouse = g_window.getMousePosition();
    return m_drawInfo.rect.contains(Point(int(float(mouse.x) * hudScale), int(float(mouse.y) * hudScale)));
}

void MapView::forgetHighlightOutsideTheMap()
{
    if (m_lastHighlightTile && !isMouseOverMap()) {
        m_mousePosition = Position();
        clearHighlightTile();
    }
}

void MapView::drawFloor()
{
    g_drawPool.setDrawScale(m_drawInfo.scaleFactor);
    const Position camera = m_drawInfo.camera;
    const bool fading = isFadingFloors();
    const bool transparentMode = m_floorViewMode == FloorViewMode::AlwaysWithTransparency;
    const int64_t now = g_clock.millis();

    for (int z = m_floorMax; z >= m_floorMin && z < int(m_floors.size()); --z) {
        bool fadeApplies = false;
        if (fading) {
            // A floor fades a little more every frame of its fade.
            if (now < m_floors[size_t(z)].fadeStartTime + m_floorFading)
                g_drawPool.noteChangeAt(now);
            const float level = getFadeLevel(uint8_t(z));
            if (level == 0.0f)
                break;
            if (level < 0.99f) {
                g_drawPool.setOpacity(level);
                fadeApplies = true;
            }
        }

        Position projected;
        const bool translucent = transparentMode && z < m_cachedFirstVisibleFloor && projectCamera(camera, uint8_t(z), projected);

        for (const TilePtr& tile : m_floors[size_t(z)].visibleTiles) {
            uint32_t flags = 1;
            if (!m_drawingViewportEdge && !tile->canRender(flags, camera, m_viewport))
                continue;
            if (translucent) {
                const Position& pos = tile->getPosition();
                g_drawPool.setOpacity(pos.z == projected.z && withinTransparentRange(pos, projected) ? 0.16f : 0.7f);
            }
            tile->draw(transformPositionTo2D(tile->getPosition()), int(flags));
            if (translucent)
                g_drawPool.resetOpacity();
        }

        for (const MissilePtr& missile : g_map.getFloorMissiles(uint8_t(z)))
            missile->draw(transformPositionTo2D(missile->getPosition()), true, nullptr);

        if (m_shadowFloorIntensity > 0.0f && z == camera.z + 1) {
            g_drawPool.setOpacity(m_shadowFloorIntensity, true);
            g_drawPool.addFilledRect(m_rectDimension, Color::black, DrawPlacement{ false, DrawOrder::FIFTH });
        }

        if (fadeApplies)
            g_drawPool.resetOpacity();
        g_drawPool.commitOrders();
    }

    // The crosshair over the tile under the mouse.
    if (m_crosshairTexture && m_mousePosition.isValid() && isMouseOverMap()) {
        const Point point = transformPositionTo2D(m_mousePosition);
        g_drawPool.addTexturedRect(Rect(point, Point(point.x + m_tileSize - 1, point.y + m_tileSize - 1)), m_crosshairTexture);
    }
}

void MapView::registerEvents()
{
    const Position camera = m_drawInfo.camera;
    const Rect src = m_drawInfo.srcRect;
    const std::weak_ptr<MapView> weak = std::static_pointer_cast<MapView>(asLuaObject());
    // The action draws nothing into the map's buffer: it sets the hooks of
    // its composite, so its key stands for what the hooks do, and a
    // recording that differs from the last only in a few draws is redrawn
    // only there. Without a program the hooks are none whatever the camera,
    // so the key is the view alone, and a step, which moves the source rect
    // a pixel at a time over the same tiles, redraws only the walker. With
    // one they follow the camera and the source rect they hold. A program
    // switch, which changes what the hooks do, repaints the map.
    uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(this));
    if (mayShadeComposite())
        key = hashCombine(hashCombine(key, pointHash(camera.x, camera.y) ^ uint64_t(camera.z)),
                          pointHash(src.left(), src.top()) ^ pointHash(src.right(), src.bottom()));
    g_drawPool.addAction([weak, camera, src] {
        DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
        if (!pool)
            return;
        // Without a program, and with no switch under way, the hooks would
        // give the painter the opacity and program it already has. The pool
        // composites again every frame while it has hooks, so a still map
        // gets none; a switch repaints the map, which brings them back.
        const auto shown = weak.lock();
        if (!shown || !shown->shadesComposite()) {
            pool->onBeforeDraw(nullptr);
            pool->onAfterDraw(nullptr);
            return;
        }
        pool->onBeforeDraw([weak, camera, src] {
            const auto view = weak.lock();
            if (!view)
                return;
            const float opacity = view->computeShaderOpacity();
            if (const PainterShaderProgramPtr& shader = view->m_shader) {
                const float width = float(view->m_rectDimension.width()), height = float(view->m_rectDimension.height());
                const int tileSize = view->m_tileSize;
                shader->bind();
                shader->setUniformValue(PainterShaderProgram::MAP_CENTER_COORD_UNIFORM, float((src.left() + src.right()) / 2) / width,
                                        1.0f - float((src.top() + src.bottom()) / 2) / height);
                shader->setUniformValue(
                    PainterShaderProgram::MAP_GLOBAL_COORD_UNIFORM,
                    float(int((camera.x - view->m_drawDimension.width() / 2) * tileSize)) / height,
                    float(int((view->m_drawDimension.height() / 2 - camera.y) * tileSize)) / height);
                shader->setUniformValue(PainterShaderProgram::MAP_ZOOM_UNIFORM, view->m_drawInfo.scaleFactor);
                const Position& shaderCamera = view->m_shaderCameraPosition;
                const int dz = int8_t(camera.z - shaderCamera.z);
                shader->setUniformValue(
                    PainterShaderProgram::WALK_OFFSET_UNIFORM,
                    float(int((view->m_virtualCenterOffset.x - shaderCamera.x + dz + camera.x) * tileSize)) / width,
                    float(int(-((camera.y - shaderCamera.y + view->m_virtualCenterOffset.y + dz) * tileSize))) / height);
                g_painter->setShaderProgram(shader);
            }
            g_painter->setOpacity(opacity);
        });
        pool->onAfterDraw([] {
            g_painter->setShaderProgram(nullptr);
            g_painter->setOpacity(1.0f);
        });
    },
                         DrawOrder::FIRST, key);
}

float MapView::computeShaderOpacity()
{
    const int64_t now = g_clock.millis();
    float opacity = 1.0f;
    if (!m_shaderSwitchDone && m_fadeOutTime > 0.0f) {
        opacity = 1.0f - float(now - m_shaderSwitchStart) * 0.001f / m_fadeOutTime;
        if (opacity < 0.0f) {
            m_shader = m_nextShader;
            m_nextShader.reset();
            m_shaderSwitchDone = true;
            m_shaderSwitchStart = now;
            // The next recording's hooks follow the program that is left.
            m_compositeShaded.store(shadesComposite(), std::memory_order_release);
            g_drawPool.repaint(DrawPoolType::MAP);
            // The old program has faded out; with no fade-in the new one
            // shows at once, and nothing shows at a negative opacity.
            opacity = 0.0f;
        }
    }
    if (m_shaderSwitchDone && m_shader && m_fadeInTime > 0.0f)
        opacity = std::min(float(now - m_shaderSwitchStart) * 0.001f / m_fadeInTime, 1.0f);
    return opacity;
}

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    const PainterShaderProgramPtr shader = g_shaders.getShader(name);
    if (shader == m_shader)
        return;
    const Position camera = getCameraPosition();
    const std::weak_ptr<MapView> weak = std::static_pointer_cast<MapView>(asLuaObject());
    g_mainDispatcher.addEvent([weak, shader, fadeIn, fadeOut, camera] {
        const auto view = weak.lock();
        if (!view)
            return;
        if (fadeOut <= 0.0f || !view->m_shader) {
            view->m_shader = shader;
            view->m_nextShader.reset();
            view->m_shaderSwitchDone = true;
        } else {
            view->m_nextShader = shader;
            view->m_shaderSwitchDone = false;
        }
        view->m_shaderSwitchStart = g_clock.millis();
        view->m_fadeInTime = fadeIn;
        view->m_fadeOutTime = fadeOut;
        if (shader)
            view->m_shaderCameraPosition = camera;
        view->m_compositeShaded.store(view->shadesComposite(), std::memory_order_release);
        // The compositing hooks come with the map's next recording.
        g_drawPool.repaint(DrawPoolType::MAP);
    });
}

void MapView::setAntiAliasingMode(AntialiasingMode mode)
{
    m_antiAliasingMode = uint8_t(mode);
    const std::weak_ptr<MapView> weak = std::static_pointer_cast<MapView>(asLuaObject());
    g_mainDispatcher.addEvent([weak, mode] {
        const auto view = weak.lock();
        if (!view)
            return;
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::MAP); pool && pool->hasFrameBuffer() && g_graphics.isLoaded())
            pool->getFrameBuffer()->setSmooth(mode != AntialiasingMode::None);
        view->updateGeometry(view->m_visibleDimension);
    });
}

void MapView::drawCreatureInformation()
{
    g_drawPool.setScaleFactor(g_app.getCreatureInformationScale());
    uint32_t flags = 1;
    if (m_drawNames)
        flags |= 8;
    if (m_drawHealthBars)
        flags |= 4;
    if (m_drawManaBar)
        flags |= 16;

    const Position camera = m_drawInfo.camera;
    Position projected;
    const bool transparent = m_floorViewMode == FloorViewMode::AlwaysWithTransparency && m_floorMin <= g_gameConfig.getMapMaxZ() &&
                             projectCamera(camera, uint8_t(m_floorMin), projected);
    const uint8_t coverFloor = uint8_t(transparent ? m_floorMin : m_cachedFirstVisibleFloor);
    for (const auto& [id, creature] : g_map.getCreatures()) {
        const Position pos = creature->getPosition();
        const TilePtr& tile = g_map.getTile(pos);
        if (!tile || !m_drawInfo.isInRange(pos))
            continue;
        bool covered = false;
        if (pos.z != 0 && pos.z != coverFloor)
            covered = tile->isCovered(int8_t(coverFloor));
        if (covered && transparent && withinTransparentRange(pos, camera))
            covered = false;
        creature->setCovered(covered);
        creature->drawInformation(m_drawInfo, transformPositionTo2D(pos), flags);
    }
}

void MapView::drawLights()
{
    if (!m_lightView)
        return;
    // The light map's texture is made on the main thread after the view:
    // the first pass after that sizes the map (nothing when unchanged).
    resizeLightView();
    g_drawPool.setDrawScale(m_drawInfo.scaleFactor);
    const Position camera = m_drawInfo.camera;
    const bool fading = isFadingFloors();
    const bool transparentMode = m_floorViewMode == FloorViewMode::AlwaysWithTransparency;
    const Size& mapSize = m_lightView->getMapSize();
    const int lightTile = std::max<int>(1, m_lightView->getTileSize());

    const int64_t now = g_clock.millis();
    for (int z = m_floorMax; z >= m_floorMin && z < int(m_floors.size()); --z) {
        // A floor's light fades with the floor.
        if (fading && now < m_floors[size_t(z)].fadeStartTime + m_floorFading)
            g_drawPool.noteChangeAt(now);
        const float level = fading ? getFadeLevel(uint8_t(z)) : 1.0f;
        if (fading && level == 0.0f)
            break;
        Position projected;
        const bool translucent = transparentMode && z < m_cachedFirstVisibleFloor && projectCamera(camera, uint8_t(z), projected);

        if (!(m_fadeState == FloorFade::Disappearing && level < 1.0f)) {
            for (const TilePtr& tile : m_floors[size_t(z)].shadeTiles) {
                const Position& pos = tile->getPosition();
                if (translucent && pos.z == projected.z && withinTransparentRange(pos, projected))
                    continue;
                const int dz = int8_t(pos.z - camera.z);
                const int64_t cellY = int64_t(pos.y - camera.y + m_virtualCenterOffset.y + dz) * m_tileSize / lightTile;
                const int64_t cellX = int64_t(pos.x - camera.x + m_virtualCenterOffset.x + dz) * m_tileSize / lightTile;
                const int64_t index = cellY * mapSize.width() + cellX;
                if (index >= 0 && uint64_t(index) < m_lightView->getCellCount())
                    m_lightView->setShade(size_t(index));
            }
        }

        for (const TilePtr& tile : m_floors[size_t(z)].visibleTiles)
            tile->drawLight(transformPositionTo2D(tile->getPosition()), m_lightView.get());
        for (const MissilePtr& missile : g_map.getFloorMissiles(uint8_t(z)))
            missile->draw(transformPositionTo2D(missile->getPosition()), false, m_lightView.get());
    }
}

void MapView::drawText(const Rect& parentRect)
{
    const auto screenPoint = [this, &parentRect](const Position& pos) {
        const Point frame = transformPositionTo2D(pos);
        return Point(int(float(frame.x - m_drawInfo.drawOffset.x) * m_drawInfo.horizontalStretchFactor) + parentRect.left(),
                     int(float(frame.y - m_drawInfo.drawOffset.y) * m_drawInfo.verticalStretchFactor) + parentRect.top());
    };

    const float staticScale = g_app.getStaticTextScale();
    g_drawPool.setScaleFactor(staticScale);
    // The lists change only in text-dispatcher events, which this layer's
    // recording runs before it draws, and between recordings: no copy.
    const std::vector<StaticTextPtr>& staticTexts = g_map.getStaticTexts();
    for (const StaticTextPtr& text : staticTexts) {
        if (text->getMessageMode() == Zan::MessageMode(0))
            continue;
        Point p = screenPoint(text->getPosition());
        if (staticScale != 1.0f) {
            p.x = int(float(p.x) - float(p.x) * (1.0f - 1.0f / staticScale));
            p.y = int(float(p.y) - float(p.y) * (1.0f - 1.0f / staticScale));
        }
        text->drawText(p, parentRect);
    }

    g_drawPool.setScaleFactor(g_app.getAnimatedTextScale());
    const std::vector<AnimatedTextPtr>& animatedTexts = g_map.getAnimatedTexts();
    for (const AnimatedTextPtr& text : animatedTexts) {
        if (text->getPosition().z == m_drawInfo.camera.z)
            text->drawText(screenPoint(text->getPosition()), parentRect);
    }

    g_drawPool.setScaleFactor(1.0f);
    for (const TilePtr& tile : getForegroundTiles()) {
        const Point p = screenPoint(tile->getPosition());
        tile->drawTexts(Point(p.x, p.y + 5));
    }
}

void MapView::updateLight()
{
    const Position camera = getCameraPosition();
    Light light = g_map.getLight();
    if (camera.isValid() && camera.z > g_gameConfig.getMapSeaFloor())
        light = Light{ 0, 215 };
    // On 8 bits as the light is kept; NaN counts as no ambient light, and
    // an infinite or huge value is bounded before it becomes an integer.
    const float scaled = std::isnan(m_minimumAmbientLight) ? 0.0f : std::clamp(m_minimumAmbientLight * 255.0f, -1e9f, 1e9f);
    const uint8_t ambient = uint8_t(int64_t(scaled));
    light.intensity = std::max(ambient, light.intensity);
    const bool dark = light.intensity < 250;
    // The light pool's recording, on another thread, reads the global light
    // under the pool's mutex; a frame being composited shows the light pool
    // as its take found it, so the enabling waits for the frame's end.
    DrawPool* lightPool = g_drawPool.get(DrawPoolType::LIGHT);
    if (!lightPool) {
        if (m_lightView)
            m_lightView->setGlobalLight(dark, Color::from8bit(light.color, float(light.intensity) / 255.0f));
        return;
    }
    std::scoped_lock lock(g_drawPool.getFrameMutex(), lightPool->getMutex());
    if (m_lightView)
        m_lightView->setGlobalLight(dark, Color::from8bit(light.color, float(light.intensity) / 255.0f));
    lightPool->setEnable(m_drawLights && dark);
}

void MapView::resizeLightView()
{
    if (!m_lightView)
        return;
    const AwareRange& range = g_map.getAwareRange();
    Size size(2 * range.left + 1, 2 * range.top + 1);
    if (size.width() < m_drawDimension.width() || size.height() < m_drawDimension.height())
        size = m_drawDimension;
    m_lightView->resize(size, m_tileSize);
}

void MapView::setDrawLights(bool enable)
{
    m_drawLights = enable;
    if (enable) {
        resizeLightView();
        m_mustUpdateVisibleTiles = true;
    }
    updateLight();
}

void MapView::setMinimumAmbientLight(float intensity)
{
    m_minimumAmbientLight = intensity;
    updateLight();
}

void MapView::setShadowFloorIntensity(float intensity)
{
    m_shadowFloorIntensity = intensity;
    updateLight();
}

bool MapView::isInRange(const Position& pos) const
{
    MapDrawInfo info;
    info.camera = getCameraPosition();
    info.awareRange = m_drawInfo.awareRange;
    return info.isInRange(pos);
}

std::vector<CreaturePtr> MapView::getSpectators(bool multiFloor) const
{
    const AwareRange& range = m_drawInfo.awareRange;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, range.left, range.right, range.top, range.bottom);
}

std::vector<CreaturePtr> MapView::getSightSpectators(bool multiFloor) const
{
    const AwareRange& range = m_drawInfo.awareRange;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, range.left - 1, range.right - 2, range.top - 1,
                                        range.bottom - 2);
}
