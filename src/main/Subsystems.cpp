#include "main/Subsystems.h"

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "game/Client.h"
#include "game/Game.h"
#include "app/GarbageCollection.h"
#include "app/GraphicalApplication.h"
#include "core/Logger.h"
#include "runtime/ModuleManager.h"
#include "core/ResourceManager.h"
#include "graphics/TextureManager.h"
#include "net/Http.h"
#include "platform/PlatformWindow.h"
#include "protocol/ProtocolGame.h"

#include <algorithm>
#include <cctype>

namespace {

bool isHttpsUrl(const std::string& url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

void connectSubsystems()
{
    g_app.setLuaRegistration(registerFrameworkLuaFunctions);
    g_client.setLuaRegistration(registerClientLuaFunctions);
    // The game protocol builds on the game layer, which makes its sessions
    // through this maker.
    g_game.setSessionMaker(&ProtocolGame::makeSession);
    g_resources.setDownloadLookup([](const std::string& name) -> DownloadedFilePtr {
        auto result = g_http.getFile(name);
        if (!result)
            return nullptr;
        auto file = std::make_shared<DownloadedFile>();
        file->body = result->response;
        // HTTPS peers are always verified, so an https download is verified data.
        file->verified = isHttpsUrl(result->url);
        return file;
    });
    g_textures.setDownloadProvider([](const std::string& name) -> std::string {
        auto result = g_http.getFile(name);
        return result ? result->response : std::string();
    });
    // The cache sweep's pool task walks the thing-type lists.
    GarbageCollection::setThingTypeScan([] { g_things.sweepTextures(); });
    g_modules.setTitleSuffixSetter([](const std::string& suffix) { g_window.setTitle(g_app.getName() + suffix); });
}
