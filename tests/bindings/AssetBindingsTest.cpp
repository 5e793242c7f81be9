// g_things, g_sprites and g_spriteAppearances as the scripts use them, on
// generated thing-type, sprite and static-data files.
#include "support/ClientLuaTest.h"

#include <string>
#include <utility>
#include <vector>

#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "assets/schemas/appearances.pb.h"
#include "assets/schemas/staticdata.pb.h"
#include "assets/GameConfig.h"
#include "support/GraphicsFixtures.h"
#include "image/Image.h"
#include "support/SpriteFileWriter.h"
#include "support/SpriteSheetWriter.h"

using bindingstest::ClientLuaTest;
using luatest::LogCapture;
using testsupport::DatLayout;
using testsupport::DatWriter;
using testsupport::SprWriter;

namespace {

namespace pb = zantor::protobuf::appearances;
namespace sd = zantor::protobuf::staticdata;

// Lets Lua chunks load asset files and query the results, so that argument conversion, callbacks
// and errors are tested along with the loaders. A test builds bytes with a writer or a protobuf
// message, writes them under the test's folder and has a script load them. Answers come back as
// text through eval(), while expectRuns() keeps checks on object identity inside Lua, where == can
// tell the shared null type from another. LogCapture covers failures that reach the log instead of
// the script.
class AssetBindings : public ClientLuaTest
{
protected:
    // The sprite stores are globals that outlive a test, so they are emptied here, before the base
    // fixture goes down.
    void TearDown() override
    {
        g_sprites.unload();
        g_spriteAppearances.terminate();
        ClientLuaTest::TearDown();
    }

    // Runs the chunk and answers the text of its global "result".
    std::string eval(const std::string& code)
    {
        // A chunk that raises answers with its error text, so the caller's comparison prints the
        // Lua message and cannot match a result left by an earlier chunk.
        if (!run(code))
            return "error: " + lastError;
        return global("result");
    }
};

} // namespace

TEST_F(AssetBindings, BeforeAnyLoadEveryLookUpAnswersTheNullType)
{
    LogCapture log;
    // Even before a load the item list has one entry, the null type. Its category 4 lies just past
    // the real ones, 0 to 3, and an unknown id answers this same object and not nil, so scripts
    // have to compare with it.
    expectRuns(R"(
        local all = g_things.getThingTypes(0)
        assert(#all == 1 and all[1] == g_things.getThingType(0, 0))
        assert(all[1]:getCategory() == 4 and all[1]:getId() == 0)
        local unknown = g_things.getThingType(100, 0)
        assert(unknown ~= nil and unknown == all[1])
        assert(g_things.isDatLoaded() == false)
        assert(g_things.getDatSignature() == 0 and g_things.getContentRevision() == 0)
        assert(#g_things.findThingTypeByAttr(0, 0) == 0)
    )");
    EXPECT_EQ(log.matching("invalid thing type client id 100 in category 0").size(), 1u);
    // Id 0 is the null type's own slot, so asking for it is a hit and logs nothing.
    EXPECT_TRUE(log.matching("invalid thing type client id 0 in category 0").empty());
}

TEST_F(AssetBindings, LoadDatFromAScriptFillsTheListsAndRaisesOnLoadDat)
{
    DatWriter dat({ .clientVersion = 860, .spritesU32 = false, .enhancedAnimations = false, .signature = 305419896 });
    // The header's item count is the last id, 150.
    for (int id = 100; id <= 150; ++id) {
        auto& item = dat.addItem();
        // The ground speed is set to the item's own id, so the search below can show both which
        // items matched and that the value was read. The first and last ids test both ends of the
        // list.
        if (id == 100 || id == 150)
            item.withU16(0, static_cast<uint16_t>(id));
        if (id == 120 || id == 130)
            item.flag(254);
    }
    dat.addCreature();
    write("things.dat", dat.bytes());
    // The reader has to expect the layout the writer used, or it would misread the fields.
    useLayout(dat.layout());

    // Both spellings have to reach the same file, and the second round loads over the first. The
    // table is made anew each round, so a single path in it means one callback per load.
    for (const char* name : { "/things", "/things.dat" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(run(std::string("loaded = {} function g_things.onLoadDat(path) loaded[#loaded + 1] = path end\n"
                                    "ok = g_things.loadDat('") + name + "')"))
            << lastError;
        EXPECT_EQ(global("ok"), "true");
        EXPECT_EQ(eval("result = table.concat(loaded, ',')"), "/things.dat");
        // The content revision is the low 16 bits of the signature: 305419896 is 0x12345678, and
        // 0x5678 is 22136.
        EXPECT_EQ(eval("result = g_things.getDatSignature() .. ' ' .. g_things.getContentRevision()"), "305419896 22136");
        EXPECT_EQ(eval("result = g_things.isDatLoaded()"), "true");
    }

    // Ids start at 0 and Lua indexes at 1, so id n sits at n + 1: ids 0 to 150 make 151 entries,
    // and items[101] is id 100. The unused ids 0 to 99 all share the null type. The creature list
    // has the null type and one creature, the missile list just the null type.
    expectRuns(R"(
        local items = g_things.getThingTypes(0)
        assert(#items == 151, #items)
        local null = g_things.getThingType(0, 0)
        for i = 1, 100 do assert(items[i] == null, i) end
        assert(items[101]:getId() == 100 and items[101] == g_things.getThingType(100, 0))
        assert(g_things.getThingType(1, 1):getCategory() == 1)
        assert(#g_things.getThingTypes(1) == 2 and #g_things.getThingTypes(3) == 1)
    )");

    // Grounds are items 100 and 150; 38 has no bit; 254 gives chargeables.
    EXPECT_EQ(eval(R"(
        local ids = {}
        for _, t in ipairs(g_things.findThingTypeByAttr(0, 0)) do ids[#ids + 1] = t:getGroundSpeed() end
        result = table.concat(ids, ',')
    )"),
              "100,150");
    // The last two searches look in category 4, which has no list, and among creatures, which have
    // no ground. An invalid category gives an empty table here, while getThingTypes(4) raises an
    // error.
    EXPECT_EQ(eval(R"(
        local ids = {}
        for _, t in ipairs(g_things.findThingTypeByAttr(254, 0)) do ids[#ids + 1] = t:getId() end
        result = table.concat(ids, ',') .. ' ' .. #g_things.findThingTypeByAttr(38, 0)
            .. ' ' .. #g_things.findThingTypeByAttr(0, 4) .. ' ' .. #g_things.findThingTypeByAttr(0, 1)
    )"),
              "120,130 0 0 0");

    // A description applied from a script changes the loaded types in place.
    write("things.zaml", "items\n  101\n    full-ground: false\n");
    write("bad.zaml", "item\n  101\n    full-ground: false\n");
    LogCapture log;
    // The operands run from left to right, so the third value is read after the load. It is true
    // because the full-ground setting is reversed. The last load fails on the category name
    // "item".
    EXPECT_EQ(eval("local before = g_things.getThingType(101, 0):isFullGround()\n"
                   "result = tostring(before) .. ' ' .. tostring(g_things.loadZaml('/things')) .. ' ' .. "
                   "tostring(g_things.getThingType(101, 0):isFullGround()) .. ' ' .. tostring(g_things.loadZaml('/bad'))"),
              "false true true false");
    EXPECT_EQ(log.matching("Failed to read dat zaml '/bad.zaml'").size(), 1u);
}

TEST_F(AssetBindings, BadArgumentsGiveTheNullTypeALoggedFailureOrALuaError)
{
    DatWriter dat;
    dat.addItem();
    ASSERT_TRUE(load(dat));
    {
        LogCapture log;
        // The wrapped numbers work out as 260 - 256 = 4 and 65536 - 65436 = 100. Numeric strings
        // convert too, and a call without arguments ends at the null type instead of raising.
        expectRuns(R"(
            local null = g_things.getThingType(0, 0)
            assert(g_things.getThingType(5000, 0) == null)
            assert(g_things.getThingType(1, 4) == null)
            assert(g_things.getThingType(100, 260) == null) -- the category keeps its low 8 bits: 4
            assert(g_things.getThingType(100, 256):getId() == 100) -- 256 is category 0
            assert(g_things.getThingType(-65436, 0):getId() == 100) -- the id keeps its low 16 bits
            assert(g_things.getThingType("100", "0"):getId() == 100)
            assert(g_things.getThingType():getCategory() == 4)
        )");
        EXPECT_EQ(log.matching("invalid thing type client id 5000 in category 0").size(), 1u);
        EXPECT_EQ(log.matching("invalid thing type client id 1 in category 4").size(), 1u);
        // The script passed 260; the line says 4 because the category is narrowed before the
        // look-up logs it.
        EXPECT_EQ(log.matching("invalid thing type client id 100 in category 4").size(), 1u);
    }

    // getThingTypes has no list to answer with for a bad category and raises, whereas getThingType
    // above logs and answers the null type. Values that cannot be converted raise in either case.
    expectLuaErrors({
        { "g_things.getThingTypes(4)", "invalid thing type category 4" },
        { "g_things.getThingTypes(255)", "invalid thing type category 255" },
        { "g_things.getThingType('abc', 0)", "attempt to cast a 'string' lua value to" },
        { "g_things.getThingType(100, {})", "attempt to cast a 'table' lua value to 'ThingCategory'" },
        { "g_things.findThingTypeByAttr(true, 0)", "attempt to cast a 'boolean' lua value to 'ThingAttr'" },
        { "g_things.getRaceData(function() end)", "attempt to cast a 'function' lua value to" },
    });

    // A file that is not there, or no name at all: false and one error line each.
    LogCapture log;
    // The missing name arrives as an empty one, which leaves just the added extension as the path.
    EXPECT_EQ(eval("result = tostring(g_things.loadDat('/missing')) .. tostring(g_things.loadDat())"), "falsefalse");
    EXPECT_EQ(log.matching("Failed to read dat '/missing.dat': ").size(), 1u);
    EXPECT_EQ(log.matching("Failed to read dat '.dat': ").size(), 1u);
    // The dat loaded at the start of this test no longer counts: a failed load leaves the flag
    // false.
    EXPECT_EQ(eval("result = g_things.isDatLoaded()"), "false");
    EXPECT_EQ(eval("result = tostring(g_things.loadZaml('/missing'))"), "false");
    EXPECT_EQ(log.matching("Failed to read dat zaml '/missing.zaml'").size(), 1u);
}

TEST_F(AssetBindings, RacesOfTheStaticDataReachScriptsAsTables)
{
    sd::Staticdata data;
    auto race = [](google::protobuf::RepeatedPtrField<sd::Creature>* list, uint32_t id, const char* name) -> sd::Creature& {
        sd::Creature& creature = *list->Add();
        creature.set_raceid(id);
        creature.set_name(name);
        return creature;
    };
    sd::Outfit& look = *race(data.mutable_monsters(), 21, "Cave rat").mutable_outfit();
    look.set_looktype(56);
    look.set_lookaddons(3);
    look.mutable_colors()->set_head(10);
    look.mutable_colors()->set_feet(94);
    race(data.mutable_monsters(), 22, "Rat").mutable_outfit()->set_lookitem(3031);
    race(data.mutable_bosses(), 900, "Rat king");
    write("catalog/catalog-content.json", R"([{"type": "staticdata", "file": "staticdata.dat"}])");
    write("catalog/staticdata.dat", data.SerializeAsString());

    // These helpers are globals so that later chunks can call them. The addons go through tostring
    // because table.concat cannot join a nil.
    ASSERT_TRUE(run(R"(
        function names(races)
            local out = {}
            for _, r in ipairs(races) do out[#out + 1] = r.name end
            return table.concat(out, ',')
        end
        function look(o)
            return table.concat({ o.type, o.auxType, tostring(o.addons), o.head, o.body, o.legs, o.feet }, ' ')
        end
    )")) << lastError;
    EXPECT_EQ(eval("result = tostring(g_things.loadStaticData('/catalog/'))"), "true");
    EXPECT_EQ(eval("local r = g_things.getRaceData(21) result = r.raceId .. ' ' .. r.name .. ' ' .. tostring(r.boss)"),
              "21 Cave rat false");
    // Addons are part of the outfit form only while the game has them.
    EXPECT_EQ(eval("result = look(g_things.getRaceData(21).outfit)"), "56 0 nil 10 0 0 94");
    // No reload follows, so the feature is consulted when the outfit is turned into a table; the
    // addons value 3 was kept from the load all along.
    g_game.enableFeature(Zan::GamePlayerAddons);
    EXPECT_EQ(eval("result = look(g_things.getRaceData(21).outfit)"), "56 0 3 10 0 0 94");
    // An item look has type 0 and carries its item id in auxType.
    EXPECT_EQ(eval("result = look(g_things.getRaceData(22).outfit)"), "0 3031 0 0 0 0 0");
    EXPECT_EQ(eval("result = tostring(g_things.getRaceData(900).boss)"), "true");
    EXPECT_EQ(eval("local r = g_things.getRaceData(0) result = r.raceId .. '[' .. r.name .. ']' .. tostring(r.boss)"),
              "0[]false");
    EXPECT_EQ(eval("result = names(g_things.getRacesByName(''))"), "Cave rat,Rat,Rat king");
    // The search matches part of a name and minds the case: 'rat' finds "Cave rat" but neither
    // "Rat" nor "Rat king".
    EXPECT_EQ(eval("result = names(g_things.getRacesByName('rat'))"), "Cave rat");
    EXPECT_EQ(eval("result = names(g_things.getRacesByName('Rat'))"), "Rat,Rat king");
    // A returned race is a copy.
    expectRuns("local r = g_things.getRaceData(21) r.name = 'x' assert(g_things.getRaceData(21).name == 'Cave rat')");

    LogCapture log;
    EXPECT_EQ(eval("result = tostring(g_things.loadAppearances('/catalog/'))"), "false");
    EXPECT_EQ(log.matching("Failed to load '/catalog/' (Appearances): ").size(), 1u);
}

TEST_F(AssetBindings, SpritesLoadFromAScriptAndUnloadKeepsTheLoadedFlag)
{
    SprWriter spr;
    // The two empty sprites hold no pixels but still take ids, hence the count of 3 below.
    spr.sprite({ SprWriter::Run{ 0, std::vector<uint32_t>(4, 0x808080ff) } }).empty().empty();
    write("things.spr", spr.bytes(0xC0FFEE));
    ASSERT_TRUE(run("function g_sprites.onLoadSpr(path) loadedSpr = path end")) << lastError;

    EXPECT_EQ(eval("result = tostring(g_sprites.isLoaded()) .. ' ' .. tostring(g_sprites.loadSpr('/things'))"), "false true");
    EXPECT_EQ(global("loadedSpr"), "/things.spr");
    EXPECT_EQ(eval("result = g_sprites.getSpritesCount() .. ' ' .. g_sprites.getSprSignature() .. ' ' .. "
                   "tostring(g_sprites.isLoaded())"),
              "3 12648430 true");
    expectRuns("g_sprites.unload()");
    // The flag tells whether the last loadSpr worked, not whether sprites are held, so after an
    // unload the count is what shows that they are gone.
    EXPECT_EQ(eval("result = g_sprites.getSpritesCount() .. ' ' .. g_sprites.getSprSignature() .. ' ' .. "
                   "tostring(g_sprites.isLoaded())"),
              "0 0 true");

    // A name with neither file answers false without a message.
    LogCapture log;
    EXPECT_EQ(eval("result = tostring(g_sprites.loadSpr('/nothing'))"), "false");
    EXPECT_TRUE(log.matching("/nothing").empty());
    // Unlike unload(), a failed load does clear the flag.
    EXPECT_EQ(eval("result = tostring(g_sprites.isLoaded())"), "false");
}

TEST_F(AssetBindings, AnXspFileBesideTheSprFileIsTheOneLoaded)
{
    // XSP sprites are 64 pixels wide.
    write("data/setup.zaml", "game\n  sprite-size: 64\n");
    // The sprite size has to be read from the file just written before the 64 pixel sprites are
    // loaded.
    g_gameConfig.init();
    write("both.spr", SprWriter().empty().bytes(1));
    write("both.xsp", testsupport::xspFile({ { "1.png", testsupport::solidPng(64, 64, 0xff0000ff) } }, 2));
    ASSERT_TRUE(run("function g_sprites.onLoadSpr(path) loaded = 'spr ' .. path end\n"
                    "function g_sprites.onLoadXSPSpr(path) loaded = 'xsp ' .. path end"))
        << lastError;
    // The .spr file holds one sprite, so a count of 2 can only come from the .xsp file.
    EXPECT_EQ(eval("result = tostring(g_sprites.loadSpr('/both')) .. ' ' .. g_sprites.getSpritesCount()"), "true 2");
    EXPECT_EQ(global("loaded"), "xsp /both.xsp");
    // The configuration is global too; a fresh one keeps the size of 64 from reaching later tests.
    g_gameConfig = GameConfig();
}

TEST_F(AssetBindings, WithoutSheetsSavingASheetOrSpriteWritesNothing)
{
    // With no sheet to take the sprite from, the calls return without raising, even when the
    // arguments are left out.
    expectRuns(R"(
        g_spriteAppearances.saveSheetToFileBySprite(0, "/sheet.png")
        g_spriteAppearances.saveSheetToFileBySprite(5, "/sheet.png")
        g_spriteAppearances.saveSpriteToFile(5, "/sprite.png")
        g_spriteAppearances.saveSpriteToFile()
    )");
    EXPECT_FALSE(g_resources.fileExists("/sheet.png"));
    EXPECT_FALSE(g_resources.fileExists("/sprite.png"));
}

TEST_F(AssetBindings, ACatalogLoadedFromAScriptServesItsTypesAndSavesItsSprites)
{
    // The colour channels differ, so swapped channels would show: the first byte of a saved pixel
    // would not be 10.
    const std::vector<uint8_t> rgba = testsupport::solidSheetPixels(10, 20, 30, 255);
    write("catalog/sheet-1.bmp.lzma", testsupport::spriteSheetFile(rgba));
    pb::Appearances appearances;
    pb::Appearance& stone = *appearances.add_object();
    stone.set_id(100);
    stone.set_name("stone");
    pb::SpriteInfo& info = *stone.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(1);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(1);
    // Sprite 5 lies within the range 1 to 144 that the catalog gives the sheet, which is how the
    // save calls find its pixels.
    info.add_sprite_id(5);
    write("catalog/appearances.dat", appearances.SerializeAsString());
    write("catalog/catalog-content.json", R"([{"type": "appearances", "file": "appearances.dat"},
        {"type": "sprite", "file": "sheet-1.bmp.lzma", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 144}])");
    // Saved files land in the write directory; it is the test's own folder, so Image::load can
    // read them back.
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string() + "/"));

    // Appearances set the same loaded flag as a dat but bring no signature, so that stays 0. The
    // highest id, 100, makes a list of 101 entries.
    expectRuns(R"(
        assert(g_things.loadAppearances("/catalog/") == true)
        assert(g_things.isDatLoaded() == true and g_things.getDatSignature() == 0)
        local stone = g_things.getThingType(100, 0)
        assert(stone:getName() == "stone", stone:getName())
        assert(stone:getSprites()[1] == 5, #stone:getSprites())
        assert(#g_things.getThingTypes(0) == 101, #g_things.getThingTypes(0))
        g_spriteAppearances.saveSpriteToFile(5, "/sprite.png")
        g_spriteAppearances.saveSheetToFileBySprite(5, "/sheet.png")
    )");
    const ImagePtr sprite = Image::load("/sprite.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getSize(), Size(32, 32));
    EXPECT_EQ(sprite->getPixels()[0], 10);
    const ImagePtr sheet = Image::load("/sheet.png");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->getPixels(), rgba);

    // A file that cannot be made is the script's error, naming the file.
    EXPECT_FALSE(run("g_spriteAppearances.saveSpriteToFile(5, '/no/such/folder/sprite.png')"));
    // An unknown sprite is passed over quietly, but a failed write in native code reaches the
    // script as a Lua error with this prefix.
    EXPECT_TRUE(luatest::contains(lastError, "C++ call failed: ")) << lastError;
    EXPECT_TRUE(luatest::contains(lastError, "'/no/such/folder/sprite.png'")) << lastError;
}
