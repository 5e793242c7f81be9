// Loading the appearance catalog into g_things: the "catalog-content" index,
// the sprite sheets it lists, the appearances file and the static data.
#include "support/AssetTestSupport.h"
#include "assets/SpriteAppearances.h"
#include "assets/schemas/appearances.pb.h"
#include "assets/schemas/staticdata.pb.h"
#include "image/Image.h"
#include "support/SpriteSheetWriter.h"

#include <string>
#include <vector>

using luatest::LogCapture;
namespace pb = zantor::protobuf::appearances;
namespace sd = zantor::protobuf::staticdata;

namespace {

// Searches the captured lines one by one for text as a substring, so callers can give just the
// fixed part of a message. An empty text is found in any line, even an empty one; it then asks for
// no more than one logged line of whatever content.
bool logged(const LogCapture& log, const std::string& text)
{
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Fixture for catalog loads. On top of the base class it starts and stops g_spriteAppearances, and
// it offers helpers that write a catalog folder from protobuf messages built in the test, so that
// what goes in stands next to what is expected of g_things.
class AppearanceLoader : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so g_spriteAppearances starts and
        // ends while whatever ThingsTest prepares is in place. Keep the two functions mirrored
        // when a step is added.
        ThingsTest::SetUp();
        g_spriteAppearances.init();
    }
    void TearDown() override
    {
        g_spriteAppearances.terminate();
        ThingsTest::TearDown();
    }

    // The catalog folder: index entries and the appearances file beside it.
    void writeCatalog(const std::string& entries, const pb::Appearances& appearances)
    {
        // The entries are the inside of the JSON array, pasted in as raw text and not checked.
        // This lets a test write an empty array with "" or a broken file with "{", which becomes
        // "[{]".
        write("catalog/catalog-content.json", "[" + entries + "]");
        write("catalog/appearances.dat", appearances.SerializeAsString());
    }
    // Puts the usual appearances entry first. The text in moreEntries follows it directly, so it
    // must begin with its own comma; the empty default leaves an array of one valid element.
    void writeCatalog(const pb::Appearances& appearances, const std::string& moreEntries = "")
    {
        writeCatalog(R"({"type": "appearances", "file": "appearances.dat"})" + moreEntries, appearances);
    }

    // Adds an object with its id and hands it back for further filling. Protobuf keeps the
    // elements of a repeated message field behind pointers, so the reference stays good while more
    // objects are added. Ids may repeat, since nothing here looks for an existing one.
    static pb::Appearance& addObject(pb::Appearances& appearances, uint32_t id)
    {
        pb::Appearance& appearance = *appearances.add_object();
        appearance.set_id(id);
        return appearance;
    }
    static uint64_t flagsOf(uint16_t id) { return item(id)->getFlags(); }
};

// Lists are sized by the highest id plus one, not by the number of appearances: items up to 30000
// give 30001 slots, outfit 2 gives 3 and missile 7 gives 8. With no effect in the file, the effect
// list still has the slot for id 0.
TEST_F(AppearanceLoader, FillsTheFourCategoriesAndAnswersTheNullTypeForIdsWithoutAppearance)
{
    pb::Appearances appearances;
    addObject(appearances, 100).set_name("stone");
    addObject(appearances, 30000).set_description("far away");
    appearances.add_outfit()->set_id(2);
    appearances.add_missile()->set_id(7);
    // A later appearance with the same id replaces the earlier one.
    addObject(appearances, 100).set_name("pebble");
    writeCatalog(appearances);

    ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 30001u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 1u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 8u);
    EXPECT_EQ(item(100)->getName(), "pebble");
    EXPECT_EQ(item(100)->getId(), 100);
    EXPECT_FALSE(item(100)->isNull());
    EXPECT_EQ(item(30000)->getDescription(), "far away");
    // Id 101 lies inside the list, between 100 and 30000, but has no appearance. The comparison is
    // of pointers, so gaps must hold the one shared null type and not a null type of their own.
    EXPECT_EQ(item(101), g_things.getNullThingType());
    EXPECT_EQ(g_things.getThingType(2, ThingCategoryCreature)->getCategory(), ThingCategoryCreature);
    EXPECT_EQ(g_things.getThingType(0, ThingCategoryEffect), g_things.getNullThingType());
}

// One load checks all rows: row i becomes the object with id 100 + i. The expected values are
// written as bit positions, not with the names of the flags, so a renumbering of the flag word
// shows up here.
TEST_F(AppearanceLoader, MapsTheFlagsOfTheCatalogOntoTheFlagWord)
{
    pb::Appearances appearances;
    struct Case
    {
        const char* what;
        std::function<void(pb::AppearanceFlags&)> set;
        uint64_t bits;
    };
    // For bottom and top the presence of the field counts, so even false sets the bit, whereas
    // clip is judged by its value. The 1ull matters: positions such as 43 lie beyond 32 bits, and
    // shifting a plain int that far is undefined.
    const std::vector<Case> cases = {
        { "bottom false still counts", [](auto& f) { f.set_bottom(false); }, 1ull << 2 },
        { "top false still counts", [](auto& f) { f.set_top(false); }, 1ull << 3 },
        { "clip false is nothing", [](auto& f) { f.set_clip(false); }, 0 },
        { "clip", [](auto& f) { f.set_clip(true); }, 1ull << 1 },
        { "hook south", [](auto& f) { f.mutable_hook()->set_south(pb::HOOK_TYPE_SOUTH); }, 1ull << 19 },
        { "hook east", [](auto& f) { f.mutable_hook()->set_east(pb::HOOK_TYPE_EAST); }, 1ull << 20 },
        { "liquid container", [](auto& f) { f.set_liquidcontainer(true); }, 1ull << 11 },
        { "unsight and take", [](auto& f) { f.set_unsight(true); f.set_take(true); }, (1ull << 15) | (1ull << 17) },
        { "top effect", [](auto& f) { f.set_topeffect(true); }, 1ull << 43 },
        { "deco kit shares expire-stop", [](auto& f) { f.set_deco_kit(true); }, 1ull << 41 },
        { "wear-out and clock expire", [](auto& f) { f.set_wearout(true); f.set_clockexpire(true); }, (1ull << 38) | (1ull << 39) },
        { "show-off socket", [](auto& f) { f.set_show_off_socket(true); }, 1ull << 42 },
        { "default action has no bit", [](auto& f) { f.mutable_default_action()->set_action(pb::PLAYER_ACTION_OPEN); }, 0 },
        { "not read: usable, corpse", [](auto& f) { f.set_usable(true); f.set_corpse(true); }, 0 },
    };
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].set(*addObject(appearances, static_cast<uint32_t>(100 + i)).mutable_flags());
    writeCatalog(appearances);

    ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
    // Compares the whole flag word, so a bit that is set in addition fails the row just as a
    // missing one does. That is what gives the rows expecting 0 their meaning.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(flagsOf(static_cast<uint16_t>(100 + i)), cases[i].bits) << cases[i].what;
    // These two ids depend on the order of the table: 104 is row 4, "hook south", and 112 is row
    // 12, "default action". A row inserted before them shifts the ids. The default action is kept
    // as a value although its row expects no bit.
    EXPECT_TRUE(item(104)->isHookSouth());
    EXPECT_EQ(item(112)->getDefaultAction(), PlayerActionOpen);
}

// Flags that carry values end up in fields of different widths or meet in one field. Several
// inputs are therefore too large for their field or compete with another, and the expectations
// below show which part or which value remains.
TEST_F(AppearanceLoader, CopiesTheValuesOfMessageFlags)
{
    pb::Appearances appearances;
    pb::Appearance& sign = addObject(appearances, 100);
    sign.set_name("Y");
    pb::AppearanceFlags& flags = *sign.mutable_flags();
    flags.mutable_bank()->set_waypoints(150);
    flags.mutable_write()->set_max_text_length(100);
    // Both write flags feed the same maximum text length. With 100 from write and 200 from
    // write_once the type reports 200, while it counts as writable and as writable once.
    flags.mutable_write_once()->set_max_text_length_once(200);
    flags.mutable_light()->set_brightness(7);
    flags.mutable_light()->set_color(200);
    // The shift is an unsigned field in the message, so -8 travels as 4294967288. The loader has
    // to turn it back into a signed number for the displacement to come out as (-8, 4).
    flags.mutable_shift()->set_x(static_cast<uint32_t>(-8));
    flags.mutable_shift()->set_y(4);
    flags.mutable_height()->set_elevation(16);
    flags.mutable_automap()->set_color(129);
    flags.mutable_lenshelp()->set_id(1101);
    flags.mutable_clothes()->set_slot(3);
    flags.mutable_upgradeclassification()->set_upgrade_classification(4);
    pb::AppearanceFlagMarket& market = *flags.mutable_market();
    // The market name differs from the appearance's name on purpose of the check below: the market
    // data reports "Y", the name of the appearance itself, and the "X" set here does not appear.
    market.set_name("X");
    market.set_category(pb::ITEM_CATEGORY_ARMORS);
    market.set_trade_as_object_id(100);
    market.set_show_as_object_id(70000);
    market.set_minimum_level(80);
    // The professions are folded into one number. The four entries give 5, binary 101, so two bits
    // are set for four entries; a plain count or the last entry's value would not tell them apart
    // like that.
    market.add_restrict_to_profession(pb::PLAYER_PROFESSION_KNIGHT);
    market.add_restrict_to_profession(pb::PLAYER_PROFESSION_SORCERER);
    market.add_restrict_to_profession(pb::PLAYER_PROFESSION_ANY);
    market.add_restrict_to_profession(pb::PLAYER_PROFESSION_NONE);
    pb::AppearanceFlagNPC& npc = *flags.add_npcsaledata();
    npc.set_name("Trader");
    npc.set_location("Harbour");
    npc.set_sale_price(10);
    npc.set_buy_price(5);
    npc.set_currency_object_type_id(3031);
    npc.set_currency_quest_flag_display_name("shells");
    flags.add_npcsaledata()->set_name("Second");
    writeCatalog(appearances);

    ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
    const ThingTypePtr& type = item(100);
    EXPECT_EQ(type->getGroundSpeed(), 150);
    EXPECT_TRUE(type->isGround());
    EXPECT_TRUE(type->isWritable());
    EXPECT_TRUE(type->isWritableOnce());
    EXPECT_EQ(type->getMaxTextLength(), 200);
    EXPECT_EQ(type->getLight().intensity, 7);
    EXPECT_EQ(type->getLight().color, 200);
    EXPECT_EQ(type->getDisplacement(), Point(-8, 4));
    EXPECT_EQ(type->getElevation(), 16);
    EXPECT_EQ(type->getMinimapColor(), 129);
    // The lens help keeps the low 8 bits: 1101 - 4 * 256 = 77. In the same way showAs below keeps
    // 16 bits, so 70000 - 65536 = 4464.
    EXPECT_EQ(type->getLensHelp(), 1101 & 0xFF);
    EXPECT_EQ(type->getClothSlot(), 3);
    EXPECT_EQ(type->getClassification(), 4);
    EXPECT_TRUE(type->isMarketable());
    const MarketData& data = type->getMarketData();
    EXPECT_EQ(data.name, "Y");
    EXPECT_EQ(data.category, pb::ITEM_CATEGORY_ARMORS);
    EXPECT_EQ(data.tradeAs, 100);
    EXPECT_EQ(data.showAs, 70000 & 0xFFFF);
    EXPECT_EQ(data.requiredLevel, 80);
    EXPECT_EQ(data.restrictVocation, 5);
    ASSERT_EQ(type->getNpcSaleData().size(), 2u);
    EXPECT_EQ(type->getNpcSaleData()[0], (NPCData{ "Trader", "Harbour", 10, 5, 3031, "shells" }));
    EXPECT_EQ(type->getNpcSaleData()[1].name, "Second");
}

// Follows one outfit with three frame groups through the load, next to objects that check the size
// rule and the phase count alone. Sizes come from the catalog's sheet entries: the sheet files
// named below are not written, and the load still succeeds.
TEST_F(AppearanceLoader, FrameGroupsGivePhasesAnimatorsSpritesAndTheSizeOfTheirSheet)
{
    pb::Appearances appearances;
    pb::Appearance& outfit = *appearances.add_outfit();
    outfit.set_id(1);
    // A group needs 4 * 1 * 1 pattern cells * 2 layers = 8 sprites per phase. The lambda writes
    // the first sprite id and counts up from it, so an id found in the type's list tells which
    // group and frame it came from.
    const auto addGroup = [&outfit](pb::FIXED_FRAME_GROUP fixed, int phases, uint32_t firstSprite) {
        pb::FrameGroup& group = *outfit.add_frame_group();
        group.set_fixed_frame_group(fixed);
        pb::SpriteInfo& info = *group.mutable_sprite_info();
        info.set_pattern_width(4);
        info.set_pattern_height(1);
        info.set_pattern_depth(1);
        info.set_layers(2);
        for (int i = 0; i < phases; ++i) {
            pb::SpritePhase& phase = *info.mutable_animation()->add_sprite_phase();
            phase.set_duration_min(100);
            phase.set_duration_max(200);
        }
        // One id short: the last frame stays empty.
        for (int i = 0; i + 1 < phases * 8; ++i)
            info.add_sprite_id(firstSprite + static_cast<uint32_t>(i));
    };
    // The groups are laid out one after the other in the sprite list: 2 * 8 = 16 frames at 0 to
    // 15, then 8 at 16 to 23, then 3 * 8 = 24 at 24 to 47. Both later groups are marked as moving,
    // and the type ends up with the three-phase animator of the last one.
    addGroup(pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 2, 10);
    addGroup(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 1, 500);
    addGroup(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 3, 1000);
    // Sizes of the other sheet types, one object each.
    const std::vector<std::pair<uint32_t, Size>> sizes = { { 200, Size(1, 2) }, { 300, Size(2, 1) }, { 2000, Size(1, 1) } };
    for (const auto& [sprite, size] : sizes)
        addObject(appearances, 100 + sprite).add_frame_group()->mutable_sprite_info()->add_sprite_id(sprite);
    // Sprite id 0 marks an empty frame, and no sheet below covers it, so this object finds no size
    // at all. It also has no animation block, which counts as one phase.
    addObject(appearances, 99).add_frame_group()->mutable_sprite_info()->add_sprite_id(0);
    // Without a moving animator the phases of every group add up.
    pb::Appearance& phased = addObject(appearances, 98);
    for (const int phases : { 2, 1, 3 }) {
        pb::SpriteAnimation& animation = *phased.add_frame_group()->mutable_sprite_info()->mutable_animation();
        for (int i = 0; i < phases; ++i)
            animation.add_sprite_phase();
    }
    // The sheet entries vary the number handling too. A spritetype of 2.0 is taken like 2, and
    // type 7 gives a sprite of 1 by 1 instead of an error. Type 3 gives 2 by 2, type 1 is one wide
    // and two high, type 2 the reverse.
    writeCatalog(appearances, R"(,
        {"type": "sprite", "file": "large.bmp.lzma", "spritetype": 3, "firstspriteid": 1, "lastspriteid": 100},
        {"type": "sprite", "file": "tall.bmp.lzma", "spritetype": 1, "firstspriteid": 200, "lastspriteid": 250},
        {"type": "sprite", "file": "wide.bmp.lzma", "spritetype": 2.0, "firstspriteid": 300, "lastspriteid": 350},
        {"type": "sprite", "file": "odd.bmp.lzma", "spritetype": 7, "firstspriteid": 2000, "lastspriteid": 2010},
        {"type": "sprite", "file": "large.bmp.lzma", "spritetype": 3, "firstspriteid": 1000, "lastspriteid": true})");

    ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
    // The highest last id, not the last one, gives the count.
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 2011);

    const ThingTypePtr& creature = g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_EQ(creature->getAnimationPhases(), 3) << "the moving animator's phases";
    ASSERT_NE(creature->getIdleAnimator(), nullptr);
    EXPECT_EQ(creature->getIdleAnimator()->getAnimationPhases(), 2);
    ASSERT_NE(creature->getAnimator(), nullptr);
    EXPECT_EQ(creature->getAnimator()->getAnimationPhases(), 3);
    EXPECT_EQ(creature->getAnimator()->getPhaseDurations().front(), std::make_pair(uint16_t(100), uint16_t(200)));
    // No sheet holds 500 nor 1000 (the last id true is 1): the size of the
    // idle group's large sheet stays.
    EXPECT_EQ(creature->getSize(), Size(2, 2));
    const SpriteIdList& sprites = creature->getSprites();
    // 16 + 8 + 24 frames. The missing id at the end of a group must leave a 0 there, at 15, 23 and
    // 47; if the list closed up instead, the next group's sprites would slide forward and frames
    // would show the wrong picture.
    ASSERT_EQ(sprites.size(), 48u);
    EXPECT_EQ(sprites[0], 10u);
    EXPECT_EQ(sprites[15], 0u);
    EXPECT_EQ(sprites[16], 500u);
    EXPECT_EQ(sprites[23], 0u);
    EXPECT_EQ(sprites[24], 1000u);
    EXPECT_EQ(sprites[47], 0u);

    for (const auto& [sprite, size] : sizes)
        EXPECT_EQ(item(static_cast<uint16_t>(100 + sprite))->getSize(), size) << sprite;
    EXPECT_EQ(item(99)->getSize(), Size(-1, -1)) << "sprite 0 has no sheet";
    EXPECT_EQ(item(99)->getAnimationPhases(), 1);
    // 2 + 1 + 3 phases. The groups were added without a fixed_frame_group, so none of them is a
    // moving one, and getAnimator() answers null.
    EXPECT_EQ(item(98)->getAnimationPhases(), 6);
    EXPECT_EQ(item(98)->getAnimator(), nullptr);
}

// The whole way from index entry to pixel: the object's sprite 5 lies in the range 1 to 144, so
// the sheet file is looked up by its name in the catalog folder, unpacked and cut into sprites.
TEST_F(AppearanceLoader, SheetsOfTheIndexServeTheirSpritesFromTheCatalogFolder)
{
    const std::vector<uint8_t> rgba = testsupport::solidSheetPixels(10, 20, 30, 255);
    write("catalog/sheet-1.bmp.lzma", testsupport::spriteSheetFile(rgba));
    pb::Appearances appearances;
    addObject(appearances, 100).add_frame_group()->mutable_sprite_info()->add_sprite_id(5);
    // The last two entries must be passed over. "sounds" is a type the loader does not use, and in
    // the final one neither type nor file is a string; a number as type is no error, although a
    // number as the file of an appearances entry is.
    writeCatalog(appearances, R"(,
        {"type": "sprite", "file": "sheet-1.bmp.lzma", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 144},
        {"type": "sounds", "file": "sounds.dat"},
        {"type": 5, "file": 7})");

    ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
    EXPECT_EQ(item(100)->getSize(), Size(1, 1));
    const ImagePtr image = g_spriteAppearances.getSpriteImage(5);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSize(), Size(32, 32));
    // The first byte of the first pixel is the red value 10. If red and blue were swapped on the
    // way, 30 would stand here.
    EXPECT_EQ(image->getPixels()[0], 10);
}

// A sheet that could not be loaded is remembered as failed, so that drawing its sprites does not
// bring a read and a log line per request. Loading a catalog clears that memory. The test runs
// through failure, repair on disk, reload and finally a change of catalog.
TEST_F(AppearanceLoader, ASheetThatFailedIsNotReadAgainUntilTheCatalogIsLoadedAgain)
{
    const std::string sheet = R"(,
        {"type": "sprite", "file": "sheet-1.bmp.lzma", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 144})";
    const std::string good = testsupport::spriteSheetFile(testsupport::solidSheetPixels(10, 20, 30, 255));
    pb::Appearances appearances;
    addObject(appearances, 100).add_frame_group()->mutable_sprite_info()->add_sprite_id(5);
    const struct
    {
        const char* what;
        bool present;
        std::string bytes;
        // The number of log lines expected over all requests together. A damaged file is reported
        // once, a missing one not at all.
        size_t lines;
    } cases[] = {
        { "a cut stream", true, good.substr(0, good.size() / 2), 1 },
        { "a missing file", false, "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before leaves the mended sheet on disk, which would spoil the case of the
        // missing file. In the first round there is nothing to remove; std::filesystem::remove
        // then returns false and does not throw.
        std::filesystem::remove(m_dir.path() / "catalog" / "sheet-1.bmp.lzma");
        if (c.present)
            write("catalog/sheet-1.bmp.lzma", c.bytes);
        writeCatalog(appearances, sheet);
        ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
        {
            // The capture begins after the load, so what it holds comes from the sprite requests.
            // The inner block ends it before the catalog is loaded again.
            const LogCapture log;
            // All these ids belong to the same sheet, and 5 is asked for twice. One line for four
            // requests shows that the failure is kept for the sheet and not for a single sprite.
            for (const int id : { 5, 6, 144, 5 })
                EXPECT_EQ(g_spriteAppearances.getSpriteImage(id), nullptr);
            EXPECT_EQ(log.matching("Failed to load single sprite sheet 'sheet-1.bmp.lzma': ").size(), c.lines);
            // The total is compared as well as the matching lines, so a message with another
            // wording would also be noticed.
            EXPECT_EQ(log.lines().size(), c.lines);

            // Mended on disk, it is not read until the catalog is loaded again.
            write("catalog/sheet-1.bmp.lzma", good);
            EXPECT_EQ(g_spriteAppearances.getSpriteImage(5), nullptr);
            EXPECT_EQ(log.lines().size(), c.lines);
        }
        ASSERT_TRUE(g_things.loadAppearances("/catalog/"));
        const ImagePtr image = g_spriteAppearances.getSpriteImage(5);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getPixels()[0], 10);
    }

    // Another catalog's sheets replace these, though their ids are the same.
    write("other/sheet-1.bmp.lzma", testsupport::spriteSheetFile(testsupport::solidSheetPixels(50, 60, 70, 255)));
    // Written by hand because writeCatalog() has the folder "catalog" built in. The index text is
    // the same in both folders, so the folder given to loadAppearances() alone decides which
    // sheet-1.bmp.lzma is read.
    write("other/catalog-content.json",
          R"([{"type": "appearances", "file": "appearances.dat"})" + sheet + "]");
    write("other/appearances.dat", appearances.SerializeAsString());
    ASSERT_TRUE(g_things.loadAppearances("/other/"));
    const ImagePtr image = g_spriteAppearances.getSpriteImage(5);
    ASSERT_NE(image, nullptr);
    // 50 is the red value of the other folder's sheet. A sprite or sheet kept from "/catalog/"
    // under the same id or name would give 10.
    EXPECT_EQ(image->getPixels()[0], 50);
}

// Runs through faults in the index, then in the appearances file, then a folder that does not
// exist. A failure is reported by the result false and a log line that names the folder and the
// kind of load; no exception reaches the caller.
TEST_F(AppearanceLoader, BadCatalogsFailWithOneLogLine)
{
    pb::Appearances appearances;
    addObject(appearances, 100);
    const std::string good = R"({"type": "appearances", "file": "appearances.dat"})";
    struct Case
    {
        const char* what;
        std::string entries;
        // Part of the message after the fixed prefix. It is empty where the wording is left open;
        // logged() then accepts any line, and the check of the prefix carries the case.
        std::string error;
    };
    // Where good comes first, the appearances entry is in order and the fault lies in the entry
    // after it. 1e12 is a valid JSON number that does not fit 32 bits. In the raw string the two
    // backslashes are JSON's escape for one, and the expected text, an ordinary literal, also
    // holds one.
    const std::vector<Case> cases = {
        { "last id a string", good + R"(, {"type": "sprite", "file": "a", "spritetype": 0, "firstspriteid": 1, "lastspriteid": "9"})",
          "type must be number, but is string" },
        { "file a number", R"({"type": "appearances", "file": 3})", "type must be string, but is number" },
        { "missing file", R"({"type": "appearances"})", "key 'file' not found" },
        { "missing type", good + R"(, {"file": "x"})", "key 'type' not found" },
        { "missing first id", good + R"(, {"type": "sprite", "file": "a", "spritetype": 0, "lastspriteid": 9})",
          "key 'firstspriteid' not found" },
        { "id out of range", good + R"(, {"type": "sprite", "file": "a", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 1e12})",
          "'lastspriteid' is out of range" },
        { "an element not an object", good + ", 7", "" },
        // Names of files outside the catalog's folder, which exist there.
        { "an absolute name", R"({"type": "appearances", "file": "/catalog/appearances.dat"})",
          "the file '/catalog/appearances.dat' lies outside the catalog's folder" },
        { "a name in another folder", R"({"type": "appearances", "file": "../catalog/appearances.dat"})",
          "the file '../catalog/appearances.dat' lies outside the catalog's folder" },
        { "a name with a backslash", R"({"type": "appearances", "file": "catalog\\appearances.dat"})",
          "the file 'catalog\\appearances.dat' lies outside the catalog's folder" },
        { "a sheet in a subfolder", good + R"(, {"type": "sprite", "file": "sub/a", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 9})",
          "the file 'sub/a' lies outside the catalog's folder" },
        { "no appearances entry", "", "" },
        { "not JSON", "{", "" },
    };
    for (const Case& c : cases) {
        // A valid appearances.dat is written in each round, so a failure is due to the index
        // alone.
        writeCatalog(c.entries, appearances);
        const LogCapture log;
        EXPECT_FALSE(g_things.loadAppearances("/catalog/")) << c.what;
        EXPECT_TRUE(logged(log, "Failed to load '/catalog/' (Appearances): ")) << c.what;
        EXPECT_TRUE(logged(log, c.error)) << c.what;
        // Drops what a half-finished load may have left, so that no case leans on the one before.
        // The next loads go ahead without a new init(), and TearDown() calls terminate() once more
        // after this.
        g_spriteAppearances.terminate();
    }

    write("catalog/catalog-content.json", "[" + good + "]");
    // In protobuf's variable-length numbers the high bit says that another byte follows. All three
    // bytes have it set, so the first field tag never ends and the parser has to give up.
    write("catalog/appearances.dat", "\xff\xff\xff");
    const LogCapture log;
    EXPECT_FALSE(g_things.loadAppearances("/catalog/"));
    EXPECT_TRUE(logged(log, "Couldn't parse appearances lib."));
    EXPECT_FALSE(g_things.loadAppearances("/nowhere/"));
}

// Two limits in one test: the id of an appearance and the number of sprites of a type. Categories
// are filled in turn, items before effects, so a failure in the effects leaves the new items in
// place and the old effects untouched.
TEST_F(AppearanceLoader, TooManySpritesStopTheLoadButKeepTheCategoriesBefore)
{
    pb::Appearances appearances;
    addObject(appearances, 100).set_name("kept");
    pb::Appearance& effect = *appearances.add_effect();
    effect.set_id(1);
    // One group asks for 64 * 33 = 2112 sprites, which is within 4096. Two make 4224, so the limit
    // holds for the sum over the groups of a type and not for a single group.
    for (int group = 0; group < 2; ++group) {
        pb::SpriteInfo& info = *effect.add_frame_group()->mutable_sprite_info();
        info.set_pattern_width(64);
        info.set_pattern_height(33);
        info.set_pattern_depth(1);
        info.set_layers(1);
    }
    pb::Appearance& big = *appearances.add_object();
    big.set_id(70000);
    writeCatalog(appearances);
    {
        // Ids are kept in 16 bits: a larger one is refused before any list is sized.
        const LogCapture log;
        EXPECT_FALSE(g_things.loadAppearances("/catalog/"));
        EXPECT_TRUE(logged(log, "appearance id 70000 is out of range"));
    }

    // Takes away the object with id 70000, the last one added. With the id check passed, the
    // second load gets as far as the effect with too many sprites.
    appearances.mutable_object()->RemoveLast();
    writeCatalog(appearances);
    const LogCapture log;
    EXPECT_FALSE(g_things.loadAppearances("/catalog/"));
    EXPECT_TRUE(logged(log, "a thing type has more than 4096 sprites"));
    EXPECT_EQ(item(100)->getName(), "kept");
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 1u) << "the effects were never replaced";
}

// Adds helpers for the static data to the catalog fixture. It inherits the start and stop of
// g_spriteAppearances, though its tests look at the races in g_things.
class StaticDataLoader : public AppearanceLoader
{
protected:
    // Takes the list as a parameter because monsters and bosses share the same message type, so
    // one helper fills both.
    static sd::Creature& race(google::protobuf::RepeatedPtrField<sd::Creature>* list, uint32_t id, const std::string& name)
    {
        sd::Creature& creature = *list->Add();
        creature.set_raceid(id);
        creature.set_name(name);
        return creature;
    }
    void writeStaticData(const sd::Staticdata& data)
    {
        // The index also names an appearances file "a.dat" that is not written. Loading the static
        // data must pass over that entry, or it would fail here.
        write("catalog/catalog-content.json", R"([{"type": "appearances", "file": "a.dat"},
                                                  {"type": "staticdata", "file": "staticdata.dat"}])");
        write("catalog/staticdata.dat", data.SerializeAsString());
    }
};

// Monsters and bosses end up in one list, monsters first, and which of the two lists a race came
// from survives in its boss flag. Houses are in the file too and add nothing to the count of
// three.
TEST_F(StaticDataLoader, BuildsTheRacesOfMonstersThenBosses)
{
    sd::Staticdata data;
    sd::Outfit& rat = *race(data.mutable_monsters(), 21, "Cave rat").mutable_outfit();
    rat.set_looktype(56);
    rat.set_lookaddons(3);
    rat.mutable_colors()->set_head(10);
    rat.mutable_colors()->set_feet(300);
    race(data.mutable_monsters(), 22, "Rat").mutable_outfit()->set_lookitem(3031);
    race(data.mutable_bosses(), 900, "Rat king");
    data.add_houses()->set_name("unused");
    writeStaticData(data);

    ASSERT_TRUE(g_things.loadStaticData("/catalog/"));
    ASSERT_EQ(g_things.getRaces().size(), 3u);
    const RaceType& caveRat = g_things.getRaceData(21);
    EXPECT_EQ(caveRat.name, "Cave rat");
    EXPECT_FALSE(caveRat.boss);
    // Fields not named in the initialiser take their defaults, so the comparison also shows that
    // the rest of the outfit was left alone. The feet colour keeps 8 bits: 300 - 256 = 44.
    EXPECT_EQ(caveRat.outfit, (RaceOutfit{ .lookType = 56, .addons = 3, .head = 10, .feet = 300 & 0xFF }));
    EXPECT_EQ(g_things.getRaceData(22).outfit, (RaceOutfit{ .auxType = 3031 }));
    EXPECT_TRUE(g_things.getRaceData(900).boss);
    // An unknown race id is answered with a default RaceType, so a caller gets empty values and
    // not an error.
    EXPECT_EQ(g_things.getRaceData(12345), RaceType{});

    const auto names = [](const std::vector<RaceType>& races) {
        std::vector<std::string> out;
        for (const RaceType& race : races)
            out.push_back(race.name);
        return out;
    };
    // The search is for a substring and minds upper and lower case: "rat" is found in "Cave rat"
    // but not in "Rat". Results keep the order of the list, so the boss "Rat king" follows the
    // monster, and an empty name matches all three.
    EXPECT_EQ(names(g_things.getRacesByName("rat")), std::vector<std::string>{ "Cave rat" });
    EXPECT_EQ(names(g_things.getRacesByName("Rat")), (std::vector<std::string>{ "Rat", "Rat king" }));
    EXPECT_EQ(g_things.getRacesByName("").size(), 3u);

    // A second load replaces the list.
    sd::Staticdata other;
    race(other.mutable_monsters(), 5, "Wolf");
    writeStaticData(other);
    ASSERT_TRUE(g_things.loadStaticData("/catalog/"));
    EXPECT_EQ(names(g_things.getRacesByName("")), std::vector<std::string>{ "Wolf" });
}

// The same rules as for the appearances, on the other load: a missing key, a file name that leaves
// the folder and bytes that cannot be parsed. The name ".." shows that the check does not depend
// on a slash being present.
TEST_F(StaticDataLoader, BadStaticDataFailsWithOneLogLine)
{
    write("catalog/catalog-content.json", R"([{"type": "staticdata"}])");
    {
        const LogCapture log;
        EXPECT_FALSE(g_things.loadStaticData("/catalog/"));
        EXPECT_TRUE(logged(log, "Failed to load '/catalog/' (StaticData): ") && logged(log, "key 'file' not found"));
    }
    write("catalog/catalog-content.json", R"([{"type": "staticdata", "file": ".."}])");
    {
        const LogCapture log;
        EXPECT_FALSE(g_things.loadStaticData("/catalog/"));
        EXPECT_TRUE(logged(log, "Failed to load '/catalog/' (StaticData): the file '..' lies outside the catalog's folder"));
    }
    write("catalog/catalog-content.json", R"([{"type": "staticdata", "file": "staticdata.dat"}])");
    // 0x0a announces field 1 with a length in front, and 0xff begins that length with the sign
    // that more bytes follow. The file ends there, so the message cannot be parsed.
    write("catalog/staticdata.dat", "\x0a\xff");
    const LogCapture log;
    EXPECT_FALSE(g_things.loadStaticData("/catalog/"));
    EXPECT_TRUE(logged(log, "Failed to load '/catalog/' (StaticData): Couldn't parse staticdata lib."));
}

} // namespace
