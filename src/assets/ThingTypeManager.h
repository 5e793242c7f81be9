#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "assets/RaceType.h"
#include "assets/ThingType.h"

namespace google::protobuf {
template <typename Element>
class RepeatedPtrField;
}
namespace zantor::protobuf::staticdata {
class Creature;
}

// The thing-type manager g_things: every thing type in four lists indexed by
// client id, one per category. Unfilled slots, and every look-up of an
// unknown id, answer the one shared null thing type, never an empty pointer.
//
// Threads: loaders and look-ups run on the Lua thread (and look-ups also on
// the pool tasks recording draw pools, which never overlap a loader). The
// texture sweep walks the lists from a pool worker at any time: it reads them
// under a shared lock, and a loader takes the replaced lists out, builds its
// new lists aside and swaps them in, each under the exclusive lock, so a
// reload never frees a list that the sweep is walking.
class ThingTypeManager
{
public:
    static constexpr int SweepBatch = 500;
    static constexpr int64_t SweepIdleMillis = 60000;

    void init();
    void terminate();

    bool loadDat(std::string file);
    bool loadZaml(const std::string& file);
    // What the last failed loadDat or loadAppearances found wrong (the
    // reason of its error line, naming the file of a catalog), for the
    // message the player sees; empty after a load that succeeded.
    const std::string& getLoadError() const { return m_loadError; }
    // The appearance catalog in the folder dir (a prefix ending with a
    // slash): its "catalog-content" index, the sprite sheets it lists and the
    // appearances file. Logs one error line and answers false on any error;
    // categories completed before it keep their new types.
    bool loadAppearances(const std::string& dir);
    // The creature races of the catalog's static-data file.
    bool loadStaticData(const std::string& dir);

    // The first race with the id, else a shared empty race.
    const RaceType& getRaceData(uint32_t raceId) const;
    // Every race whose name holds text (case-sensitive), in list order.
    std::vector<RaceType> getRacesByName(const std::string& text) const;
    const std::vector<RaceType>& getRaces() const { return m_races; }
    void appendRaces(const google::protobuf::RepeatedPtrField<zantor::protobuf::staticdata::Creature>& creatures,
                     bool boss);

    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }

    // Logs "invalid thing type client id %d in category %d" and answers the
    // null type for an id or category out of range.
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category);
    // Throws stdext::exception "invalid thing type category %d".
    const ThingTypeList& getThingTypes(ThingCategory category);
    // Every type of the category, in id order, with the attribute's flag bit.
    ThingTypeList findThingTypeByAttr(ThingAttr attr, ThingCategory category);
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }
    // The lists' own pointer to this very type; empty when no list holds it
    // (a reload replaced it, or it was made elsewhere). Any thread.
    ThingTypePtr findShared(const ThingType& type);

    // One run of the texture sweep (a pool worker calls it every 2 s): looks
    // at the next 500 types of the category it is in (the next category once
    // this one is done) and hands those whose textures went unused for more
    // than a minute to g_dispatcher, which unloads them.
    void sweepTextures();

    // Replaces the lists of the given categories at once (loaders and tests).
    void publish(std::array<ThingTypeList, ThingLastCategory>& lists, const std::array<bool, ThingLastCategory>& replace);

private:
    std::array<ThingTypeList, ThingLastCategory> m_thingTypes;
    std::vector<RaceType> m_races;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    std::string m_loadError;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;

    // Guards the list vectors against the sweep; the Lua thread reads them
    // without it.
    std::shared_mutex m_listsMutex;
    // The sweep's cursor: the category it is in and where in it the next
    // scan starts; m_sweepMutex serialises scans, which hold the lists
    // shared.
    std::mutex m_sweepMutex;
    uint8_t m_sweepCategory = 0;
    size_t m_sweepPosition = 0;
};

extern ThingTypeManager g_things;
