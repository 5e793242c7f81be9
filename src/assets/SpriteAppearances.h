#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Image;
using ImagePtr = std::shared_ptr<Image>;

// How the cells of a sheet are shaped, for the configured sprite size S:
// S x S, S x 64, 64 x S or 64 x 64.
enum class SheetSpriteType : int32_t
{
    Default = 0,
    SizeTall = 1,
    SizeWide = 2,
    SizeLarge = 3,
};

// One sheet file of the appearance catalog: a consecutive range of sprite ids
// in a grid of equal cells of a 384 x 384 bitmap, decoded on first use. A
// sheet that failed to load stays failed: its file is not read again.
struct SpriteSheet
{
    static constexpr int Size = 384;
    static constexpr size_t PixelBytes = size_t(Size) * Size * 4;
    // The decoder's output room: the pixels and the bitmap's header.
    static constexpr size_t DecodedBytes = 589946;

    SpriteSheet(int32_t firstId, int32_t lastId, SheetSpriteType spriteType, std::string file)
        : firstId(firstId), lastId(lastId), spriteType(spriteType), file(std::move(file)) {}

    int32_t firstId;
    int32_t lastId;
    SheetSpriteType spriteType;
    std::mutex mutex;
    // RGBA, rows from the top; empty until decoded. Written once under the
    // mutex, then only read.
    std::vector<uint8_t> data;
    std::string file;

    bool isLoaded() const { return loaded.load(std::memory_order_acquire); }
    bool hasFailed() const { return failed.load(std::memory_order_acquire); }
    std::atomic<bool> loaded{ false };
    // Set under the mutex when the file was missing or did not decode.
    std::atomic<bool> failed{ false };
};
using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;

// The sprite sheets of the appearance catalog (g_spriteAppearances): the list
// of sheets, decoded once each, and single sprites cut out of them.
//
// Threads: the catalog loader fills the list on the Lua thread before any
// sprite is asked for; getSpriteImage may then run on any thread, each sheet
// decoding under its own mutex.
class SpriteAppearances
{
public:
    void init();
    // Drops every sheet with its decoded pixels.
    void terminate();
    // Forgets the sheets of an earlier catalog, decoded or failed, before a
    // catalog is loaded again (the list keeps its room).
    void clearSheets() { m_sheets.clear(); }

    void setSpritesCount(int32_t count) { m_spritesCount = count; }
    int32_t getSpritesCount() const { return m_spritesCount; }
    void setPath(const std::string& path) { m_path = path; }
    void addSpriteSheet(const SpriteSheetPtr& sheet) { m_sheets.push_back(sheet); }

    bool loadSpriteSheet(const SpriteSheetPtr& sheet);
    SpriteSheetPtr getSheetBySpriteId(int id, bool load = true);
    ImagePtr getSpriteImage(int id);

    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

    // The width and height of a cell of that type for the sprite size.
    static std::pair<int, int> cellSize(SheetSpriteType type, int spriteSize);

private:
    int32_t m_spritesCount = 0;
    std::vector<SpriteSheetPtr> m_sheets;
    std::string m_path;
};

extern SpriteAppearances g_spriteAppearances;
