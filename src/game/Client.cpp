#include "game/Client.h"

#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "runtime/EventDispatcher.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPool.h"
#include "map/Minimap.h"
#include "core/StartupOrder.h"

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
    g_spriteAppearances.init();
    g_things.init();
    g_minimap.init();
}

void Client::terminate()
{
    g_minimap.clean();
    g_things.terminate();
    // The decoded sheets (over half a megabyte each) and the sprite file's
    // handles go now, while the rest of the application still stands.
    g_sprites.unload();
    g_spriteAppearances.terminate();
    g_gameConfig.terminate();
}

void Client::preDraw() {}

void Client::draw(DrawPoolType type)
{
    // The pool over the map carries the pass of the text dispatcher while the
    // window is visible.
    if (type == DrawPoolType::FOREGROUND_MAP)
        g_textDispatcher.poll();
}

bool Client::canDraw(DrawPoolType) const
{
    // Nothing of the game is drawn until a map view exists.
    return false;
}

bool Client::isLoadingAsyncTexture() { return false; }

bool Client::isUsingProtobuf() { return false; }

void Client::onTextureLoadingModeChanged(bool loadingAsync)
{
    g_sprites.setLoadingAsync(loadingAsync);
    if (!g_sprites.getFileName().empty())
        g_sprites.reload();
}

void Client::doMapScreenshot(std::string) {}
