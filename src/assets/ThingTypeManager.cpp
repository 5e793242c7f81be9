#include "assets/ThingTypeManager.h"

#include "assets/DatReader.h"
#include "assets/ThingTypeArena.h"

#include "runtime/EventDispatcher.h"
#include "core/FileStream.h"
#include "core/Prefetch.h"
#include "core/Logger.h"
#include "assets/GameGeneration.h"
#include "core/ResourceManager.h"
#include "core/StartupOrder.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "stdext/cast.h"
#include "stdext/exception.h"
#include "stdext/format.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

ThingTypeManager g_things ZANTOR_STARTUP(Things);

namespace {

constexpr uint16_t firstId(int category) { return category == ThingCategoryItem ? 100 : 1; }

const char* categoryName(int category)
{
    static constexpr const char* names[] = {"item", "creature", "effect", "missile"};
    return category >= 0 && category < ThingLastCategory ? names[category] : "thing";
}

// Drops what the lists hold: the types of a replaced load, most of them for
// the last time, their arena counts given back together.
void releaseLists(std::array<ThingTypeList, ThingLastCategory>& lists)
{
    const ThingTypeArena::ReleaseBatch batch;
    constexpr size_t Ahead = 8;
    constexpr size_t CountBlockSize = 24;
    for (ThingTypeList& list : lists) {
        const size_t count = list.size();
        for (size_t i = 0; i < count; ++i) {
            // A type and the count block in front of it span four lines,
            // which the release writes: they are asked for a few types ahead.
            // (An empty slot has no block to ask for.)
            if (i + Ahead < count && list[i + Ahead]) {
                const auto* next = reinterpret_cast<const char*>(list[i + Ahead].get()) - CountBlockSize;
                for (size_t line = 0; line < 4; ++line)
                    prefetchForWrite(next + line * 64);
            }
            list[i].reset();
        }
        ThingTypeList().swap(list);
    }
}

} // namespace

void ThingTypeManager::init()
{
    m_nullThingType = std::make_shared<ThingType>();
    std::array<ThingTypeList, ThingLastCategory> lists;
    for (ThingTypeList& list : lists)
        list.assign(1, m_nullThingType);
    publish(lists, { true, true, true, true });
}

void ThingTypeManager::terminate()
{
    m_races.clear();
    std::array<ThingTypeList, ThingLastCategory> lists;
    publish(lists, { true, true, true, true });
    m_nullThingType = nullptr;
    // With the lists emptied nothing is loaded any more; a later init must
    // not report the old file as loaded.
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
}

void ThingTypeManager::publish(std::array<ThingTypeList, ThingLastCategory>& lists,
                               const std::array<bool, ThingLastCategory>& replace)
{
    for (int category = 0; category < ThingLastCategory; ++category) {
        if (!replace[category])
            continue;
        for (ThingTypePtr& slot : lists[category])
            if (!slot)
                slot = m_nullThingType;
    }
    std::unique_lock lock(m_listsMutex);
    for (int category = 0; category < ThingLastCategory; ++category) {
        if (!replace[category])
            continue;
        m_thingTypes[category].swap(lists[category]);
        if (category == m_sweepCategory)
            m_sweepPosition = 0;
    }
    // The old lists are released by the caller, after the lock.
}

bool ThingTypeManager::loadDat(std::string file)
{
    m_datLoaded = false;
    m_loadError.clear();
    m_datSignature = 0;
    m_contentRevision = 0;

    // The new lists are filled aside and swapped in at the end, also after an
    // error: the types read before it stay, the other ids hold the null type.
    std::array<ThingTypeList, ThingLastCategory> lists;
    std::array<bool, ThingLastCategory> sized{};
    try {
        file = g_resources.guessFilePath(file, "dat");
        const FileStreamPtr fin = g_resources.openFile(file);
        // The whole file, read once into memory that nothing fills first.
        const uint32_t size = fin->size();
        if (size > INT32_MAX)
            throw stdext::exception("in file '%s': the file is too large", fin->name());
        constexpr uint32_t HeaderSize = 12; // the signature and four counts
        if (size == 0)
            throw stdext::exception("the file is empty");
        if (size < HeaderSize)
            throw stdext::exception("the file is cut: it ends after %d bytes, inside its header of %d bytes", int(size),
                                    int(HeaderSize));
        const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
        // A stream just opened reads directly: read answers the byte count.
        if (fin->read(bytes.get(), size, 1) != static_cast<int>(size))
            throw stdext::exception("in file '%s': read failed", fin->name());
        DatReader reader(bytes.get(), size, fin->name());

        m_datSignature = reader.getU32();
        m_contentRevision = static_cast<uint16_t>(m_datSignature);

        std::array<uint16_t, ThingLastCategory> counts{};
        for (uint16_t& count : counts)
            count = reader.getU16();
        // No file of any version starts so: a header overwritten with zeros
        // would load nothing, and every thing be drawn as missing.
        if (m_datSignature == 0 && counts == std::array<uint16_t, ThingLastCategory>{})
            throw stdext::exception("its header is all zeros: no signature and no thing types");

        // Every record takes a few bytes at least (its end byte and a frame
        // group's sizes, or a creature's empty group count): counts that the
        // rest of the file cannot hold are refused before any list is sized.
        const ThingType::DatFormat format = ThingType::DatFormat::current();
        uint64_t least = 0;
        size_t types = 0;
        for (int category = 0; category < ThingLastCategory; ++category) {
            const int records = std::max(0, counts[category] - firstId(category) + 1);
            const int recordSize = category == ThingCategoryCreature && format.frameGroups ? 2 : 7;
            least += static_cast<uint64_t>(records) * recordSize;
            types += static_cast<size_t>(records);
        }
        if (least > reader.remaining())
            throw stdext::exception("corrupt data (the file cannot hold the thing types its header counts)");

        // The replaced load goes before the new one is made: its memory is
        // free, and still cached, for the new types, and the two never take
        // room together. While a loader runs only the texture sweep reads the
        // lists; it finds them empty meanwhile.
        sized.fill(true);
        publish(lists, sized);
        releaseLists(lists);

        for (int category = 0; category < ThingLastCategory; ++category) {
            // Empty slots get the null type when the list is published.
            lists[category].resize(static_cast<size_t>(counts[category]) + 1);
        }

        const ThingTypeArena::Ptr arena(ThingTypeArena::make(types));
        for (int category = 0; category < ThingLastCategory; ++category) {
            ThingTypeList& list = lists[category];
            for (uint32_t id = firstId(category); id <= counts[category]; ++id) {
                ThingTypePtr type = arena->create();
                try {
                    type->unserialize(static_cast<uint16_t>(id), static_cast<ThingCategory>(category), reader, format);
                } catch (const std::exception& e) {
                    // Where it broke, for the player's message.
                    throw stdext::exception("%s (%s %d)", e.what(), categoryName(category), int(id));
                }
                list[id] = std::move(type);
            }
        }

        publish(lists, sized);
        releaseLists(lists);
        m_datLoaded = true;
        if (g_luaInterface.isInitialized())
            g_luaInterface.callGlobalField("g_things", "onLoadDat", file);
        return true;
    } catch (const std::exception& e) {
        publish(lists, sized);
        releaseLists(lists);
        m_loadError = e.what();
        g_logger.error(stdext::format_string("Failed to read dat '%s': %s'", file, e.what()));
        return false;
    }
}

bool ThingTypeManager::loadZaml(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "zaml");
    try {
        const ZAMLDocumentPtr doc = ZAMLDocument::parse(path);
        for (const ZAMLNodePtr& categoryNode : doc->children()) {
            ThingCategory category;
            const std::string& tag = categoryNode->tag();
            if (tag == "items")
                category = ThingCategoryItem;
            else if (tag == "creatures")
                category = ThingCategoryCreature;
            else if (tag == "effects")
                category = ThingCategoryEffect;
            else if (tag == "missiles")
                category = ThingCategoryMissile;
            else
                throw ZAMLException(categoryNode, "not a valid thing category");

            for (const ZAMLNodePtr& idNode : categoryNode->children()) {
                // The whole tag must be a number that fits 16 bits: a wider
                // one would otherwise wrap onto another thing type.
                const auto number = stdext::cast<int32_t>(idNode->tag());
                if (number < 0 || number > UINT16_MAX)
                    throw stdext::make_cast_exception<std::string, uint16_t>();
                const auto id = static_cast<uint16_t>(number);
                const ThingTypePtr& type = getThingType(id, category);
                if (type == m_nullThingType)
                    throw ZAMLException(idNode, "thing not found");
                type->unserializeZaml(idNode);
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to read dat zaml '%s': %s'", path, e.what()));
        return false;
    }
}

const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category)
{
    if (category < ThingLastCategory && id < m_thingTypes[category].size())
        return m_thingTypes[category][id];
    g_logger.error(stdext::format_string("invalid thing type client id %d in category %d", static_cast<int>(id),
                                         static_cast<int>(category)));
    return m_nullThingType;
}

const ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category)
{
    if (category >= ThingLastCategory)
        throw stdext::exception("invalid thing type category %d", static_cast<int>(category));
    return m_thingTypes[category];
}

ThingTypePtr ThingTypeManager::findShared(const ThingType& type)
{
    std::shared_lock lock(m_listsMutex);
    const ThingCategory category = type.getCategory();
    if (category >= ThingLastCategory || type.getId() >= m_thingTypes[category].size())
        return nullptr;
    const ThingTypePtr& slot = m_thingTypes[category][type.getId()];
    return slot.get() == &type ? slot : nullptr;
}

ThingTypeList ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category)
{
    ThingTypeList found;
    const uint64_t flag = thingAttrToFlag(attr);
    if (category >= ThingLastCategory || flag == 0)
        return found;
    for (const ThingTypePtr& type : m_thingTypes[category])
        if (!type->isNull() && (type->getFlags() & flag) != 0)
            found.push_back(type);
    return found;
}

void ThingTypeManager::sweepTextures()
{
    ThingTypeList unused;
    {
        std::shared_lock lock(m_listsMutex);
        // Scans may overlap on different workers; they share the cursor.
        std::lock_guard cursorLock(m_sweepMutex);
        if (m_sweepCategory >= ThingLastCategory)
            m_sweepCategory = 0;
        const ThingTypeList& list = m_thingTypes[m_sweepCategory];
        // A list shorter than where the scan stopped (reloaded meanwhile) is
        // finished at once, like an empty one.
        const size_t end = std::min(list.size(), m_sweepPosition + SweepBatch);
        for (size_t position = m_sweepPosition; position < end; ++position) {
            const ThingTypePtr& type = list[position];
            if (type->hasTexture() && type->getLastTimeUsage() > SweepIdleMillis)
                unused.push_back(type);
        }
        m_sweepPosition = end;
        // A category is scanned to its end before the next one starts.
        if (end == list.size()) {
            m_sweepPosition = 0;
            ++m_sweepCategory;
        }
    }
    if (unused.empty())
        return;
    g_dispatcher.addEvent([unused = std::move(unused)] {
        for (const ThingTypePtr& type : unused)
            type->unload();
    });
}
