// The sound catalog schema as the parser reads exact wire bytes: an empty
// bank, absent fields, closed enums, floats on the wrong wire type, packed
// and unpacked id runs; and the shape of the compiled schema.
#include "assets/schemas/sounds.pb.h"
#include "support/ProtoWire.h"

#include <gtest/gtest.h>


namespace so = zantor::protobuf::sounds;
using testsupport::ProtoWire;
using testsupport::parseAll;

namespace {

// Reflection lets one helper serve any message type. It counts the entries at the top level of the
// message, not those inside submessages.
int unknownFieldCount(const google::protobuf::Message& message)
{
    return message.GetReflection()->GetUnknownFields(message).field_count();
}

} // namespace

TEST(SoundSchema, EmptyFileIsABankOfFiveEmptyLists)
{
    so::Sounds sounds;
    ASSERT_TRUE(parseAll(sounds, ""));
    // Sizes are not negative, so a sum of 0 proves each of the five lists empty.
    EXPECT_EQ(sounds.sound_size() + sounds.numeric_sound_effect_size() + sounds.ambience_stream_size() +
                  sounds.ambience_object_stream_size() + sounds.music_template_size(),
              0);
}

TEST(SoundSchema, AbsentFieldsReadTheirDefaults)
{
    so::NumericSoundEffect effect;
    ASSERT_TRUE(parseAll(effect, ProtoWire().varint(1, 12).str()));
    EXPECT_EQ(effect.id(), 12u);
    EXPECT_FALSE(effect.has_random_pitch());
    // Reading an absent submessage yields its default instance and does not mark it present, so
    // the zeros need no null check.
    EXPECT_EQ(effect.random_pitch().min_value(), 0.0f);
    EXPECT_EQ(effect.random_pitch().max_value(), 0.0f);
    EXPECT_FALSE(effect.has_numeric_sound_type());
    EXPECT_EQ(effect.numeric_sound_type(), so::NUMERIC_SOUND_TYPE_UNKNOWN);
    EXPECT_EQ(so::MusicTemplate().music_type(), so::MUSIC_TYPE_UNKNOWN);

    so::Sound sound;
    ASSERT_TRUE(parseAll(sound, ProtoWire().varint(1, 3).bytes(2, "a.ogg").varint(4, 1).str()));
    EXPECT_EQ(sound.filename(), "a.ogg");
    EXPECT_TRUE(sound.is_stream());
    EXPECT_FALSE(sound.has_original_filename());
}

// A number the enum does not list is kept aside, the field stays absent.
TEST(SoundSchema, UnlistedEnumNumbersAreUnknownFields)
{
    so::NumericSoundEffect effect;
    ASSERT_TRUE(parseAll(effect, ProtoWire().varint(2, 20).str()));
    EXPECT_FALSE(effect.has_numeric_sound_type());
    EXPECT_EQ(effect.numeric_sound_type(), so::NUMERIC_SOUND_TYPE_UNKNOWN);
    EXPECT_EQ(unknownFieldCount(effect), 1);

    // The same message is parsed again; a count of 0 afterwards shows that the entry kept for 20
    // does not outlive a new parse.
    ASSERT_TRUE(parseAll(effect, ProtoWire().varint(2, 19).str()));
    EXPECT_EQ(effect.numeric_sound_type(), so::NUMERIC_SOUND_TYPE_SPELL_GENERIC);
    EXPECT_EQ(unknownFieldCount(effect), 0);
}

// Floats travel as four bytes; a float field sent as a varint is unknown.
TEST(SoundSchema, FloatsOnTheWrongWireTypeAreUnknownFields)
{
    so::MinMaxFloat range;
    // Field 1 arrives as a varint and is set aside, and parsing goes on to field 2, so one
    // mismatched field does not fail the message.
    ASSERT_TRUE(parseAll(range, ProtoWire().varint(1, 5).float32(2, 1.5f).str()));
    EXPECT_FALSE(range.has_min_value());
    EXPECT_EQ(range.min_value(), 0.0f);
    EXPECT_EQ(range.max_value(), 1.5f);
    EXPECT_EQ(unknownFieldCount(range), 1);
    // A tag is the field number times 8 plus the wire type: 1 * 8 + 5 = 13, or 0x0d, where 5 marks
    // a four-byte value.
    EXPECT_EQ(ProtoWire().float32(1, 0.25f).str().substr(0, 1), "\x0d");
}

// Repeated ids are accepted packed or one tag each, and written one tag each.
TEST(SoundSchema, RepeatedIdsParsePackedOrUnpacked)
{
    // 300 needs two varint bytes while 4 and 7 need one, so the packed run holds elements of
    // unequal length.
    const std::string unpacked = ProtoWire().varint(1, 4).varint(1, 300).varint(1, 7).str();
    so::RandomSoundEffect packed, separate;
    ASSERT_TRUE(parseAll(packed, ProtoWire().packed(1, 4, 300, 7).str()));
    ASSERT_TRUE(parseAll(separate, unpacked));
    ASSERT_EQ(packed.random_sound_id_size(), 3);
    EXPECT_EQ(packed.random_sound_id(1), 300u);
    EXPECT_EQ(packed.SerializeAsString(), separate.SerializeAsString());
    EXPECT_EQ(packed.SerializeAsString(), unpacked);

    so::AmbienceObjectStream stream;
    // A packed run and a single tag of the same field append to one list: 1 and 2, then 3.
    ASSERT_TRUE(parseAll(stream, ProtoWire().packed(2, 1, 2).varint(2, 3).str()));
    EXPECT_EQ(stream.counted_appearance_types_size(), 3);
}

TEST(SoundSchema, CompiledSchemaHasItsMessagesAndEnums)
{
    const google::protobuf::FileDescriptor* file = so::Sounds::descriptor()->file();
    EXPECT_EQ(file->name(), "sounds.proto");
    EXPECT_EQ(file->package(), "zantor.protobuf.sounds");
    EXPECT_EQ(file->message_type_count(), 11);
    EXPECT_EQ(file->enum_type_count(), 3);

    const google::protobuf::EnumDescriptor* types = so::ESoundEffectType_descriptor();
    // Asserted, since value(334) below is the last of 335 entries and a shorter list would be
    // indexed past its end.
    ASSERT_EQ(types->value_count(), 335);
    EXPECT_EQ(types->value(0)->name(), "SOUND_EFFECT_TYPE_Silence");
    EXPECT_EQ(types->value(334)->number(), 10001);
    // Strictly rising numbers in declaration order also rule out two names sharing one number.
    for (int i = 1; i < types->value_count(); ++i)
        EXPECT_LT(types->value(i - 1)->number(), types->value(i)->number()) << types->value(i)->name();
    EXPECT_EQ(so::SOUND_EFFECT_TYPE_ApeDeath, so::SOUND_EFFECT_TYPE_ApeBark + 100);
    EXPECT_EQ(so::SOUND_EFFECT_TYPE_AmphibicDeath, so::SOUND_EFFECT_TYPE_AmphibicBark + 100);
    EXPECT_EQ(so::SOUND_EFFECT_TYPE_SpellSalvation, 1036);
    // Validity goes by the listed numbers, not by a range: 1037 lies below the last number, 10001,
    // and is still refused.
    EXPECT_FALSE(so::ESoundEffectType_IsValid(1037));
}
