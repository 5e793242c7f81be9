// The readers of positions, outfits and items: each field by version and
// feature, the values stored, the bytes consumed, and the ids that name no
// type.
#include "ProtocolTestSupport.h"

#include "game/Item.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Feeds hand-built wire bytes to the item and outfit readers of ProtocolGame and to its message
// parser, then compares what comes out. A test sets the wire profile (version and features),
// encodes bytes for that same profile and reads them back. Where one trailing byte is added, a
// single unread byte afterwards shows that the reader stopped in the right place. The dropped item
// lists go through the parser instead, where a login error placed behind them shows the same.
class ItemReader : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        protocol = std::make_shared<ProtocolGame>();
    }

    // The message of the bytes plus one trailing byte the reader must leave.
    static InputMessagePtr withTrailer(const std::string& bytes) { return message(bytes + "\x7F"); }

    ProtocolGamePtr protocol;
};

} // namespace

TEST_F(ItemReader, EachOptionalFieldIsReadByItsFeatureAndTypeAndStored)
{
    // The tier row depends on this type being classified; the plain item under the same version
    // and feature has no tier byte.
    classifyItem(FakeGameTypes::Classified);
    struct Case
    {
        const char* what;
        GameWireProfile generation;
        WireItem item;
        size_t size; // bytes after the id
    };
    // Sets the id, then lets the edit change single fields; what it leaves alone keeps the
    // defaults of WireItem, and the checks below compare against those too.
    const auto item = [](uint16_t id, auto&& edit) {
        WireItem it;
        it.id = id;
        edit(it);
        return it;
    };
    const auto none = [](WireItem&) {};
    // Sizes follow from the fields: a container kind alone is one byte, kind 2 adds four (5) and
    // kind 3 adds eight (9). At 1332 kind 9 grows from 5 to 9 bytes and kind 11 from 9 to 13, so
    // rows on both sides of a version bound belong together. A text costs a two-byte length plus
    // its letters: "glow" is 2 + 4 = 6.
    const std::vector<Case> cases = {
        {"a plain item", profile(1098, {}), item(FakeGameTypes::Plain, none), 0},
        {"a count of one byte", profile(1098, {}), item(FakeGameTypes::Stackable, [](WireItem& i) { i.countOrSubType = 7; }), 1},
        {"a count of two bytes", profile(1098, {104}),
         item(FakeGameTypes::Stackable, [](WireItem& i) { i.countOrSubType = 300; }), 2},
        {"a fluid's sub-type", profile(1098, {}), item(FakeGameTypes::Fluid, [](WireItem& i) { i.countOrSubType = 4; }), 1},
        {"a splash's sub-type", profile(1098, {}), item(FakeGameTypes::Splash, [](WireItem& i) { i.countOrSubType = 2; }), 1},
        {"the mark before 1281", profile(1280, {41}), item(FakeGameTypes::Plain, none), 1},
        {"no mark from 1281", profile(1281, {41}), item(FakeGameTypes::Plain, none), 0},
        {"an animation phase", profile(1098, {15}), item(FakeGameTypes::Animated, none), 1},
        {"no phase of a still item", profile(1098, {15}), item(FakeGameTypes::Plain, none), 0},
        {"container kind 0", profile(1331, {106}), item(FakeGameTypes::Container, none), 1},
        {"container kind 2", profile(1331, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 2; }), 5},
        {"container kind 3", profile(1331, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 3; }), 9},
        {"container kind 9 at 1331", profile(1331, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 9; }), 5},
        {"container kind 9 at 1332", profile(1332, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 9; }), 9},
        {"container kind 11 at 1331", profile(1331, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 11; }), 9},
        {"container kind 11 at 1332", profile(1332, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 11; }), 13},
        {"container kind 7", profile(1332, {106}),
         item(FakeGameTypes::Container, [](WireItem& i) { i.containerKind = 7; }), 1},
        {"container flags off", profile(1220, {83, 84}), item(FakeGameTypes::Container, none), 2},
        {"container flags on", profile(1220, {83, 84}), item(FakeGameTypes::Container, [](WireItem& i) {
             // Both flag bytes are on the wire even when off, as in the row above; two flags that
             // are on add a four-byte value each, so 2 + 4 + 4 = 10.
             i.containerFlagA = 1;
             i.containerFlagB = 1;
             i.containerValues = {5, 6};
         }),
         10},
        {"an empty podium", profile(1220, {85}), item(FakeGameTypes::Podium, none), 6},
        {"an empty podium with an item look", profile(1220, {85, 89}), item(FakeGameTypes::Podium, none), 8},
        {"a tier", profile(1281, {86}), item(FakeGameTypes::Classified, [](WireItem& i) { i.tier = 3; }), 1},
        {"no tier unclassified", profile(1281, {86}), item(FakeGameTypes::Plain, none), 0},
        {"a duration", profile(1281, {88}), item(FakeGameTypes::Expiring, [](WireItem& i) { i.duration = 90000; }), 5},
        {"charges", profile(1281, {87}), item(FakeGameTypes::WearsOut, [](WireItem& i) { i.charges = 12; }), 5},
        {"attribute 44", profile(1281, {112}), item(FakeGameTypes::Attribute44, none), 2},
        {"a shader", profile(1332, {101}), item(FakeGameTypes::Plain, [](WireItem& i) { i.shader = "glow"; }), 6},
        {"a tooltip", profile(1332, {117}), item(FakeGameTypes::Plain, [](WireItem& i) { i.tooltip = "tip"; }), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader's profile and the builder's must be the same one, or the two disagree on
        // which fields exist.
        useProfile(c.generation);
        const std::string bytes = builder(c.generation).item(c.item).take();
        // Checks the encoding against a size written by hand, two id bytes included, so that a
        // builder and a reader sharing the same mistake cannot pass together.
        ASSERT_EQ(bytes.size(), 2 + c.size);
        const InputMessagePtr msg = withTrailer(bytes);
        const ItemPtr read = protocol->getItem(msg);
        ASSERT_TRUE(read);
        // The one byte left is the trailer: none left means the reader took too much, more than
        // one that it skipped a field.
        EXPECT_EQ(msg->getUnreadSize(), 1);
        EXPECT_EQ(read->getId(), c.item.id);
        const WireItemType type = FakeGameTypes::wireType(c.item.id);
        // Types without a count field have nothing on the wire to compare with.
        if (type.countField) {
            EXPECT_EQ(read->getCountOrSubType(), c.item.countOrSubType);
        }
        // Without its feature a field is not sent, so the expected value falls back to 0 whatever
        // the row's item holds.
        EXPECT_EQ(read->getTier(), c.generation.has(86) ? c.item.tier : 0);
        EXPECT_EQ(read->getDurationTime(), c.generation.has(88) ? c.item.duration : 0);
        EXPECT_EQ(read->getCharges(), c.generation.has(87) ? c.item.charges : 0);
        EXPECT_EQ(read->getTooltip(), c.item.tooltip);
    }

    // A podium wearing an outfit and a mount reads their parts too.
    useProfile(profile(1220, {85}));
    GameMessageBuilder podium = builder(profile(1220, {85}));
    // An empty podium is 6 bytes after the id. The look 5 adds five (four colours and the addons)
    // and the mount 9 adds four colours, which makes 15; a zero look or mount would be followed by
    // neither group.
    podium.u16(FakeGameTypes::Podium).u16(5).u8(1).u8(2).u8(3).u8(4).u8(1).u16(9).u8(1).u8(2).u8(3).u8(4).u8(2).u8(1);
    const InputMessagePtr msg = withTrailer(podium.take());
    ASSERT_TRUE(protocol->getItem(msg));
    EXPECT_EQ(msg->getUnreadSize(), 1);
}

TEST_F(ItemReader, AnIdThatNamesNoItemTypeEndsTheMessage)
{
    useProfile(profile(1098, {}));
    // The first id past the fake types, and one near the top of the 16-bit range.
    for (const int id : {FakeGameTypes::LastItem + 1, 0xFFFE}) {
        SCOPED_TRACE(id);
        const InputMessagePtr msg = message(builder(profile(1098, {})).u16(uint16_t(id)).take());
        // The text carries the id in decimal, so 0xFFFE must appear as 65534.
        EXPECT_EQ(messageOf([&] { protocol->getItem(msg); }),
                  "ProtocolGame::getItem: unable to create item with invalid id " + std::to_string(id));
    }
    // Read by the reader itself (id 0 given).
    const InputMessagePtr msg = message(bytes({0, 0}));
    EXPECT_EQ(messageOf([&] { protocol->getItem(msg); }), "ProtocolGame::getItem: unable to create item with invalid id 0");
}

TEST_F(ItemReader, TheSpecialItemReadsNoDurationAndAlwaysItsAttributeValue)
{
    // A file reaching its id: an expiring type, as the rule ignores.
    DatWriter dat({.clientVersion = 1098});
    // Item ids start at 100 and are given in order, so this fills 100 to 23397 and the next item
    // added gets exactly 23398.
    for (int id = 100; id < 23398; ++id)
        dat.addItem();
    dat.addItem().flag(41);
    ASSERT_TRUE(load(dat, "special.dat"));
    const GameWireProfile generation = profile(1281, {88, 112});
    useProfile(generation);
    // Only two bytes follow the id although feature 88 is on and the type expires. A duration
    // takes five bytes, as in the table above, so reading one here would run past the trailer.
    const InputMessagePtr msg = withTrailer(builder(generation).u16(23398).u16(0x1234).take());
    const ItemPtr read = protocol->getItem(msg);
    EXPECT_EQ(msg->getUnreadSize(), 1);
    EXPECT_EQ(read->getDurationTime(), 0u);
}

TEST_F(ItemReader, OutfitsReadTheirLookByFeatureAndRefuseUnknownLooks)
{
    LogCapture log;
    struct Case
    {
        const char* what;
        GameWireProfile generation;
        std::string bytes;
        ThingCategory category;
        // A creature look lands in lookType; the item and effect looks leave it 0 and use auxType.
        uint16_t lookType, auxType;
        uint8_t addons;
        uint16_t mount;
        // An empty text means that the row must log no outfit error at all.
        const char* error;
    };
    // Feature 42 widens the look to two bytes and 44 adds the addons byte. A zero look is followed
    // by a two-byte item id in place of colours: 101 gives an item, 0 the effect 13. Look 11 is
    // refused, yet its four colours are still consumed so that the bytes after it stay aligned.
    const std::vector<Case> cases = {
        {"a one-byte look", profile(854, {}), bytes({3, 1, 2, 3, 4}), ThingCategoryCreature, 3, 0, 0, 0, ""},
        {"a two-byte look with addons", profile(910, {42, 44}), bytes({4, 0, 1, 2, 3, 4, 3}), ThingCategoryCreature, 4,
         0, 3, 0, ""},
        {"a look beyond the types", profile(910, {42}), bytes({11, 0, 1, 2, 3, 4}), ThingCategoryCreature, 0, 0, 0, 0,
         "invalid outfit looktype 11"},
        {"the invisible look", profile(910, {42}), bytes({0, 0, 0, 0}), ThingCategoryEffect, 0, 13, 0, 0, ""},
        {"an item look", profile(910, {42}), bytes({0, 0, 101, 0}), ThingCategoryItem, 0, 101, 0, 0, ""},
        {"an unknown item look", profile(910, {42}), bytes({0, 0, 0xF0, 0xF0}), ThingCategoryItem, 0, 0, 0, 0,
         "invalid outfit looktypeex 61680"},
        {"a mount", profile(1098, {12}), bytes({2, 1, 2, 3, 4, 7, 0}), ThingCategoryCreature, 2, 0, 0, 7, ""},
        {"a mount's colours from 1281", profile(1281, {12}), bytes({2, 1, 2, 3, 4, 7, 0, 9, 9, 9, 9}),
         ThingCategoryCreature, 2, 0, 0, 7, ""},
        {"no colours of no mount", profile(1281, {12}), bytes({2, 1, 2, 3, 4, 0, 0}), ThingCategoryCreature, 2, 0, 0,
         0, ""},
        {"wings, aura, effect and shader", profile(1332, {12, 118}),
         bytes({2, 1, 2, 3, 4, 0, 0, 5, 0, 6, 0, 7, 0, 1, 0, 's'}), ThingCategoryCreature, 2, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useProfile(c.generation);
        // The capture spans all rows; without this an earlier row's error would count for the next
        // one.
        log.lines.clear();
        const InputMessagePtr msg = withTrailer(c.bytes);
        const Outfit outfit = protocol->getOutfit(msg);
        EXPECT_EQ(msg->getUnreadSize(), 1);
        EXPECT_EQ(outfit.getCategory(), c.category);
        EXPECT_EQ(outfit.getId(), c.lookType);
        EXPECT_EQ(outfit.getAuxId(), c.auxType);
        EXPECT_EQ(outfit.getAddons(), c.addons);
        EXPECT_EQ(outfit.getMount(), c.mount);
        // Three two-byte values and a text follow the mount, which is 0 in this row, so the group
        // does not depend on wearing one.
        if (c.generation.has(118)) {
            EXPECT_EQ(outfit.getWings(), 5);
            EXPECT_EQ(outfit.getAura(), 6);
            EXPECT_EQ(outfit.getEffect(), 7);
            EXPECT_EQ(outfit.getShader(), "s");
        }
        // Colours follow only a creature look, and a refused look keeps the ones it was sent with.
        if (c.category == ThingCategoryCreature) {
            EXPECT_EQ(outfit.getHead(), 1);
            EXPECT_EQ(outfit.getFeet(), 4);
        }
        if (*c.error) {
            EXPECT_TRUE(log.contains(c.error));
        }
        // Compares both ways: a row with an error must log it, and a row without must stay silent.
        EXPECT_EQ(log.contains("invalid outfit"), *c.error != 0);
    }
    // Without the mount part (parseMount false) the mount is not on the wire.
    useProfile(profile(1332, {12, 118}));
    const InputMessagePtr msg = withTrailer(bytes({2, 1, 2, 3, 4}));
    // Feature 118 is on as well, but its wings, aura, effect and shader are left out together with
    // the mount: five bytes are the whole outfit.
    protocol->getOutfit(msg, false);
    EXPECT_EQ(msg->getUnreadSize(), 1);
}

TEST_F(ItemReader, DroppedItemListsReadATierOnlyForClassifiedTypesFrom1281)
{
    classifyItem(FakeGameTypes::Classified);
    recordEvents({"onLoginError"});
    // A complete login error message. It is understood only if the list before it ends at the
    // right byte, and then shows up as the event "onLoginError:end".
    const std::string sentinel = bytes({0x14, 3, 0, 'e', 'n', 'd'});
    struct Case
    {
        uint16_t version;
        uint16_t id;
        // Counts the two id bytes too, unlike the size in the item table.
        size_t entrySize;
    };
    // From 1281 an entry grows from 6 to 10 bytes, and a classified type adds its tier for 11. The
    // id 0xFFF0 lies beyond the fake types: here it is read as an unclassified entry and does not
    // end the message.
    for (const Case& c : {Case{1280, FakeGameTypes::Plain, 6}, Case{1280, FakeGameTypes::Classified, 6},
                          Case{1281, FakeGameTypes::Plain, 10}, Case{1281, FakeGameTypes::Classified, 11},
                          Case{1281, 0xFFF0, 10}}) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.id));
        useProfile(profile(c.version, {}));
        clearEvents();
        std::string body = bytes({0xCD, 2, 0});
        // Two entries, so that a wrong entry size also shifts the second id. The id goes low byte
        // first and filler makes up the rest.
        for (int i = 0; i < 2; ++i)
            body += std::string(1, char(c.id & 0xFF)) + char(c.id >> 8) + std::string(c.entrySize - 2, '\x01');
        EXPECT_EQ(parse(protocol, body + sentinel), 0);
        EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    }

    // 0xCF: an item read by the item reader, then a text.
    useProfile(profile(1098, {}));
    clearEvents();
    // Item 102 with its one-byte value 5, then the text "hi" behind its length 2.
    EXPECT_EQ(parse(protocol, bytes({0xCF, 102, 0, 5, 2, 0, 'h', 'i'}) + sentinel), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
}
