// Thing-type descriptions in markup applied over loaded thing types.
#include "support/AssetTestSupport.h"

#include <string>

using luatest::LogCapture;
using testsupport::DatWriter;

namespace {

// Loads a small generated dat, then applies ZAML text to the live thing types in g_things and
// reads the settings back through their getters. Each test hands its text to loadText(), which
// writes it to a file and loads that file. The dat is not reloaded between two texts of one test,
// so settings pile up, and the tests use this to check repeated and partly applied documents.
class ThingTypeZaml : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        DatWriter dat;
        dat.addItem().flag(31); // 100: full ground (raw 31 is code 30 at 1098)
        dat.addItem();          // 101
        dat.addCreature();      // 1
        dat.addMissile();       // 1
        ASSERT_TRUE(load(dat));
    }

    bool loadText(const std::string& text)
    {
        write("things.zaml", text);
        return g_things.loadZaml("/things");
    }
};

} // namespace

TEST_F(ThingTypeZaml, SettingsChangeOpacityImageAndTheReversedFullGroundFlag)
{
    const std::string text = "items\n"
                             "  100\n"
                             "    full-ground: true\n"
                             "    opacity: 0.5\n"
                             "  101\n"
                             "    full-ground: false\n"
                             "    image: \"/images/door\\tx\"\n"
                             "    unknown: 3\n"
                             "    opacity: ~\n"
                             "creatures\n"
                             "  1\n"
                             "    opacity: 0.25\n"
                             "missiles\n"
                             "  1\n"
                             "    image: /images/arrow\n";
    // The second pass proves that the flag is set from the document and not toggled: full-ground:
    // true makes item 100 false, and a toggle would turn it back to true.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(loadText(text)) << pass;
        EXPECT_FALSE(item(100)->isFullGround());
        EXPECT_FLOAT_EQ(item(100)->getOpacity(), 0.5f);
        EXPECT_TRUE(item(101)->isFullGround());
        EXPECT_EQ(item(101)->getCustomImage(), "/images/door\tx");
        // The null value ~ leaves the default of 1.0, and the unknown key above it does not fail
        // the load.
        EXPECT_FLOAT_EQ(item(101)->getOpacity(), 1.0f);
        EXPECT_FLOAT_EQ(g_things.getThingType(1, ThingCategoryCreature)->getOpacity(), 0.25f);
        EXPECT_EQ(g_things.getThingType(1, ThingCategoryMissile)->getCustomImage(), "/images/arrow");
    }
}

TEST_F(ThingTypeZaml, BadDocumentsFailWithTheirErrorAndKeepEarlierSettings)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // 65636 is 65536 + 100, so an id cut to 16 bits would hit item 100; the cast has to refuse it.
    // Id 50 lies below the first item and 102 just past the last.
    const Case cases[] = {
        { "item\n  100\n    opacity: 0.5\n", "not a valid thing category" },
        { "items\n  101\n    opacity: 0.75\n  100a\n    opacity: 0.5\n", "failed to cast" },
        { "items\n  65636\n    opacity: 0.5\n", "failed to cast" },
        { "items\n  50\n    opacity: 0.5\n", "thing not found" },
        { "items\n  102\n    opacity: 0.5\n", "thing not found" },
        { "items\n  100\n    opacity: half\n", "failed to cast node value 'half'" },
        { "items\n  100\n    full-ground: yes\n", "failed to cast node value 'yes'" },
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps earlier failures out of the count of one line below.
        LogCapture log;
        EXPECT_FALSE(loadText(c.text)) << c.text;
        const auto lines = log.matching("Failed to read dat zaml '/things.zaml': ");
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].back(), '\'');
    }
    // The setting before the bad id stayed applied.
    EXPECT_FLOAT_EQ(item(101)->getOpacity(), 0.75f);

    // An id beyond the list is also logged by the look-up.
    LogCapture log;
    // The dat holds no effect, so id 7 misses.
    EXPECT_FALSE(loadText("effects\n  7\n    opacity: 0.5\n"));
    EXPECT_EQ(log.matching("invalid thing type client id 7 in category 2").size(), 1u);

    EXPECT_FALSE(g_things.loadZaml("/missing"));
}
