// Loading the legacy thing-type file into g_things.
#include "support/AssetTestSupport.h"

#include "core/FileStream.h"
#include "core/ResourceManager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

using luatest::LogCapture;
using testsupport::DatLayout;
using testsupport::DatThing;
using testsupport::DatWriter;

namespace {

// Adds nothing to ThingsTest. The class exists because TEST_F takes the name of the suite from the
// fixture.
class DatLoader : public assettest::ThingsTest
{
};

} // namespace

// Writes one file with records in all four categories and follows it from the header to the lists,
// the types and the Lua callback. Its steps are spelled out here, where the other tests mostly use
// load().
TEST_F(DatLoader, HeaderCountsAndRecordsFillTheFourListsAndRaiseOnLoadDat)
{
    // The callback has to exist before the load, since the load calls it. It stores the path it is
    // given in a Lua global, which the test reads back below.
    ASSERT_TRUE(run("g_things = {}\nfunction g_things.onLoadDat(path) loadedPath = path end\n"));
    // The content revision checked below is the low 16 bits of this signature: 0x12345678 gives
    // 0x5678.
    DatWriter dat({ .clientVersion = 1098, .signature = 0x12345678 });
    dat.addItem().withU16(0, 150);
    dat.addItem().flag(4);
    for (int i = 0; i < 3; ++i)
        dat.addCreature().group().patternX = 4;
    dat.addEffect();
    dat.addMissile().group().patternX = 3;
    write("things.dat", dat.bytes());
    useLayout(dat.layout());

    // The path is given without its extension, and the callback reports "/things.dat", so the
    // loader adds it. A path that already ends in .dat, as in later tests, is taken as it is.
    ASSERT_TRUE(g_things.loadDat("/things"));
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0x12345678u);
    EXPECT_EQ(g_things.getContentRevision(), 0x5678);
    EXPECT_EQ(global("loadedPath"), "/things.dat");

    // Items are numbered from 100, so two of them fill the ids 100 and 101 and the list has 102
    // slots. The other categories start at 1: three creatures make 4 slots, one effect and one
    // missile 2 each.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 102u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 4u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 2u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryMissile).size(), 2u);

    const ThingTypePtr& ground = item(100);
    EXPECT_FALSE(ground->isNull());
    EXPECT_EQ(ground->getId(), 100);
    EXPECT_EQ(ground->getCategory(), ThingCategoryItem);
    EXPECT_TRUE(ground->isGround());
    EXPECT_EQ(ground->getGroundSpeed(), 150);
    EXPECT_TRUE(item(101)->isContainer());
    // These ids lie inside the list but have no record in the file. They share the one null type,
    // which the comparison of pointers confirms.
    for (uint16_t id : { 0, 1, 99 })
        EXPECT_EQ(item(id), g_things.getNullThingType()) << id;

    const ThingTypePtr& creature = g_things.getThingType(3, ThingCategoryCreature);
    EXPECT_EQ(creature->getNumPatternX(), 4);
    EXPECT_EQ(creature->getCategory(), ThingCategoryCreature);
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryMissile)->getNumPatternX(), 3);

    // The writer numbers sprites across the file: 2 items, 12 creature sprites, the effect.
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryEffect)->getSprites(), SpriteIdList{ 15 });
}

// The smallest item lists. With no item in the file the list still reaches up to id 99, and the
// first record brings the slot for id 100. An error by one in the header's count would shift the
// start of all records after the items.
TEST_F(DatLoader, ItemCountsOf99And100)
{
    DatWriter none;
    ASSERT_TRUE(load(none));
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 100u);
    EXPECT_TRUE(item(99)->isNull());

    DatWriter one;
    one.addItem();
    ASSERT_TRUE(load(one));
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 101u);
    EXPECT_FALSE(item(100)->isNull());
}

// The renumbering of raw attribute bytes by client version, with payloads.
TEST_F(DatLoader, AttributesAreRenumberedByClientVersion)
{
    struct Case
    {
        uint16_t version;
        uint8_t raw;
        ThingAttr code;
    };
    // Several rows stand on the two sides of a version boundary: raw 30 is lens help at 1000 but
    // full ground at 999. Others show the shift by one: pickupable is raw 17 at 1098 and raw 16 at
    // 860. Raw 254 is not shifted, yet means usable at 1098 and chargeable at 860.
    const Case cases[] = {
        { 1098, 16, ThingAttrCode253 }, { 1098, 17, ThingAttrPickupable }, { 1098, 254, ThingAttrUsable },
        { 1098, 35, ThingAttrDefaultAction }, { 1098, 15, ThingAttrNotPathable }, { 1098, 39, ThingAttrCode38 },
        { 1000, 30, ThingAttrLensHelp }, { 999, 30, ThingAttrFullGround },
        { 860, 16, ThingAttrPickupable }, { 860, 254, ThingAttrChargeable },
        { 800, 8, ThingAttrChargeable }, { 800, 9, ThingAttrWritable }, { 800, 7, ThingAttrMultiUse },
        { 780, 31, ThingAttrFullGround }, { 779, 23, ThingAttrCode252 }, { 755, 22, ThingAttrDontHide },
        { 750, 23, ThingAttrRotateable }, { 750, 5, ThingAttrMultiUse }, { 750, 6, ThingAttrForceUse },
        { 740, 1, ThingAttrOnBottom }, { 740, 4, ThingAttrStackable }, { 740, 7, ThingAttrWritable },
        { 740, 15, ThingAttrPickupable }, { 740, 16, ThingAttrLight }, { 740, 17, ThingAttrCode252 },
        { 740, 18, ThingAttrFullGround }, { 740, 19, ThingAttrElevation }, { 740, 20, ThingAttrDisplacement },
        { 740, 22, ThingAttrMinimapColor }, { 740, 24, ThingAttrLyingCorpse }, { 740, 25, ThingAttrHangable },
        { 740, 26, ThingAttrHookSouth }, { 740, 27, ThingAttrHookEast }, { 740, 28, ThingAttrAnimateAlways },
        { 740, 0, ThingAttrGround }, { 740, 21, ThingAttrLight }, { 740, 29, ThingAttrLensHelp },
        { 0, 8, ThingAttrWritable }, { 0, 254, ThingAttrChargeable },
    };
    // The version is an argument of the function, so the table is checked without a file and
    // without setting a client version first.
    for (const Case& c : cases)
        EXPECT_EQ(ThingType::renumberDatAttr(c.raw, c.version), c.code) << c.version << " raw " << int(c.raw);
}

// Reads one item per group of attributes, with payloads that are too wide for their fields. Since
// the records follow each other without gaps, an attribute read with the wrong payload length
// would also upset the items after it.
TEST_F(DatLoader, PayloadsAndFlagsOfTheRenumberedCodesAt1098)
{
    DatWriter dat({ .clientVersion = 1098 });
    dat.addItem().flag(16).flag(17).flag(254).withU16(35, 3);      // 100
    dat.addItem().withU16(8, 250).withU16(9, 90);                 // 101: writable, writable once
    // Light keeps the low 8 bits of both values: 0x107 becomes 7 and 0x1D7 becomes 0xD7.
    dat.addItem().withU16s(22, { 0x107, 0x1D7 });                 // 102: light (raw 22), 8 bits each
    dat.addItem().withU16s(25, { 0xFFF8, 4 });                    // 103: displacement (raw 25)
    // 104: elevation, minimap colour, lens help and cloth, each one raw byte higher than its code
    dat.addItem().withU16(26, 0x118).withU16(29, 0x1C8).withU16(30, 0x1FF).withU16(33, 0x105);
    dat.addItem().market(34, 300, 2000, 2001, "golden mug", 5, 42); // 105: market (raw 34 is code 33)
    ASSERT_TRUE(load(dat));

    const ThingTypePtr& a = item(100);
    EXPECT_TRUE(a->isPickupable());
    EXPECT_TRUE(a->isUsable());
    EXPECT_TRUE(a->hasAttribute(ThingAttrDefaultAction));
    EXPECT_EQ(a->getDefaultAction(), PlayerActionOpen);
    // The item was written with a fourth attribute, raw 16. Comparing the whole word shows that it
    // is read without leaving a bit of its own.
    EXPECT_EQ(a->getFlags(), thingAttrToFlag(ThingAttrPickupable) | thingAttrToFlag(ThingAttrUsable) |
                                 thingAttrToFlag(ThingAttrDefaultAction));

    EXPECT_TRUE(item(101)->isWritable());
    EXPECT_TRUE(item(101)->isWritableOnce());
    // Both attributes set the one text length, and the value read last, 90 from raw 9, replaces
    // the 250.
    EXPECT_EQ(item(101)->getMaxTextLength(), 90);
    EXPECT_EQ(item(102)->getLight(), (Light{ 7, 0xD7 }));
    EXPECT_TRUE(item(102)->hasLight());
    // Without the negative-offset feature the values are unsigned.
    EXPECT_EQ(item(103)->getDisplacement(), Point(0xFFF8, 4));
    EXPECT_EQ(item(104)->getElevation(), 0x18);
    EXPECT_EQ(item(104)->getMinimapColor(), 0xC8);
    EXPECT_EQ(item(104)->getLensHelp(), 0xFF);
    EXPECT_EQ(item(104)->getClothSlot(), 5);
    EXPECT_TRUE(item(104)->isCloth());

    const MarketData& market = item(105)->getMarketData();
    EXPECT_TRUE(item(105)->isMarketable());
    // The category keeps 8 bits: 300 - 256 = 44. The two object ids are well within 16 bits and
    // come through unchanged.
    EXPECT_EQ(market.category, 44);
    EXPECT_EQ(market.tradeAs, 2000);
    EXPECT_EQ(market.showAs, 2001);
    EXPECT_EQ(market.name, "golden mug");
    EXPECT_EQ(market.restrictVocation, 5);
    EXPECT_EQ(market.requiredLevel, 42);

    // The file stays the same and just the feature changes. The 16 bits 0xFFF8, read as 65528
    // before, are now taken as signed and give -8, while 4 is the same either way.
    g_game.enableFeature(Zan::GameNegativeOffset);
    ASSERT_TRUE(g_things.loadDat("/things.dat"));
    EXPECT_EQ(item(103)->getDisplacement(), Point(-8, 4));
}

// One small file per client version, chosen where both the meaning of a raw byte and the length of
// what follows it differ. Getting a payload length wrong would make the reader take the next
// attribute's bytes for data.
TEST_F(DatLoader, OlderVersionsReadTheirOwnLayouts)
{
    // 800: raw 8 is chargeable with no payload, raw 9 writable with one.
    DatWriter v800({ .clientVersion = 800 });
    // Raw 8 has nothing after it here. A reader that took two bytes, as at 1098, would swallow raw
    // 9 and half of its value. The closing raw 16 shows that the reader is still in step after the
    // 77.
    v800.addItem().flag(8).withU16(9, 77).flag(16);
    ASSERT_TRUE(load(v800));
    EXPECT_TRUE(item(100)->isChargeable());
    EXPECT_TRUE(item(100)->isWritable());
    EXPECT_EQ(item(100)->getMaxTextLength(), 77);
    EXPECT_TRUE(item(100)->isNotPathable()); // raw 16 is code 15

    // 860: bytes are codes.
    DatWriter v860({ .clientVersion = 860 });
    v860.addItem().flag(16).withU16s(24, { 3, 5 });
    ASSERT_TRUE(load(v860));
    EXPECT_TRUE(item(100)->isPickupable());
    EXPECT_EQ(item(100)->getDisplacement(), Point(3, 5));

    // 750: no pattern z byte, displacement reads nothing and becomes (8, 8).
    DatWriter v750({ .clientVersion = 750, .spritesU32 = false, .enhancedAnimations = false });
    // Raw 20 must be read without a payload, otherwise raw 23 would be lost as part of an offset.
    // The two pattern cells give the sprites 1 and 2.
    v750.addItem().flag(20).flag(23).group().patternX = 2;
    // A second record confirms that the first ended at the right byte, without a byte for pattern
    // z and with sprite ids of 16 bits. If it did not, the ground speed of 90 would come out
    // wrong.
    v750.addItem().withU16(0, 90);
    ASSERT_TRUE(load(v750));
    EXPECT_EQ(item(100)->getDisplacement(), Point(8, 8));
    EXPECT_TRUE(item(100)->isRotateable());
    EXPECT_EQ(item(100)->getNumPatternZ(), 1);
    EXPECT_EQ(item(100)->getSprites(), (SpriteIdList{ 1, 2 }));
    EXPECT_EQ(item(101)->getGroundSpeed(), 90);

    // 740: raw 5 and 6 trade places after the shift; raw 16 is light with its payload.
    DatWriter v740({ .clientVersion = 740, .spritesU32 = false, .enhancedAnimations = false });
    v740.addItem().flag(5).withU16s(16, { 4, 200 });
    v740.addItem().flag(6).flag(18);
    ASSERT_TRUE(load(v740));
    EXPECT_TRUE(item(100)->isMultiUse());
    EXPECT_FALSE(item(100)->isForceUse());
    EXPECT_EQ(item(100)->getLight(), (Light{ 4, 200 }));
    EXPECT_TRUE(item(101)->isForceUse());
    EXPECT_TRUE(item(101)->isFullGround());
}

// Covers how the groups of a type are combined: sizes, sprite and phase counts, and which group
// supplies which animator. It closes with a file whose layout has no animation blocks.
TEST_F(DatLoader, FrameGroupsSizesPhasesAndAnimators)
{
    DatWriter dat({ .clientVersion = 1098, .frameGroups = true });
    // 2 * 2 tiles * 2 layers * 3 phases make the 24 sprites expected below. An item has a single
    // group, so its animator is the idle one and getAnimator() is null although there are three
    // phases.
    auto& big = dat.addItem().group();
    big.width = 2;
    big.height = 2;
    big.realSize = 64;
    big.layers = 2;
    big.phases = 3;
    // The first three numbers come back as the async state, the loop count and the start phase. A
    // 0 in front means async. The loop count is wider in the file than in the animator.
    big.animation = testsupport::DatAnimation{ 0, 300, 1, { { 100, 100 }, { 50, 150 }, { 200, 200 } } };

    DatThing& creature = dat.addCreature();
    // Type 0 makes this the idle group and type 1 makes the one added next the moving group. The
    // creature ends up with an animator for each.
    creature.group().type = 0;
    creature.group().phases = 2;
    auto& moving = creature.addGroup();
    moving.type = 1;
    moving.patternX = 4;
    moving.phases = 3;
    moving.animation = testsupport::DatAnimation{ 1, -1, 0, {} };
    // A creature with no group at all is still a real type and not the null type: it has an empty
    // sprite list, 0 phases and no phase textures.
    dat.addCreature().clearGroups();
    // Without frame groups an effect has one idle group.
    dat.addEffect().group().phases = 2;
    ASSERT_TRUE(load(dat));

    const ThingTypePtr& a = item(100);
    EXPECT_EQ(a->getSize(), Size(2, 2));
    EXPECT_EQ(a->getRealSize(), 64);
    EXPECT_EQ(a->getLayers(), 2);
    EXPECT_EQ(a->getAnimationPhases(), 3);
    EXPECT_EQ(a->getSprites().size(), 24u);
    EXPECT_EQ(a->getPhaseTextureCount(), 3u);
    ASSERT_NE(a->getIdleAnimator(), nullptr);
    EXPECT_EQ(a->getAnimator(), nullptr);
    EXPECT_TRUE(a->getIdleAnimator()->isAsync());
    // 300 keeps its low 8 bits, 300 - 256 = 44. The creature's -1 further down stays -1, so these
    // 8 bits are taken as signed.
    EXPECT_EQ(a->getIdleAnimator()->getLoopCount(), 44);
    EXPECT_EQ(a->getIdleAnimator()->getStartPhase(), 1);
    EXPECT_EQ(a->getIdleAnimator()->getPhaseDurations()[1], (std::pair<uint16_t, uint16_t>{ 50, 150 }));

    const ThingTypePtr& c = g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_EQ(c->getNumPatternX(), 4); // the later group's values
    ASSERT_NE(c->getAnimator(), nullptr);
    ASSERT_NE(c->getIdleAnimator(), nullptr);
    EXPECT_EQ(c->getAnimator()->getLoopCount(), -1);
    EXPECT_EQ(c->getAnimationPhases(), 3); // the moving animator's count
    // Sprites of both groups stand in one list: 2 from the idle phases and 4 pattern cells * 3
    // phases = 12 from the moving group. The textures count phases over both groups, 2 + 3 = 5,
    // while getAnimationPhases() gives just the moving 3.
    EXPECT_EQ(c->getSprites().size(), 2u + 12u);
    EXPECT_EQ(c->getPhaseTextureCount(), 5u);

    const ThingTypePtr& empty = g_things.getThingType(2, ThingCategoryCreature);
    EXPECT_FALSE(empty->isNull());
    EXPECT_TRUE(empty->getSprites().empty());
    EXPECT_EQ(empty->getAnimationPhases(), 0);
    EXPECT_EQ(empty->getPhaseTextureCount(), 0u);

    const ThingTypePtr& effect = g_things.getThingType(1, ThingCategoryEffect);
    EXPECT_NE(effect->getIdleAnimator(), nullptr);
    EXPECT_EQ(effect->getSprites().size(), 2u);

    // Without the animation feature no block is read and no animator built.
    DatWriter plain({ .clientVersion = 1098, .enhancedAnimations = false });
    plain.addItem().group().phases = 4;
    ASSERT_TRUE(load(plain));
    EXPECT_EQ(item(100)->getIdleAnimator(), nullptr);
    EXPECT_EQ(item(100)->getAnimationPhases(), 4);
}

// The loader reads the file from memory; a record read from a file stream,
// cached or not, gives the same type.
TEST_F(DatLoader, ARecordReadFromAFileStreamMatchesTheLoadedType)
{
    // Runs with sprite ids of four and of two bytes, since the width changes where the records
    // end. The inner loop repeats the reading with the stream cached and uncached.
    for (const bool spritesU32 : { true, false }) {
        SCOPED_TRACE(spritesU32);
        DatWriter dat({ .clientVersion = 1098, .spritesU32 = spritesU32, .frameGroups = true });
        DatThing& marketable = dat.addItem().flag(4).withU16(33, 3).market(34, 3, 7, 8, "backpack", 1, 8);
        marketable.group().phases = 2;
        // 70000 does not fit 16 bits, so it comes back whole only if four bytes are read. The
        // narrow layout needs a smaller id.
        const uint32_t sprite = spritesU32 ? 70000 : 7000;
        marketable.group().sprites = { sprite, 2 };
        marketable.group().animation = testsupport::DatAnimation{ 0, 2, 1, { { 10, 20 }, { 30, 40 } } };
        DatThing& creature = dat.addCreature();
        creature.group().patternX = 4;
        creature.addGroup().type = 1;
        ASSERT_TRUE(load(dat));

        for (const bool cached : { false, true }) {
            SCOPED_TRACE(cached);
            const FileStreamPtr stream = g_resources.openFile("/things.dat");
            if (cached)
                stream->cache();
            // Passes over the header: 4 bytes of signature and four counts of 2 bytes, 12 in all.
            // The stream is opened anew in each round, so it starts at the beginning of the file.
            stream->skip(4 + 4 * 2);
            // The records must be read in the order of the file, items before creatures, because
            // nothing moves the stream between them. The ids are not stored in the records; the
            // caller supplies them.
            const std::pair<uint16_t, ThingCategory> records[] = { { 100, ThingCategoryItem }, { 1, ThingCategoryCreature } };
            for (const auto& [id, category] : records) {
                const auto read = std::make_shared<ThingType>();
                read->unserialize(id, category, *stream);
                const ThingTypePtr& loaded = g_things.getThingType(id, category);
                EXPECT_EQ(read->getFlags(), loaded->getFlags());
                EXPECT_EQ(read->getSprites(), loaded->getSprites());
                EXPECT_EQ(read->getMarketData(), loaded->getMarketData());
                EXPECT_EQ(read->getMaxTextLength(), loaded->getMaxTextLength());
                EXPECT_EQ(read->getNumPatternX(), loaded->getNumPatternX());
                EXPECT_EQ(read->getAnimationPhases(), loaded->getAnimationPhases());
                // Compares whether both have an animator and ends the test if they differ, so the
                // block below can use both pointers after testing one.
                ASSERT_EQ(read->getIdleAnimator() != nullptr, loaded->getIdleAnimator() != nullptr);
                if (read->getIdleAnimator()) {
                    EXPECT_EQ(read->getIdleAnimator()->getPhaseDurations(), loaded->getIdleAnimator()->getPhaseDurations());
                }
            }
            // The file has no effects or missiles, so the two records must end exactly at its end.
            // A reader that takes too little or too much fails here even if the compared fields
            // agree.
            EXPECT_EQ(stream->tell(), stream->size());
        }
        // The comparisons above show that the two ways of reading agree, not that they are right.
        // These two check the loaded type against what was written.
        EXPECT_EQ(item(100)->getMarketData().name, "backpack");
        EXPECT_EQ(item(100)->getSprites()[0], sprite);
    }
}

TEST_F(DatLoader, TypesStillHeldAfterAReloadKeepTheirSpritesAnimatorsAndDetails)
{
    // The types of a load and their parts share one block of memory, which
    // must stay while any of them is held.
    DatWriter dat({ .clientVersion = 1098 });
    auto& big = dat.addItem().group();
    big.width = 2;
    big.height = 2;
    big.layers = 2;
    big.phases = 3;
    big.animation = testsupport::DatAnimation{ 0, 300, 1, { { 100, 100 }, { 50, 150 }, { 200, 200 } } };
    // The name is longer than a string usually keeps inside its own object, so its characters live
    // in separate memory. That memory too must outlast the reload.
    dat.addItem().market(34, 3, 7, 8, "a market name too long to be kept inline", 0, 9);
    ASSERT_TRUE(load(dat));
    // Copies of the shared pointers, not references. After the next load g_things has other types
    // in its lists, and these two pointers are what keeps the first load's types in use.
    ThingTypePtr animated = item(100);
    ThingTypePtr marketable = item(101);
    // A copy of the ids, taken while the types are fresh. A reference would be compared with
    // itself below and could not show a change.
    const SpriteIdList sprites = animated->getSprites();

    DatWriter other({ .clientVersion = 1098 });
    other.addItem().flag(4);
    ASSERT_TRUE(load(other));
    ASSERT_TRUE(load(other));
    EXPECT_NE(item(100), animated);

    EXPECT_EQ(animated->getSprites(), sprites);
    EXPECT_EQ(animated->getSprites().size(), 24u);
    ASSERT_NE(animated->getIdleAnimator(), nullptr);
    EXPECT_EQ(animated->getIdleAnimator()->getPhaseDurations()[1], (std::pair<uint16_t, uint16_t>{ 50, 150 }));
    EXPECT_EQ(marketable->getMarketData().name, "a market name too long to be kept inline");
    EXPECT_EQ(marketable->getMarketData().tradeAs, 7);
    // Gives up one of the two held types. The other must still be usable, so the release of one
    // type may not take the shared memory with it.
    animated.reset();
    EXPECT_EQ(marketable->getMarketData().showAs, 8);
}

TEST_F(DatLoader, ExactlyFourThousandNinetySixSpritesLoadAndOneMoreFails)
{
    // Builds a file with one creature of 4 * 4 * 4 * 4 * 4 = 1024 sprites per phase. With four
    // phases that is 4096, and a second group of one sprite brings 4097. With extraGroupSprites 0
    // no second group is added at all.
    auto withSprites = [](int phases, int extraGroupSprites) {
        DatWriter dat({ .clientVersion = 1098, .frameGroups = true });
        DatThing& creature = dat.addCreature();
        auto& first = creature.group();
        first.width = 4;
        first.height = 4;
        first.layers = 4;
        first.patternX = 4;
        first.patternY = 4;
        first.phases = static_cast<uint8_t>(phases); // 1024 sprites per phase
        if (extraGroupSprites > 0)
            creature.addGroup().patternX = static_cast<uint8_t>(extraGroupSprites);
        return dat;
    };

    ASSERT_TRUE(load(withSprites(4, 0)));
    EXPECT_EQ(g_things.getThingType(1, ThingCategoryCreature)->getSprites().size(), 4096u);

    LogCapture log;
    // The first group alone fills the limit exactly, so it is the running sum over the groups that
    // has to be checked. The refused creature leaves the null type in its slot, and the file does
    // not count as loaded.
    EXPECT_FALSE(load(withSprites(4, 1)));
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(log.matching("Failed to read dat '/things.dat': a thing type has more than 4096 sprites (creature 1)'").size(), 1u);
    EXPECT_TRUE(g_things.getThingType(1, ThingCategoryCreature)->isNull());
}

// Goes through broken files in turn: attributes without an end, a file cut short, counts that are
// too large and a path with no file. The log capture spans the whole test, so the checks look for
// a wording or path of their own.
TEST_F(DatLoader, ErrorsEndTheLoadKeepingWhatWasReadBefore)
{
    DatWriter dat;
    dat.addItem().flag(4);
    // 300 attribute bytes and no end byte. The reader stops after 255, which is the count in the
    // message, and the last one it saw was raw 4. Without that limit it would run on into the
    // following record.
    dat.addItem().withoutEnd().rawAttributes(std::string(300, '\x04'));
    dat.addItem();
    LogCapture log;
    EXPECT_FALSE(load(dat));
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(log.matching("corrupt data (id: 101, category: 0, count: 255, lastAttr: 4)").size(), 1u);
    EXPECT_TRUE(item(100)->isContainer());
    EXPECT_TRUE(item(101)->isNull());
    EXPECT_TRUE(item(102)->isNull());
    // The header announced ids up to 102, so the list has 103 slots. Item 100 was read before the
    // error and stays; 101 failed and 102 was not reached, so both answer the null type.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 103u);

    // 254 attributes and the end byte are accepted.
    DatWriter most;
    // The largest number that fits: 254 attributes and the end byte make 255 bytes, the same count
    // at which the item above failed.
    most.addItem().rawAttributes(std::string(254, '\x04'));
    EXPECT_TRUE(load(most));

    // A short file: the stream's error, the lists of the header stay sized.
    std::string bytes = dat.bytes().substr(0, 20);
    write("short.dat", bytes);
    EXPECT_FALSE(g_things.loadDat("/short.dat"));
    EXPECT_FALSE(log.matching("Failed to read dat '/short.dat': ").empty());

    // Counts the file cannot hold size nothing: the lists stay as they were.
    DatWriter claims;
    claims.addItem();
    // The counts are overwritten while the file keeps a single item. They have to be weighed
    // against the file's size before any list is resized, or a tiny file could make the loader
    // allocate tens of thousands of slots.
    claims.setCount(DatWriter::Items, 60000);
    claims.setCount(DatWriter::Creatures, 65535);
    const size_t itemsBefore = g_things.getThingTypes(ThingCategoryItem).size();
    EXPECT_FALSE(load(claims));
    EXPECT_EQ(log.matching("Failed to read dat '/things.dat': corrupt data (the file cannot hold").size(), 1u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), itemsBefore);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 1u);

    EXPECT_FALSE(g_things.loadDat("/missing"));
    EXPECT_FALSE(log.matching("Failed to read dat '/missing.dat': ").empty());
    EXPECT_EQ(g_things.getDatSignature(), 0u);
}

// What the look-ups do with ids and categories that do not exist, first with nothing loaded, then
// with three items. A single type is answered with the null type, so callers need not test for a
// null pointer.
TEST_F(DatLoader, LookUpsAnswerTheNullTypeAndListsByAttribute)
{
    LogCapture log;
    const ThingTypePtr& before = item(1);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->getId(), 0);
    EXPECT_EQ(log.matching("invalid thing type client id 1 in category 0").size(), 1u);
    // Id 0 gives the null type quietly: the number of messages is still the one from id 1. A
    // missing id above 0 is logged.
    EXPECT_EQ(item(0), g_things.getNullThingType());
    EXPECT_EQ(log.matching("invalid thing type").size(), 1u);

    DatWriter dat;
    dat.addItem().withU16(0, 100);
    dat.addItem().flag(4);
    dat.addItem().withU16(0, 120).flag(4);
    ASSERT_TRUE(load(dat));

    EXPECT_EQ(g_things.getThingType(1, ThingCategoryInvalid), g_things.getNullThingType());
    EXPECT_EQ(log.matching("invalid thing type client id 1 in category 4").size(), 1u);
    // The functions treat an invalid category differently. getThingType() logs it and gives the
    // null type, getThingTypes() has no list to return and raises an error, and
    // findThingTypeByAttr() at the end returns an empty list.
    EXPECT_EQ(testsupport::messageOf([] { g_things.getThingTypes(ThingCategoryInvalid); }), "invalid thing type category 4");

    // The search returns types in the order of their ids, which the test relies on: of the items
    // 100, 101 and 102, the first and the last are ground.
    const ThingTypeList grounds = g_things.findThingTypeByAttr(ThingAttrGround, ThingCategoryItem);
    ASSERT_EQ(grounds.size(), 2u);
    EXPECT_EQ(grounds[0]->getId(), 100);
    EXPECT_EQ(grounds[1]->getId(), 102);
    EXPECT_EQ(g_things.findThingTypeByAttr(ThingAttrContainer, ThingCategoryItem).size(), 2u);
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttrCode38, ThingCategoryItem).empty());
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttrGround, ThingCategoryInvalid).empty());
}

// After terminate() and init() nothing of the loaded file may remain, neither the signature nor
// the revision taken from it. The item list is back to one slot, for id 0.
TEST_F(DatLoader, TerminateForgetsTheLoadedFile)
{
    DatWriter dat({ .clientVersion = 1098, .signature = 0x12345678 });
    dat.addItem();
    ASSERT_TRUE(load(dat));
    ASSERT_TRUE(g_things.isDatLoaded());

    g_things.terminate();
    g_things.init();
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0u);
    EXPECT_EQ(g_things.getContentRevision(), 0);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 1u);
}
