#pragma once

#include <istream>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "graphics/AnimatedTexture.h"
#include "graphics/Texture.h"

class ScheduledEvent;

// The texture cache g_textures: one texture per resolved file path, the
// animated textures the main loop advances, downloads served from memory and
// live reload of changed files. getTexture() may be called from any thread:
// lookups take the reader lock, stores and list changes the writer lock, and
// decoding happens outside the lock. GL work is posted to the main thread.
class TextureManager
{
public:
    // Returns the bytes of a finished download held by the HTTP client (the
    // name without the "/downloads/" prefix), or an empty string. The HTTP
    // client installs it; without it downloads are not served.
    using DownloadProvider = std::function<std::string(const std::string& name)>;

    void init();
    void terminate();

    TexturePtr getTexture(const std::string& fileName, bool smooth = false);
    // Decodes PNG/APNG bytes into a texture, or empty. With graphics loaded
    // an image larger than the card's maximum texture size is refused
    // before it is decoded.
    TexturePtr loadTexture(std::istream& stream);
    TexturePtr loadTexture(const std::string& bytes) { return loadTexture(bytes, std::string()); }
    // The same with the reason of a failure and what a decoded file lost
    // logged under the given name (a file name, or where inline data came
    // from); maxPixels other than 0 refuses a larger image before it is
    // decoded (getTexture gives a file Image::MaxFilePixels).
    TexturePtr loadTexture(const std::string& bytes, const std::string& fileName, uint64_t maxPixels = 0);
    void preload(const std::string& fileName, bool smooth = false) { getTexture(fileName, smooth); }
    void clearCache();
    void liveReload();
    // One live-reload pass (run every 1000 ms once liveReload() was called).
    void checkForChanges();

    // Advances every animated texture (main thread, at most every 16 ms).
    void updateAnimatedTextures();
    // Drops cache entries only the cache holds whose last use is older than
    // maxIdleMillis, and animated textures nobody else holds.
    void collectGarbage(int64_t nowMillis, int64_t maxIdleMillis);

    void setDownloadProvider(DownloadProvider provider);
    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    void setEmptyTexture(const TexturePtr& texture) { m_emptyTexture = texture; }

    std::shared_mutex& getMutex() { return m_mutex; }
    size_t cacheSize() const;
    std::vector<AnimatedTexturePtr> getAnimatedTextures() const;

private:
    absl::flat_hash_map<std::string, TexturePtr> m_textures;
    mutable std::shared_mutex m_mutex;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    TexturePtr m_emptyTexture;
    std::shared_ptr<ScheduledEvent> m_liveReloadEvent;
    std::mutex m_downloadMutex;
    DownloadProvider m_downloadProvider;
};

extern TextureManager g_textures;
