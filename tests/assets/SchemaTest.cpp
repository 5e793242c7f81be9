// The appearance and static-data schemas as the parser reads exact wire
// bytes: presence, proto2 enum defaults, closed enums, packed and unpacked
// runs, ten-byte negative varints and unknown fields.
#include "assets/schemas/appearances.pb.h"
#include "assets/schemas/staticdata.pb.h"
#include "support/ProtoWire.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ap = zantor::protobuf::appearances;
namespace sd = zantor::protobuf::staticdata;
using testsupport::ProtoWire;
using testsupport::parseAll;

// Wire bytes are built by hand, field number by field number, then parsed into the generated
// messages and read back through their accessors. Because the bytes do not come from the generated
// writer, the tests can choose the field order, the packing, unknown numbers and broken input.
// Where the writer matters, the parsed message is serialized again and compared. Nested messages
// are put together from the inside out, since an outer field starts with the length of its
// content.
TEST(AppearanceSchema, EmptyFileIsAnEmptyCatalog)
{
    ap::Appearances appearances;
    ASSERT_TRUE(parseAll(appearances, ""));
    // Sizes cannot be negative, so a sum of zero means that each list is empty.
    EXPECT_EQ(appearances.object_size() + appearances.outfit_size() + appearances.effect_size() +
                  appearances.missile_size(),
              0);
    EXPECT_FALSE(appearances.has_special_meaning_appearance_ids());
}

TEST(AppearanceSchema, AbsentEnumsReadTheirFirstEnumerator)
{
    ap::AppearanceFlagHook hook;
    // Field 1 is south and the number 2 is HOOK_TYPE_EAST. Field 2 is left out, so east() still
    // returns a valid enumerator; only has_east() tells that value from one that was sent.
    ASSERT_TRUE(parseAll(hook, ProtoWire().varint(1, 2).str()));
    EXPECT_TRUE(hook.has_south());
    EXPECT_EQ(hook.south(), ap::HOOK_TYPE_EAST);
    EXPECT_FALSE(hook.has_east());
    EXPECT_EQ(hook.east(), ap::HOOK_TYPE_SOUTH);
    EXPECT_EQ(ap::AppearanceFlagHook::default_instance().south(), ap::HOOK_TYPE_SOUTH);

    // The default is the enumerator listed first, not the one numbered zero:
    // ANIMATION_LOOP_TYPE_PINGPONG is -1.
    EXPECT_EQ(ap::SpriteAnimation().loop_type(), ap::ANIMATION_LOOP_TYPE_PINGPONG);
    EXPECT_EQ(ap::AppearanceFlagMarket().category(), ap::ITEM_CATEGORY_ARMORS);
    EXPECT_EQ(ap::FrameGroup().fixed_frame_group(), ap::FIXED_FRAME_GROUP_OUTFIT_IDLE);
}

TEST(AppearanceSchema, NegativeEnumTakesTenBytesAndUnknownNumbersStayUnknown)
{
    // A negative int32 is sign-extended to 64 bits before encoding. At seven bits a byte, 64 bits
    // need ten bytes.
    const std::string minusOne = ProtoWire().int32(4, -1).str();
    EXPECT_EQ(minusOne.size(), 11u); // the key and ten bytes
    ap::SpriteAnimation animation;
    ASSERT_TRUE(parseAll(animation, minusOne));
    EXPECT_TRUE(animation.has_loop_type());
    EXPECT_EQ(animation.loop_type(), ap::ANIMATION_LOOP_TYPE_PINGPONG);
    // The value equals the default but was set explicitly, so it is written out again instead of
    // being dropped.
    EXPECT_EQ(animation.SerializeAsString(), minusOne);

    // The same message is parsed into a second time, and parsing clears it first; otherwise the
    // earlier -1 would still be set. The number 2 is no loop type, so it goes to the unknown
    // fields and the getter falls back to the default.
    ASSERT_TRUE(parseAll(animation, ProtoWire().varint(4, 2).str()));
    EXPECT_FALSE(animation.has_loop_type());
    EXPECT_EQ(animation.loop_type(), ap::ANIMATION_LOOP_TYPE_PINGPONG);
    EXPECT_FALSE(animation.GetReflection()->GetUnknownFields(animation).empty());

    ap::AppearanceFlagMarket market;
    // The number 7 names no profession and moves to the unknown fields. The list closes up behind
    // it, so 10 is found at index 2 and not 3: positions in the list need not match positions on
    // the wire.
    ASSERT_TRUE(parseAll(market, ProtoWire().packed(5, -1, 4, 7, 10).str()));
    ASSERT_EQ(market.restrict_to_profession_size(), 3);
    EXPECT_EQ(market.restrict_to_profession(0), ap::PLAYER_PROFESSION_ANY);
    EXPECT_EQ(market.restrict_to_profession(1), ap::PLAYER_PROFESSION_DRUID);
    EXPECT_EQ(market.restrict_to_profession(2), ap::PLAYER_PROFESSION_PROMOTED);
    EXPECT_FALSE(market.GetReflection()->GetUnknownFields(market).empty());
}

TEST(AppearanceSchema, SpriteIdsPackedUnpackedAndMixedConcatenateAndAreWrittenUnpacked)
{
    ap::SpriteInfo packed, unpacked, mixed;
    // The packed form is one record with a single key and length, holding 1, 2 and 3 bytes for the
    // three numbers. The unpacked form repeats the key before each number.
    ASSERT_TRUE(parseAll(packed, ProtoWire().packed(5, 1, 300, 70000).str()));
    ASSERT_TRUE(parseAll(unpacked, ProtoWire().varint(5, 1).varint(5, 300).varint(5, 70000).str()));
    // Another field stands between the two runs, and the packed run is still appended to the
    // single value before it.
    ASSERT_TRUE(parseAll(mixed, ProtoWire().varint(5, 1).varint(1, 2).packed(5, 300, 70000).str()));
    for (const ap::SpriteInfo* info : { &packed, &unpacked, &mixed }) {
        ASSERT_EQ(info->sprite_id_size(), 3);
        EXPECT_EQ(info->sprite_id(0), 1u);
        EXPECT_EQ(info->sprite_id(1), 300u);
        EXPECT_EQ(info->sprite_id(2), 70000u);
    }
    // The message does not remember which form it was read from, so both inputs give the same
    // output. The mixed one is left out because it also carries a pattern width.
    EXPECT_EQ(packed.SerializeAsString(), unpacked.SerializeAsString());
    EXPECT_EQ(mixed.pattern_width(), 2u);
}

TEST(AppearanceSchema, WholeAppearanceReadsBackWithUnknownFieldsAndRawBytes)
{
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The name must still come back byte for
    // byte, so callers cannot count on it being valid text.
    const std::string badUtf8 = "\xff\xfe name";
    ProtoWire flags;
    flags.message(1, ProtoWire().varint(1, 7)) // bank
        .varint(16, 1)                          // avoid: a two-byte key
        .message(23, ProtoWire().varint(1, 5).varint(2, 215))
        .message(36, ProtoWire().varint(2, 100).varint(6, 8))
        .varint(58, 1); // a field this schema does not know
    // The key is the field number times 8 plus the wire type: 16 * 8 + 0 = 128, which no longer
    // fits in seven bits and becomes 80 01. The last 01 is the value true.
    EXPECT_NE(flags.str().find("\x80\x01\x01"), std::string::npos);

    ProtoWire group;
    group.varint(1, 1).message(3, ProtoWire()
                                      .varint(1, 2)
                                      .varint(4, 1)
                                      .packed(5, 10, 11)
                                      .varint(8, 1)
                                      .message(6, ProtoWire().varint(2, 1).varint(5, 3).message(
                                                      6, ProtoWire().varint(1, 100).varint(2, 200))));
    ProtoWire appearance;
    appearance.varint(1, 4242).message(2, group).message(3, flags).bytes(4, badUtf8);

    ap::Appearances appearances;
    // Field 2 of the outer message is the outfit list, so the appearance is found there.
    ASSERT_TRUE(parseAll(appearances, ProtoWire().message(2, appearance).str()));
    ASSERT_EQ(appearances.outfit_size(), 1);
    const ap::Appearance& outfit = appearances.outfit(0);
    EXPECT_EQ(outfit.id(), 4242u);
    EXPECT_EQ(outfit.name(), badUtf8);
    ASSERT_TRUE(outfit.has_flags());
    EXPECT_EQ(outfit.flags().bank().waypoints(), 7u);
    EXPECT_TRUE(outfit.flags().avoid());
    EXPECT_EQ(outfit.flags().light().color(), 215u);
    EXPECT_EQ(outfit.flags().market().minimum_level(), 8u);
    // Only fields 2 and 6 of the market message were sent, so its category counts as absent
    // although the getter would return a value.
    EXPECT_FALSE(outfit.flags().market().has_category());
    EXPECT_FALSE(outfit.flags().GetReflection()->GetUnknownFields(outfit.flags()).empty());
    EXPECT_FALSE(outfit.flags().has_hook());
    // Reading through a submessage that was never sent is allowed: hook() returns the default
    // instance, whose south() is the first enumerator.
    EXPECT_EQ(outfit.flags().hook().south(), ap::HOOK_TYPE_SOUTH);

    const ap::FrameGroup& frameGroup = outfit.frame_group(0);
    EXPECT_EQ(frameGroup.fixed_frame_group(), ap::FIXED_FRAME_GROUP_OUTFIT_MOVING);
    EXPECT_EQ(frameGroup.sprite_info().pattern_width(), 2u);
    EXPECT_TRUE(frameGroup.sprite_info().is_opaque());
    EXPECT_EQ(frameGroup.sprite_info().animation().loop_count(), 3u);
    EXPECT_EQ(frameGroup.sprite_info().animation().sprite_phase(0).duration_max(), 200u);
}

TEST(AppearanceSchema, MalformedBytesFailToParse)
{
    // The explicit lengths matter for the last case, which starts with a zero byte and would
    // otherwise become an empty, valid input. In the first case 0a means field 1 with a length, 05
    // promises five bytes and only one follows. In the second, both ff bytes announce another byte
    // that never comes.
    const std::string cases[] = {
        std::string("\x0a\x05\x08", 3),          // a length beyond the end
        std::string("\x08\xff\xff", 3),          // a varint cut short
        std::string("\x0f", 1),                  // wire type 7
        std::string("\x00\x01", 2),              // field number 0
    };
    for (const std::string& bytes : cases) {
        ap::Appearances appearances;
        // PrintToString escapes the bytes that cannot be printed, so a failing case can be
        // recognized in the output.
        EXPECT_FALSE(parseAll(appearances, bytes)) << testing::PrintToString(bytes);
    }
}

TEST(StaticDataSchema, RacesWithSignedOutfitsAndBossesInWireOrder)
{
    sd::Staticdata empty;
    ASSERT_TRUE(parseAll(empty, ""));
    EXPECT_EQ(empty.monsters_size() + empty.bosses_size() + empty.houses_size() + empty.achievements_size() +
                  empty.quests_size(),
              0);

    // This is a plain int32 and not an enum, but -1 takes the same ten bytes after its key.
    const std::string looktypeMinusOne = ProtoWire().int32(1, -1).str();
    EXPECT_EQ(looktypeMinusOne.size(), 11u);
    // Monsters and bosses share the fields for race and name, so one helper builds both; the outer
    // field number, 1 or 4, decides which list the entry joins.
    const auto creature = [](uint32_t race, const std::string& name) {
        return ProtoWire().varint(1, race).bytes(2, name);
    };
    // The lists are interleaved on purpose. Each keeps its own wire order, so the bosses come out
    // as 9, 10 and the monsters as 1, 2, but the order between the lists is not kept.
    ProtoWire file;
    file.message(4, creature(9, "first boss"))
        .message(1, creature(1, "rat").message(3, ProtoWire().int32(1, -1).message(2, ProtoWire().varint(2, 94))))
        .message(3, ProtoWire().varint(1, 5).varint(7, 30).varint(8, 1))
        .message(4, creature(10, "second boss"))
        .message(1, creature(2, "bug"));

    sd::Staticdata data;
    ASSERT_TRUE(parseAll(data, file.str()));
    ASSERT_EQ(data.monsters_size(), 2);
    ASSERT_EQ(data.bosses_size(), 2);
    EXPECT_EQ(data.bosses(0).name(), "first boss");
    EXPECT_EQ(data.bosses(1).raceid(), 10u);
    EXPECT_EQ(data.monsters(0).outfit().looktype(), -1);
    EXPECT_EQ(data.monsters(0).outfit().colors().body(), 94);
    // The second monster has no outfit, and the getters still work two levels down, giving 0. A
    // look type of 0 alone therefore does not show whether an outfit was sent.
    EXPECT_FALSE(data.monsters(1).has_outfit());
    EXPECT_EQ(data.monsters(1).outfit().looktype(), 0);
    EXPECT_EQ(data.monsters(1).outfit().colors().feet(), 0);
    EXPECT_EQ(data.houses(0).sqms(), 30u);
    EXPECT_TRUE(data.houses(0).isguildhall());
}
