#include "assets/SpriteManager.h"

#include "assets/SpriteAppearances.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/FileStream.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/StartupOrder.h"
#include "core/ThreadPool.h"
#include "assets/GameGeneration.h"
#include "assets/GameConfig.h"
#include "image/Image.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "stdext/exception.h"
#include "stdext/format.h"
#include "stdext/thread.h"

SpriteManager g_sprites ZANTOR_STARTUP(Sprites);

namespace {

// The smallest XSP entry: offset, size and an empty name's length.
constexpr uint32_t MinXspEntryBytes = 4 + 4 + 2;

// The sprite id of an XSP entry: the leading decimal number of its name, as a
// standard integer conversion reads it.
int32_t parseSpriteId(const std::string& name)
{
    return std::stoi(name);
}

} // namespace


void SpriteManager::reload()
{
    const size_t slots = size_t(2) * std::max(1u, g_threadPool.getThreadCount());
    m_handles.resize(slots);
    if (!m_async) {
        auto handle = std::make_unique<SpriteFileHandle>();
        handle->file = g_resources.openFile(m_fileName);
        handle->file->cache();
        m_handles[0] = std::move(handle);
        return;
    }
    for (auto& slot : m_handles) {
        auto handle = std::make_unique<SpriteFileHandle>();
        handle->file = g_resources.openFile(m_fileName);
        slot = std::move(handle);
    }
}

bool SpriteManager::loadSpr(std::string file)
{
    m_signature = 0;
    m_spritesCount = 0;
    m_xsp = false;
    m_loaded = false;

    const std::string xspPath = g_resources.guessFilePath(file, "xsp");
    if (g_resources.fileExists(xspPath)) {
        m_xsp = true;
        return loadXspSpr(xspPath);
    }
    const std::string sprPath = g_resources.guessFilePath(file, "spr");
    if (!g_resources.fileExists(sprPath))
        return false;
    return loadRegularSpr(sprPath);
}

bool SpriteManager::loadRegularSpr(const std::string& path)
{
    m_fileName = path;
    reload();
    FileStream& file = *m_handles[0]->file;
    checkSprFile(file);
    file.seek(0);
    m_signature = file.getU32();
    m_spritesCount = g_gameGeneration.getFeature(Zan::GameSpritesU32) ? static_cast<int32_t>(file.getU32()) : file.getU16();
    m_spritesOffset = file.tell();
    m_loaded = true;
    g_luaInterface.callGlobalField("g_sprites", "onLoadSpr", path);
    return true;
}

void SpriteManager::checkSprFile(FileStream& file)
{
    // A file whose header or table points past its end would load and then
    // fail sprite by sprite while the game is drawn: it is refused here, the
    // text saying what is wrong, for the message the player sees.
    const uint32_t size = file.size();
    const bool wideCount = g_gameGeneration.getFeature(Zan::GameSpritesU32);
    const uint32_t headerSize = wideCount ? 8 : 6;
    if (size == 0)
        throw stdext::exception("the file is empty");
    if (size < headerSize)
        throw stdext::exception("the file is cut: it ends after %d bytes, inside its header of %d bytes", int(size),
                                int(headerSize));
    file.seek(4);
    const uint32_t count = wideCount ? file.getU32() : file.getU16();
    const uint64_t tableEnd = headerSize + uint64_t(count) * 4;
    if (tableEnd > size)
        throw stdext::exception("its count of %s sprites needs an address table up to byte %s, past its end at byte %d",
                                std::to_string(count), std::to_string(tableEnd), int(size));
    std::vector<uint8_t> table(size_t(tableEnd - headerSize));
    // One byte at a time: the count is the same cached or not.
    if (!table.empty() && file.read(table.data(), 1, uint32_t(table.size())) != int(table.size()))
        throw stdext::exception("the file could not be read");
    // A sprite starts with its colour key and the size of its pixel data.
    constexpr uint32_t SpriteHeaderSize = 5;
    for (uint32_t id = 1; id <= count; ++id) {
        const uint8_t* entry = table.data() + size_t(id - 1) * 4;
        const uint32_t address = uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24;
        if (address != 0 && uint64_t(address) + SpriteHeaderSize > size)
            throw stdext::exception("sprite %s starts at byte %s, past its end at byte %d", std::to_string(id),
                                    std::to_string(address), int(size));
    }
}

bool SpriteManager::loadXspSpr(const std::string& path)
{
    m_xspEntries.clear();
    if (g_gameConfig.getSpriteSize() <= 32) {
        g_logger.error(stdext::format_string("Change your sprite size to 64x64 or larger for XSP support '%s'", path));
        return false;
    }
    try {
        m_fileName = path;
        reload();
        FileStream& file = *m_handles[0]->file;
        file.seek(0);
        if (file.getU8() != 1) {
            g_logger.error(stdext::format_string("Invalid XSP file version - %s", path));
            return false;
        }
        m_spritesCount = file.getU16();
        const uint32_t entryCount = file.getU32();
        // The count comes from the file: room is reserved only for as many
        // entries as the rest of the file can hold.
        const uint32_t remaining = file.size() - std::min(file.size(), file.tell());
        m_xspEntries.reserve(std::min(entryCount, remaining / MinXspEntryBytes));
        for (uint32_t i = 0; i < entryCount; ++i) {
            XspSpriteEntry entry;
            entry.offset = file.getU32();
            entry.size = file.getU32();
            entry.name = file.getString();
            entry.spriteId = parseSpriteId(entry.name);
            m_xspEntries[static_cast<uint32_t>(entry.spriteId)] = std::move(entry);
        }
        m_spritesOffset = file.tell();
        if (m_spritesCount == 0) {
            g_logger.error(stdext::format_string("Failed to load sprites from '%s' - no sprites", path));
            return false;
        }
        m_loaded = true;
        g_luaInterface.callGlobalField("g_sprites", "onLoadXSPSpr", path);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to load sprites from '%s': %s", path, e.what()));
        return false;
    }
}

void SpriteManager::unload()
{
    m_signature = 0;
    m_spritesCount = 0;
    for (auto& handle : m_handles)
        if (handle && handle->file)
            handle->file->close();
    m_handles.clear();
}

ImagePtr SpriteManager::getSpriteImage(int id)
{
    if (g_gameGeneration.isUsingProtobuf())
        return g_spriteAppearances.getSpriteImage(id);

    // Thread indices keep growing with every thread the process starts, so a
    // pool worker may get one beyond the slots: it shares a slot through the
    // slot's mutex rather than read nothing.
    if (m_handles.empty())
        return nullptr;
    const size_t slot = m_async ? static_cast<size_t>(stdext::thread_index()) % m_handles.size() : 0;
    if (!m_handles[slot] || !m_handles[slot]->file)
        return nullptr;
    SpriteFileHandle& handle = *m_handles[slot];
    std::lock_guard lock(handle.mutex);
    return m_xsp ? readXspSprite(id, *handle.file) : readSprSprite(id, *handle.file);
}

ImagePtr SpriteManager::readXspSprite(int id, FileStream& file)
{
    const auto it = m_xspEntries.find(static_cast<uint32_t>(id));
    if (it == m_xspEntries.end())
        return nullptr;
    try {
        const XspSpriteEntry& entry = it->second;
        const uint64_t start = uint64_t(m_spritesOffset) + entry.offset;
        // Offsets and sizes come from the file: checked before any allocation.
        if (start + entry.size > file.size())
            throw std::runtime_error("the entry lies beyond the end of the file");
        std::vector<uint8_t> bytes(entry.size);
        file.seek(static_cast<uint32_t>(start));
        if (entry.size && file.read(bytes.data(), entry.size) != 1)
            throw std::runtime_error("short read");
        std::string error;
        ImagePtr image = Image::loadPNG(bytes.data(), bytes.size(), &error);
        if (!image)
            throw std::runtime_error(error.empty() ? "not a PNG image" : error);
        return image;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to get sprite id %d: %s", id, e.what()));
        return nullptr;
    }
}

ImagePtr SpriteManager::readSprSprite(int id, FileStream& file)
{
    // Ids beyond the count would read pixel data as addresses.
    if (id <= 0 || id > m_spritesCount)
        return nullptr;
    try {
        file.seek(m_spritesOffset + static_cast<uint32_t>(id - 1) * 4);
        const uint32_t address = file.getU32();
        if (address == 0)
            return nullptr;
        file.seek(address);
        file.skip(3); // colour key
        const uint16_t pixelDataSize = file.getU16();

        const int size = g_gameConfig.getSpriteSize();
        auto image = std::make_shared<Image>(Size(size, size));
        std::vector<uint8_t>& pixels = image->getPixels();
        const size_t budget = pixels.size();
        const bool hasAlpha = g_gameGeneration.getFeature(Zan::GameSpritesAlphaChannel);
        const int channels = hasAlpha ? 4 : 3;

        size_t writePos = 0;
        size_t read = 0;
        bool transparent = false;
        // One run's coloured pixels (those inside the budget) are read at once.
        std::vector<uint8_t> run;
        while (read < pixelDataSize && writePos < budget) {
            const uint16_t transparentPixels = file.getU16();
            const uint16_t colouredPixels = file.getU16();
            const size_t clear = std::min<size_t>(transparentPixels, (budget - writePos) / 4);
            std::memset(pixels.data() + writePos, 0, clear * 4);
            writePos += clear * 4;
            const size_t count = std::min<size_t>(colouredPixels, (budget - writePos) / 4);
            if (count > 0) {
                run.resize(count * size_t(channels));
                const auto bytes = static_cast<uint32_t>(run.size());
                if (file.read(run.data(), bytes) != (file.isCaching() ? 1 : int(bytes)))
                    throw std::runtime_error("read failed: end of the file");
                uint8_t* out = pixels.data() + writePos;
                for (size_t i = 0; i < count; ++i, out += 4) {
                    const uint8_t* in = run.data() + i * size_t(channels);
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    out[3] = hasAlpha ? in[3] : 255;
                    transparent = transparent || out[3] != 255;
                }
                writePos += count * 4;
            }
            read += 4 + size_t(channels) * colouredPixels;
        }
        // More than one pixel never written shows through.
        if (!transparent && writePos + 4 < budget)
            transparent = true;
        std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(std::min(writePos, budget)), pixels.end(), 0);
        // More than four zero bytes mark it: counting stops at the fifth.
        for (size_t i = 0, zeros = 0; !transparent && i < budget; ++i)
            transparent = pixels[i] == 0 && ++zeros > 4;
        image->setTransparentPixel(transparent);
        return image;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to get sprite id %d: %s", id, e.what()));
        return nullptr;
    }
}
