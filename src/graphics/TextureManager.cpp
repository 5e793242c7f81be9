/*
 * Loads textures by path, shares them through a cache and keeps them current. getTexture() looks
 * in the cache, asks the download provider for paths under /downloads/, and reads the file if
 * neither gave a texture; loadTexture() decodes the bytes into a still or an animated texture.
 * Animated ones are also kept in a second list, which updateAnimatedTextures() walks. m_mutex
 * guards both containers, while decoding and file reads happen outside it. liveReload() starts a
 * repeated check for changed files, and collectGarbage() drops idle textures that nothing else
 * holds.
 */
#include "graphics/TextureManager.h"

#include <algorithm>
#include <ctime>
#include <sstream>

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "runtime/ScheduledEvent.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "image/apngcodec.h"
#include "platform/Platform.h"
#include "stdext/format.h"
#include "core/StartupOrder.h"

TextureManager g_textures ZANTOR_STARTUP(Textures);

namespace {

// Windows file time (100 ns since 1601-01-01) as seconds since the epoch.
int64_t fileTimeToSeconds(uint64_t fileTime)
{
    // For example, 116444736000000000 / 10000000 = 11644473600, and minus the offset that gives 0,
    // the start of 1970.
    return int64_t(fileTime / 10000000ULL) - 11644473600LL;
}

// Nothing larger than the card can show is decoded for a texture.
uint32_t maxTextureSide()
{
    return g_graphics.isLoaded() ? uint32_t(std::max(1, g_graphics.getMaxTextureSize())) : 0;
}

} // namespace

void TextureManager::init() {}

void TextureManager::terminate()
{
    if (m_liveReloadEvent) {
        m_liveReloadEvent->cancel();
        m_liveReloadEvent.reset();
    }
    clearCache();
    m_emptyTexture.reset();
}

void TextureManager::setDownloadProvider(DownloadProvider provider)
{
    std::lock_guard lock(m_downloadMutex);
    m_downloadProvider = std::move(provider);
}

TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    const std::string path = g_resources.resolvePath(fileName);
    TexturePtr texture;
    {
        std::shared_lock lock(m_mutex);
        if (auto it = m_textures.find(path); it != m_textures.end())
            texture = it->second;
    }

    // The prefix has 11 characters, and the provider gets the rest: /downloads/a.png becomes
    // a.png.
    if (path.compare(0, 11, "/downloads/") == 0) {
        DownloadProvider provider;
        {
            std::lock_guard lock(m_downloadMutex);
            // Copied so that the call below runs without the lock, and a slow provider does not
            // hold up setDownloadProvider().
            provider = m_downloadProvider;
        }
        if (provider) {
            const std::string bytes = provider(path.substr(11));
            // A decoded download replaces a cached texture for this call but is not stored in the
            // cache. If the bytes are empty or do not decode, the cached texture or else the file
            // serves.
            if (!bytes.empty())
                if (TexturePtr downloaded = loadTexture(bytes, fileName))
                    texture = downloaded;
        }
    }

    if (!texture) {
        try {
            const std::string file = g_resources.guessFilePath(path, "png");
            texture = loadTexture(g_resources.readFileContents(file), fileName, Image::MaxFilePixels);
        } catch (const std::exception& e) {
            g_logger.logFunc(Fw::LogError, stdext::format_string("Unable to load texture '%s': %s", fileName, std::string(e.what())),
                             __PRETTY_FUNCTION__);
        }
        // A failed load is not cached, so the next call tries again and this one returns null.
        if (texture) {
            // checkForChanges() compares this load time with the file's modification time.
            texture->setTime(int64_t(std::time(nullptr)));
            // The argument counts only for this load from the file; a texture found in the cache
            // keeps its setting.
            texture->setSmooth(smooth);
            std::unique_lock lock(m_mutex);
            m_textures[path] = texture;
        }
    }

    if (texture)
        texture->setLastUse(g_clock.millis());
    return texture;
}

TexturePtr TextureManager::loadTexture(std::istream& stream)
{
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    return loadTexture(bytes);
}

TexturePtr TextureManager::loadTexture(const std::string& bytes, const std::string& fileName, uint64_t maxPixels)
{
    ApngData apng;
    const int rc =
        decodeApng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), apng, maxTextureSide(), maxPixels);
    if (!fileName.empty() && !apng.error.empty())
        g_logger.logFunc(Fw::LogError, stdext::format_string("Unable to load texture '%s': %s", fileName, apng.error),
                         __PRETTY_FUNCTION__);
    if (!fileName.empty() && !apng.warning.empty())
        g_logger.logFunc(Fw::LogWarning, stdext::format_string("Texture '%s': %s", fileName, apng.warning), __PRETTY_FUNCTION__);
    if (rc != 0)
        return nullptr;
    const Size size(int(apng.width), int(apng.height));
    // An animation of one frame shows that frame, whether or not the
    // default image is part of it.
    if (apng.frameCount < 2)
        return std::make_shared<Texture>(std::make_shared<Image>(size, apng.takeCanvas(apng.delays.empty() ? 0 : 1)), false,
                                         false);

    std::vector<ImagePtr> frames;
    frames.reserve(apng.frameCount);
    // Canvas 0 is the default image, so the frames start at 1: an animation of three frames uses
    // canvases 1, 2 and 3.
    for (uint32_t i = 1; i <= apng.frameCount; ++i)
        frames.push_back(std::make_shared<Image>(size, 4, apng.canvas(i)));
    auto animated = std::make_shared<AnimatedTexture>(size, frames, apng.delays, uint16_t(apng.plays & 0xffff), false, false);
    std::unique_lock lock(m_mutex);
    m_animatedTextures.push_back(animated);
    return animated;
}

void TextureManager::clearCache()
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.clear();
    m_textures.clear();
}

void TextureManager::liveReload()
{
    if (m_liveReloadEvent)
        return;
    m_liveReloadEvent = g_dispatcher.cycleEvent([this] { checkForChanges(); }, 1000);
}

void TextureManager::checkForChanges()
{
    std::vector<std::pair<std::string, TexturePtr>> entries;
    {
        std::shared_lock lock(m_mutex);
        // The copies let the lock go before any file is read, and each one holds its texture, so
        // collectGarbage() cannot drop it during the pass.
        entries.assign(m_textures.begin(), m_textures.end());
    }
    for (const auto& [path, texture] : entries) {
        // A still image cannot stand in for the frames of an animation.
        if (texture->isAnimatedTexture())
            continue;
        try {
            const std::string file = g_resources.guessFilePath(path, "png");
            const uint64_t fileTime = g_platform.getFileModificationTime(g_resources.getRealPath(file));
            if (fileTime == 0 || fileTimeToSeconds(fileTime) <= texture->getTime())
                continue;
            const ImagePtr image = Image::load(file, maxTextureSide());
            if (!image)
                continue;
            // Set before the event runs, so the next pass does not queue the same change again. A
            // file that failed to load keeps its old time and is tried again.
            texture->setTime(int64_t(std::time(nullptr)));
            g_mainDispatcher.addEvent([texture = texture, image] {
                // create() also makes the GL name that uploadPixels() binds; run later, it would
                // put the old image over the new one.
                texture->create(); // a texture never drawn still holds its first image
                texture->uploadPixels(image, texture->getFlags() & Texture::HardwareMipmaps);
            });
        } catch (const std::exception& e) {
            // One unreadable file does not stop the rest of the pass.
            g_logger.logFunc(Fw::LogError, stdext::format_string("Unable to reload texture '%s': %s", path, std::string(e.what())),
                             __PRETTY_FUNCTION__);
        }
    }
}

void TextureManager::updateAnimatedTextures()
{
    std::shared_lock lock(m_mutex);
    for (const AnimatedTexturePtr& texture : m_animatedTextures)
        texture->update();
}

void TextureManager::collectGarbage(int64_t nowMillis, int64_t maxIdleMillis)
{
    std::unique_lock lock(m_mutex);
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // An animated texture is also held by the animated list.
        const long cacheOnly = it->second->isAnimatedTexture() ? 2 : 1;
        // A still texture held only by the cache counts 1, an animated one 2; with one outside
        // user the animated one counts 3 and stays.
        if (it->second.use_count() <= cacheOnly && nowMillis - it->second->getLastUse() > maxIdleMillis)
            m_textures.erase(it++);
        else
            ++it;
    }
    // An animated texture erased from the map above is down to one holder here, so the same call
    // can free it.
    std::erase_if(m_animatedTextures, [&](const AnimatedTexturePtr& texture) {
        return texture.use_count() == 1 && nowMillis - texture->getLastUse() > maxIdleMillis;
    });
}

size_t TextureManager::cacheSize() const
{
    std::shared_lock lock(m_mutex);
    return m_textures.size();
}

std::vector<AnimatedTexturePtr> TextureManager::getAnimatedTextures() const
{
    std::shared_lock lock(m_mutex);
    // The copy raises the use counts, so collectGarbage() keeps these textures while the caller
    // holds it.
    return m_animatedTextures;
}
