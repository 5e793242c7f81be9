#include "game/Client.h"

#include "assets/GameConfig.h"
#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "core/StartupOrder.h"
#include "game/Game.h"
#include "game/GameMapWidget.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/ShaderManager.h"
#include "graphics/ShaderProgram.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "runtime/EventDispatcher.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"

Client g_client ZANTOR_STARTUP(Client);

void Client::registerLuaFunctions()
{
    if (m_luaRegistration)
        m_luaRegistration();
}

void Client::init()
{
    registerLuaFunctions();
    g_gameConfig.init();
    g_map.init();
    g_minimap.init();
    g_game.resetGameStates();
    if (ShaderProgram::getCurrentProgram() != 0)
        ShaderProgram::release();
    g_spriteAppearances.init();
    g_things.init();
}

void Client::terminate()
{
    m_mapWidget.store(nullptr);
    g_game.resetGameStates();
    g_game.processDisconnect();
    g_map.clean();
    g_minimap.clean();
    g_things.terminate();
    // The decoded sheets (over half a megabyte each) and the sprite file's
    // handles go now, while the rest of the application still stands.
    g_sprites.unload();
    g_spriteAppearances.terminate();
    g_shaders.clear();
    g_gameConfig.terminate();
}

void Client::preDraw()
{
    // Held for the whole refresh: a draw while offline may drop the widget.
    const std::shared_ptr<GameMapWidget> widget = m_mapWidget.load();
    if (!widget)
        return;
    widget->updateMapViewRect();
    if (widget->isVisibleTilesUpdateRequested())
        widget->updateVisibleTiles();
    if (widget->isFadingFloors() && !widget->isFadeDone() && widget->getFirstVisibleFloorFadeLevel() == 1.0f)
        widget->finishFade();
    widget->updateAttachedWidgets();
    // The animated and static texts' timed work runs here, before the pass
    // asks which pools to record: what it changes is known by then.
    if (g_game.isOnline())
        g_textDispatcher.poll();
}

void Client::draw(DrawPoolType type)
{
    if (!g_game.isOnline()) {
        m_mapWidget.store(nullptr);
        return;
    }
    std::shared_ptr<GameMapWidget> widget = m_mapWidget.load();
    if (type == DrawPoolType::MAP && !widget) {
        // A widget of that id that is no map widget counts as none.
        if (const UIWidgetPtr& root = g_ui.getRootWidget())
            widget = std::dynamic_pointer_cast<GameMapWidget>(root->recursiveGetChildById(MapWidgetId));
        if (widget)
            m_mapWidget.store(widget);
    }
    if (!widget)
        return;
    widget->drawMap(type);
}

bool Client::mustRecord(DrawPoolType type)
{
    if (!g_game.isOnline())
        return true;
    const std::shared_ptr<GameMapWidget> widget = m_mapWidget.load();
    return !widget || widget->mustRecordMap(type);
}

bool Client::canDraw(DrawPoolType type) const
{
    switch (type) {
        case DrawPoolType::MAP:
        case DrawPoolType::CREATURE_INFORMATION:
        case DrawPoolType::FOREGROUND_MAP:
            return g_game.isOnline();
        case DrawPoolType::LIGHT: {
            if (!g_game.isOnline())
                return false;
            const std::shared_ptr<GameMapWidget> widget = m_mapWidget.load();
            return widget && widget->isDrawingLights();
        }
        case DrawPoolType::FOREGROUND:
            return true;
        default:
            return false;
    }
}

bool Client::isLoadingAsyncTexture() { return g_game.isUsingProtobuf(); }

bool Client::isUsingProtobuf() { return g_game.isUsingProtobuf(); }

void Client::onTextureLoadingModeChanged(bool loadingAsync)
{
    g_sprites.setLoadingAsync(loadingAsync);
    if (!g_sprites.getFileName().empty())
        g_sprites.reload();
}

void Client::doMapScreenshot(std::string fileName)
{
    if (!m_mapWidget.load())
        return;
    if (fileName.empty())
        fileName = "screenshot_map.png";
    const uint16_t margin = static_cast<uint16_t>(3 * g_gameConfig.getSpriteSize());
    // The pool's frame buffer belongs to the main thread: it is taken there,
    // with a reference of its own for the capture.
    g_mainDispatcher.addEvent([fileName = std::move(fileName), margin] {
        DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
        if (!pool)
            return;
        const FrameBufferPtr frameBuffer = pool->getFrameBuffer();
        if (frameBuffer)
            frameBuffer->doScreenshot(fileName, margin, margin);
    });
}
