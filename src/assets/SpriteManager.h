#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

class FileStream;
class Image;
using FileStreamPtr = std::shared_ptr<FileStream>;
using ImagePtr = std::shared_ptr<Image>;

// The pixels of one sprite id from the legacy sprite file: the run-length
// encoded spr format or the XSP container of PNG images.
//
// Threads: loadSpr, reload and unload run on the Lua thread while no atlas is
// being built. getSpriteImage may be called from any thread: each handle slot
// has its own mutex; in asynchronous texture loading every thread index reads
// through a slot of its own (an index beyond the slots shares the slot of its
// remainder), otherwise all share slot 0 over an in-memory copy.
class SpriteManager
{
public:
    bool loadSpr(std::string file);
    void unload();
    void reload();
    // The texture loading mode, told by the client whenever the application
    // switches it; the handles follow at the next reload.
    void setLoadingAsync(bool async) { m_async = async; }
    bool isLoadingAsync() const { return m_async; }

    bool isLoaded() const { return m_loaded; }
    bool isXsp() const { return m_xsp; }
    uint32_t getSprSignature() const { return m_signature; }
    int getSpritesCount() const { return m_spritesCount; }
    const std::string& getFileName() const { return m_fileName; }

    // Empty when there is no such sprite (or it cannot be read).
    ImagePtr getSpriteImage(int id);

private:
    struct SpriteFileHandle
    {
        FileStreamPtr file;
        std::mutex mutex;
    };
    struct XspSpriteEntry
    {
        std::string name;
        uint32_t offset = 0;
        uint32_t size = 0;
        int32_t spriteId = 0;
    };

    bool loadRegularSpr(const std::string& path);
    // Throws stdext::exception, its text saying what is wrong, when the
    // header or an address lies past the end of the file.
    static void checkSprFile(FileStream& file);
    bool loadXspSpr(const std::string& path);
    ImagePtr readSprSprite(int id, FileStream& file);
    ImagePtr readXspSprite(int id, FileStream& file);

    std::string m_fileName;
    bool m_xsp = false;
    bool m_loaded = false;
    std::atomic<bool> m_async{ false };
    uint32_t m_signature = 0;
    int32_t m_spritesCount = 0;
    uint32_t m_spritesOffset = 0;
    std::vector<std::unique_ptr<SpriteFileHandle>> m_handles;
    absl::flat_hash_map<uint32_t, XspSpriteEntry> m_xspEntries;
};

extern SpriteManager g_sprites;
