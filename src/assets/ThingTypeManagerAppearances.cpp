// The loaders of the appearance catalog: its "catalog-content" index, the
// appearances file with every thing type, and the static data with the races.
#include "assets/SpriteAppearances.h"
#include "assets/ThingTypeArena.h"
#include "assets/ThingTypeManager.h"
#include "assets/schemas/appearances.pb.h"
#include "assets/schemas/staticdata.pb.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/exception.h"
#include "stdext/format.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

using json = nlohmann::json;

// The catalog index: a JSON array of entry objects.
json readCatalog(const std::string& dir)
{
    const std::string path = g_resources.resolvePath(g_resources.guessFilePath(dir + "catalog-content", "json"));
    return json::parse(g_resources.readFileContents(path));
}

// Every entry of the index is an object (the library's type error 305 else).
void requireObject(const json& entry)
{
    if (!entry.is_object())
        throw json::type_error::create(305, "cannot use operator[] with a string argument with " +
                                                std::string(entry.type_name()), &entry);
}

// A sprite id of a sheet entry: any JSON number or boolean (the library's
// type error otherwise) that fits a sprite id; a larger one would overflow
// the sprite count.
int32_t spriteIdOf(const json& entry, const char* key)
{
    const auto value = entry.at(key).get<long double>();
    if (!(value >= 0 && value < static_cast<long double>(std::numeric_limits<int32_t>::max())))
        throw stdext::exception(stdext::format_string("'%s' is out of range", key));
    return static_cast<int32_t>(value);
}

// The "file" of an entry, a file in the catalog's own folder: a name that is
// absolute or holds a separator or ".." would read from anywhere else.
std::string fileOf(const json& entry)
{
    std::string file = entry.at("file").get<std::string>();
    if (file.find_first_of("/\\") != std::string::npos || file.find("..") != std::string::npos)
        throw stdext::exception(stdext::format_string("the file '%s' lies outside the catalog's folder", file));
    return file;
}

int32_t spriteTypeOf(const json& entry)
{
    const auto value = entry.at("spritetype").get<long double>();
    if (!(std::abs(value) < static_cast<long double>(std::numeric_limits<int32_t>::max())))
        throw stdext::exception("'spritetype' is out of range");
    return static_cast<int32_t>(value);
}

// The named file of the catalog, read whole and parsed from memory.
template <typename Message>
void parseCatalogFile(const std::string& dir, const std::string& file, Message& message, const char* error)
{
    const std::string path = g_resources.resolvePath(stdext::format_string("%s%s", dir, file));
    if (!message.ParseFromString(g_resources.readFileContents(path)))
        throw stdext::exception(error);
}

} // namespace

bool ThingTypeManager::loadAppearances(const std::string& dir)
{
    namespace pb = zantor::protobuf::appearances;
    try {
        const json catalog = readCatalog(dir);
        // The sheets of a catalog read before would answer first for the
        // same sprite ids, and a sheet that failed then would stay failed.
        g_spriteAppearances.clearSheets();
        std::string appearancesFile;
        int32_t lastSpriteId = 0;
        for (const json& entry : catalog) {
            requireObject(entry);
            const json& type = entry.at("type");
            if (type == "appearances") {
                appearancesFile = fileOf(entry);
            } else if (type == "sprite") {
                const int32_t last = spriteIdOf(entry, "lastspriteid");
                const auto file = fileOf(entry);
                const int32_t spriteType = spriteTypeOf(entry);
                const int32_t first = spriteIdOf(entry, "firstspriteid");
                g_spriteAppearances.addSpriteSheet(
                    std::make_shared<SpriteSheet>(first, last, static_cast<SheetSpriteType>(spriteType), file));
                lastSpriteId = std::max(lastSpriteId, last);
            }
        }
        g_spriteAppearances.setSpritesCount(lastSpriteId + 1);
        g_spriteAppearances.setPath(dir);

        pb::Appearances appearances;
        parseCatalogFile(dir, appearancesFile, appearances, "Couldn't parse appearances lib.");

        const std::array<const google::protobuf::RepeatedPtrField<pb::Appearance>*, ThingLastCategory> lists = {
            &appearances.object(), &appearances.outfit(), &appearances.effect(), &appearances.missile()
        };
        size_t types = 0;
        for (const auto* list : lists)
            types += static_cast<size_t>(list->size());
        const ThingTypeArena::Ptr arena(ThingTypeArena::make(types));
        for (int category = 0; category < ThingLastCategory; ++category) {
            uint32_t highest = 0;
            for (const pb::Appearance& appearance : *lists[category])
                highest = std::max(highest, appearance.id());
            // Ids are kept in 16 bits; a larger one would size a list of
            // billions of entries.
            if (highest > UINT16_MAX)
                throw stdext::exception(stdext::format_string("appearance id %d is out of range", highest));

            std::array<ThingTypeList, ThingLastCategory> replacement;
            ThingTypeList& list = replacement[category];
            // Empty slots get the null type when the list is published.
            list.resize(static_cast<size_t>(highest) + 1);
            for (const pb::Appearance& appearance : *lists[category]) {
                ThingTypePtr type = arena->create();
                type->unserializeAppearance(static_cast<uint16_t>(appearance.id()), static_cast<ThingCategory>(category),
                                            appearance);
                list[appearance.id()] = std::move(type);
            }
            std::array<bool, ThingLastCategory> replace{};
            replace[category] = true;
            publish(replacement, replace);
        }

        m_datLoaded = true;
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to load '%s' (Appearances): %s", dir, e.what()));
        return false;
    }
}

bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    try {
        const json catalog = readCatalog(dir);
        std::string staticDataFile;
        for (const json& entry : catalog) {
            requireObject(entry);
            if (entry.at("type") == "staticdata")
                staticDataFile = fileOf(entry);
        }

        zantor::protobuf::staticdata::Staticdata staticData;
        parseCatalogFile(dir, staticDataFile, staticData, "Couldn't parse staticdata lib.");

        m_races.clear();
        m_races.reserve(static_cast<size_t>(staticData.monsters_size()) + static_cast<size_t>(staticData.bosses_size()));
        appendRaces(staticData.monsters(), false);
        appendRaces(staticData.bosses(), true);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to load '%s' (StaticData): %s", dir, e.what()));
        return false;
    }
}

void ThingTypeManager::appendRaces(
    const google::protobuf::RepeatedPtrField<zantor::protobuf::staticdata::Creature>& creatures, bool boss)
{
    for (const zantor::protobuf::staticdata::Creature& creature : creatures) {
        RaceType race;
        race.raceId = creature.raceid();
        race.name = creature.name();
        race.boss = boss;
        const zantor::protobuf::staticdata::Outfit& outfit = creature.outfit();
        if (outfit.lookitem() != 0) {
            race.outfit.auxType = static_cast<uint16_t>(outfit.lookitem());
        } else {
            race.outfit.lookType = static_cast<uint16_t>(outfit.looktype());
            race.outfit.addons = static_cast<uint8_t>(outfit.lookaddons());
            if (outfit.has_colors()) {
                const auto& colors = outfit.colors();
                race.outfit.head = static_cast<uint8_t>(colors.head());
                race.outfit.body = static_cast<uint8_t>(colors.body());
                race.outfit.legs = static_cast<uint8_t>(colors.legs());
                race.outfit.feet = static_cast<uint8_t>(colors.feet());
            }
        }
        m_races.push_back(std::move(race));
    }
}

const RaceType& ThingTypeManager::getRaceData(uint32_t raceId) const
{
    static const RaceType empty;
    const auto it = std::find_if(m_races.begin(), m_races.end(), [raceId](const RaceType& race) { return race.raceId == raceId; });
    return it == m_races.end() ? empty : *it;
}

std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& text) const
{
    std::vector<RaceType> found;
    for (const RaceType& race : m_races)
        if (race.name.find(text) != std::string::npos)
            found.push_back(race);
    return found;
}
