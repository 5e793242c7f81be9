/*
 * Compares the reverb preset table of stdext with the presets published in the OpenAL header
 * efx-presets.h. One expected table pairs names with the header's macros; a helper compares two
 * property sets down to the bit and reports the differing field by name. The main test walks both
 * tables by index, so order and length count as well as values, and then fetches the same preset
 * by name. Two further tests cover the sign of zeros and the strictness of the name lookup.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <AL/efx-presets.h>

#include "stdext/ReverbPresets.h"

namespace {

// One row of the expected table. The EFX macros expand to brace-enclosed initializers, so they can
// fill a struct member here but cannot be passed to a function as they stand.
struct Expected
{
    // Serves both as the expected name at the row's index and as the key for the lookup. It does
    // not always mirror the macro: "sportsGymnasium" goes with SPORT_GYMNASIUM and
    // "domedSaintPauls" with DOME_SAINTPAULS, so names cannot be derived mechanically from the
    // header.
    const char* name;
    // Held by value, built from the macro when the table is initialized, so it owes nothing to the
    // table under test.
    EFXEAXREVERBPROPERTIES properties;
};

// Each name beside the published preset it stands for, in table order.
const Expected ExpectedPresets[] = {
    { "generic", EFX_REVERB_PRESET_GENERIC },
    { "paddedCell", EFX_REVERB_PRESET_PADDEDCELL },
    { "room", EFX_REVERB_PRESET_ROOM },
    { "bathroom", EFX_REVERB_PRESET_BATHROOM },
    { "livingRoom", EFX_REVERB_PRESET_LIVINGROOM },
    { "stoneRoom", EFX_REVERB_PRESET_STONEROOM },
    { "auditorium", EFX_REVERB_PRESET_AUDITORIUM },
    { "concertHall", EFX_REVERB_PRESET_CONCERTHALL },
    { "cave", EFX_REVERB_PRESET_CAVE },
    { "arena", EFX_REVERB_PRESET_ARENA },
    { "hangar", EFX_REVERB_PRESET_HANGAR },
    { "carpetedHallway", EFX_REVERB_PRESET_CARPETEDHALLWAY },
    { "hallway", EFX_REVERB_PRESET_HALLWAY },
    { "stoneCorridor", EFX_REVERB_PRESET_STONECORRIDOR },
    { "alley", EFX_REVERB_PRESET_ALLEY },
    { "forest", EFX_REVERB_PRESET_FOREST },
    { "city", EFX_REVERB_PRESET_CITY },
    { "mountains", EFX_REVERB_PRESET_MOUNTAINS },
    { "quarry", EFX_REVERB_PRESET_QUARRY },
    { "plain", EFX_REVERB_PRESET_PLAIN },
    { "parkingLot", EFX_REVERB_PRESET_PARKINGLOT },
    { "sewerPipe", EFX_REVERB_PRESET_SEWERPIPE },
    { "underWater", EFX_REVERB_PRESET_UNDERWATER },
    { "drugged", EFX_REVERB_PRESET_DRUGGED },
    { "dizzy", EFX_REVERB_PRESET_DIZZY },
    { "psychotic", EFX_REVERB_PRESET_PSYCHOTIC },
    { "castleSmallRoom", EFX_REVERB_PRESET_CASTLE_SMALLROOM },
    { "castleMediumRoom", EFX_REVERB_PRESET_CASTLE_MEDIUMROOM },
    { "castleLargeRoom", EFX_REVERB_PRESET_CASTLE_LARGEROOM },
    { "castleHall", EFX_REVERB_PRESET_CASTLE_HALL },
    { "castleCupboard", EFX_REVERB_PRESET_CASTLE_CUPBOARD },
    { "castleCourtyard", EFX_REVERB_PRESET_CASTLE_COURTYARD },
    { "castleAlcove", EFX_REVERB_PRESET_CASTLE_ALCOVE },
    { "factoryHall", EFX_REVERB_PRESET_FACTORY_HALL },
    { "factoryShortPassage", EFX_REVERB_PRESET_FACTORY_SHORTPASSAGE },
    { "factoryLongPassage", EFX_REVERB_PRESET_FACTORY_LONGPASSAGE },
    { "factorySmallRoom", EFX_REVERB_PRESET_FACTORY_SMALLROOM },
    { "factoryMediumRoom", EFX_REVERB_PRESET_FACTORY_MEDIUMROOM },
    { "factoryLargeRoom", EFX_REVERB_PRESET_FACTORY_LARGEROOM },
    { "icePalaceAlcove", EFX_REVERB_PRESET_ICEPALACE_ALCOVE },
    { "icePalaceHall", EFX_REVERB_PRESET_ICEPALACE_HALL },
    { "icePalaceLargeRoom", EFX_REVERB_PRESET_ICEPALACE_LARGEROOM },
    { "icePalaceMediumRoom", EFX_REVERB_PRESET_ICEPALACE_MEDIUMROOM },
    { "icePalaceSmallRoom", EFX_REVERB_PRESET_ICEPALACE_SMALLROOM },
    { "spaceStationSmallRoom", EFX_REVERB_PRESET_SPACESTATION_SMALLROOM },
    { "spaceStationMediumRoom", EFX_REVERB_PRESET_SPACESTATION_MEDIUMROOM },
    { "spaceStationLargeRoom", EFX_REVERB_PRESET_SPACESTATION_LARGEROOM },
    { "spaceStationHall", EFX_REVERB_PRESET_SPACESTATION_HALL },
    { "spaceStationCupboard", EFX_REVERB_PRESET_SPACESTATION_CUPBOARD },
    { "spaceStationAlcove", EFX_REVERB_PRESET_SPACESTATION_ALCOVE },
    { "woodenAlcove", EFX_REVERB_PRESET_WOODEN_ALCOVE },
    { "woodenHall", EFX_REVERB_PRESET_WOODEN_HALL },
    { "woodenCupboard", EFX_REVERB_PRESET_WOODEN_CUPBOARD },
    { "woodenSmallRoom", EFX_REVERB_PRESET_WOODEN_SMALLROOM },
    { "woodenMediumRoom", EFX_REVERB_PRESET_WOODEN_MEDIUMROOM },
    { "woodenLargeRoom", EFX_REVERB_PRESET_WOODEN_LARGEROOM },
    { "sportsEmptyStadium", EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM },
    { "sportsSquashCourt", EFX_REVERB_PRESET_SPORT_SQUASHCOURT },
    { "sportsSmallSwimmingPool", EFX_REVERB_PRESET_SPORT_SMALLSWIMMINGPOOL },
    { "sportsLargeSwimmingPool", EFX_REVERB_PRESET_SPORT_LARGESWIMMINGPOOL },
    { "sportsGymnasium", EFX_REVERB_PRESET_SPORT_GYMNASIUM },
    { "sportsFullStadium", EFX_REVERB_PRESET_SPORT_FULLSTADIUM },
    { "sportsStadiumTannoy", EFX_REVERB_PRESET_SPORT_STADIUMTANNOY },
    { "prefabWorkshop", EFX_REVERB_PRESET_PREFAB_WORKSHOP },
    { "prefabSchoolroom", EFX_REVERB_PRESET_PREFAB_SCHOOLROOM },
    { "prefabOutHouse", EFX_REVERB_PRESET_PREFAB_OUTHOUSE },
    { "prefabCaravan", EFX_REVERB_PRESET_PREFAB_CARAVAN },
    { "prefabPractiseRoom", EFX_REVERB_PRESET_PREFAB_PRACTISEROOM },
    { "domeTomb", EFX_REVERB_PRESET_DOME_TOMB },
    { "pipeSmall", EFX_REVERB_PRESET_PIPE_SMALL },
    { "domedSaintPauls", EFX_REVERB_PRESET_DOME_SAINTPAULS },
    { "pipeLongThin", EFX_REVERB_PRESET_PIPE_LONGTHIN },
    { "pipeLarge", EFX_REVERB_PRESET_PIPE_LARGE },
    { "pipeResonant", EFX_REVERB_PRESET_PIPE_RESONANT },
    { "outdoorsBackyard", EFX_REVERB_PRESET_OUTDOORS_BACKYARD },
    { "outdoorsRollingPlains", EFX_REVERB_PRESET_OUTDOORS_ROLLINGPLAINS },
    { "outdoorsDeepCanyon", EFX_REVERB_PRESET_OUTDOORS_DEEPCANYON },
    { "outdoorsCreek", EFX_REVERB_PRESET_OUTDOORS_CREEK },
    { "outdoorsValley", EFX_REVERB_PRESET_OUTDOORS_VALLEY },
    { "moodHeaven", EFX_REVERB_PRESET_MOOD_HEAVEN },
    { "moodHell", EFX_REVERB_PRESET_MOOD_HELL },
    { "moodMemory", EFX_REVERB_PRESET_MOOD_MEMORY },
    { "drivingCommentator", EFX_REVERB_PRESET_DRIVING_COMMENTATOR },
    { "drivingPitGarage", EFX_REVERB_PRESET_DRIVING_PITGARAGE },
    { "drivingFullGrandstand", EFX_REVERB_PRESET_DRIVING_FULLGRANDSTAND },
    { "drivingEmptyGrandstand", EFX_REVERB_PRESET_DRIVING_EMPTYGRANDSTAND },
    { "drivingTunnel", EFX_REVERB_PRESET_DRIVING_TUNNEL },
    { "cityStreets", EFX_REVERB_PRESET_CITY_STREETS },
    { "citySubway", EFX_REVERB_PRESET_CITY_SUBWAY },
    { "cityMuseum", EFX_REVERB_PRESET_CITY_MUSEUM },
    { "cityLibrary", EFX_REVERB_PRESET_CITY_LIBRARY },
    { "cityUnderpass", EFX_REVERB_PRESET_CITY_UNDERPASS },
    { "dustyRoom", EFX_REVERB_PRESET_DUSTYROOM },
    { "chapel", EFX_REVERB_PRESET_CHAPEL },
    { "smallWaterRoom", EFX_REVERB_PRESET_SMALLWATERROOM },
};

// Field by field, comparing bit patterns so that a negative zero must stay one.
void expectSame(const EFXEAXREVERBPROPERTIES& actual, const EFXEAXREVERBPROPERTIES& expected, const std::string& name)
{
    // Takes copies of both floats, so their bytes can be compared through plain addresses, and
    // captures the preset name for the message. With ==, 0.0f and -0.0f would pass as equal; here
    // they differ in the sign bit and the message reads "0 vs -0".
    const auto same = [&](float a, float e, const char* field) {
        // A non-fatal check, so one run lists all differing fields of a preset. The stream prints
        // six significant digits by default, so two floats that differ only in their last bits can
        // look the same in the message although the check failed.
        EXPECT_EQ(std::memcmp(&a, &e, sizeof a), 0) << name << "." << field << ": " << a << " vs " << e;
    };
    // The checks follow the member order of the struct. Comparing the whole struct in one memcmp
    // would be shorter but could not say which field is wrong.
    same(actual.flDensity, expected.flDensity, "density");
    same(actual.flDiffusion, expected.flDiffusion, "diffusion");
    same(actual.flGain, expected.flGain, "gain");
    same(actual.flGainHF, expected.flGainHF, "gainHF");
    same(actual.flGainLF, expected.flGainLF, "gainLF");
    same(actual.flDecayTime, expected.flDecayTime, "decayTime");
    same(actual.flDecayHFRatio, expected.flDecayHFRatio, "decayHFRatio");
    same(actual.flDecayLFRatio, expected.flDecayLFRatio, "decayLFRatio");
    same(actual.flReflectionsGain, expected.flReflectionsGain, "reflectionsGain");
    same(actual.flReflectionsDelay, expected.flReflectionsDelay, "reflectionsDelay");
    // The pan is a vector of three floats. The message carries the same field name for each of
    // them, so the index has to be worked out from the printed values.
    for (int i = 0; i < 3; ++i)
        same(actual.flReflectionsPan[i], expected.flReflectionsPan[i], "reflectionsPan");
    same(actual.flLateReverbGain, expected.flLateReverbGain, "lateReverbGain");
    same(actual.flLateReverbDelay, expected.flLateReverbDelay, "lateReverbDelay");
    // The late reverb has its own pan vector, separate from that of the reflections, and needs its
    // own loop.
    for (int i = 0; i < 3; ++i)
        same(actual.flLateReverbPan[i], expected.flLateReverbPan[i], "lateReverbPan");
    same(actual.flEchoTime, expected.flEchoTime, "echoTime");
    same(actual.flEchoDepth, expected.flEchoDepth, "echoDepth");
    same(actual.flModulationTime, expected.flModulationTime, "modulationTime");
    same(actual.flModulationDepth, expected.flModulationDepth, "modulationDepth");
    same(actual.flAirAbsorptionGainHF, expected.flAirAbsorptionGainHF, "airAbsorptionGainHF");
    same(actual.flHFReference, expected.flHFReference, "hfReference");
    same(actual.flLFReference, expected.flLFReference, "lfReference");
    same(actual.flRoomRolloffFactor, expected.flRoomRolloffFactor, "roomRolloffFactor");
    // This member is an integer, so plain equality is exact; sending it through the lambda would
    // convert it to float first.
    EXPECT_EQ(actual.iDecayHFLimit, expected.iDecayHFLimit) << name << ".decayHFLimit";
}

} // namespace

// Checks each preset twice, once by position and once through the lookup, so that a wrong value, a
// swapped pair of rows and a lookup that lands on the wrong row all show up.
TEST(ReverbPresets, EveryPresetHoldsThePublishedValuesInTableOrder)
{
    const auto& presets = stdext::reverbPresets();
    // Must be fatal and come first: the loop runs to the size of one table and uses the same index
    // in the other, so a longer preset table would read past the end of the expected one.
    ASSERT_EQ(std::size(ExpectedPresets), presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        // Pins the order. If a row were inserted in only one table, the names would disagree from
        // that index on, and the printed index shows where it starts.
        EXPECT_EQ(presets[i].name, ExpectedPresets[i].name) << i;
        expectSame(presets[i].properties, ExpectedPresets[i].properties, ExpectedPresets[i].name);
        // Searches with the expected name rather than the one from the table, so a misspelt table
        // entry makes the lookup fail too.
        const EFXEAXREVERBPROPERTIES* found = stdext::findReverbPreset(ExpectedPresets[i].name);
        // Fatal, because the next statement dereferences the pointer.
        ASSERT_NE(found, nullptr) << ExpectedPresets[i].name;
        expectSame(*found, ExpectedPresets[i].properties, ExpectedPresets[i].name);
    }
}

// States the sign directly with signbit, without going through the header's macros. A value
// comparison could not see it, as -0.0f == 0.0f is true.
TEST(ReverbPresets, NegativeZerosAreKept)
{
    // In these presets the third component of the reflections pan carries the minus sign; dropping
    // it when the table is edited breaks this loop.
    for (const char* name : { "outdoorsBackyard", "prefabOutHouse", "cityMuseum", "cityLibrary" }) {
        const auto* preset = stdext::findReverbPreset(name);
        ASSERT_NE(preset, nullptr) << name;
        EXPECT_TRUE(std::signbit(preset->flReflectionsPan[2])) << name;
    }
    // The counterpart with a positive zero: without it, a table with the sign set everywhere would
    // pass this test.
    EXPECT_FALSE(std::signbit(stdext::findReverbPreset("generic")->flReflectionsPan[2]));
}

TEST(ReverbPresets, LookupIsExactAndCaseSensitive)
{
    const auto* generic = stdext::findReverbPreset("generic");
    ASSERT_NE(generic, nullptr);
    // Written out as a literal, so this value is also held independently of the header.
    EXPECT_FLOAT_EQ(generic->flDecayTime, 1.49f);
    EXPECT_EQ(generic->iDecayHFLimit, 1);
    EXPECT_NE(stdext::findReverbPreset("domedSaintPauls"), nullptr);
    const auto* cave = stdext::findReverbPreset("cave");
    ASSERT_NE(cave, nullptr);
    EXPECT_FLOAT_EQ(cave->flDecayTime, 2.91f);
    // The integer flag is 1 for "generic" and 0 for "cave", which shows that it comes from the
    // preset and is not one fixed value.
    EXPECT_EQ(cave->iDecayHFLimit, 0);
    // None of these may match: other letter case, a trailing blank, the empty text and the macro's
    // own name are refused. "castleShortPassage" and "drivingIncarRacer" look like regular names
    // but are not in the table.
    for (const char* name : { "Generic", "GENERIC", "generic ", "", "castleShortPassage", "drivingIncarRacer", "EFX_REVERB_PRESET_GENERIC" })
        EXPECT_EQ(stdext::findReverbPreset(name), nullptr) << name;
}
