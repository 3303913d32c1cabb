/*
 * Checks the three kinds of scale table (octave, octave with key offsets, arbitrary) from stored
 * message to pitch lookup and back. Recalling a message converts its semitone floats to fixed
 * point, 65536 to the semitone, and fills a table of fixed size. A lookup works on that table, and
 * storing writes the whole table out as floats. Precision is lost only in the first conversion, so
 * later round trips have to be exact. The message builders set the kind even for an empty list,
 * since a message without a kind leaves an existing table in place.
 */
#include "Bank/Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Bank/ArbitraryScale.h"
#include "Bank/OctaveScale.h"
#include "Bank/OctaveScaleWithKeyOffsets.h"
#include "Engine/Context/Context.h"

namespace Quorvane {
namespace {

using Message = ZarnProtocolMessage::Scale;

// The signs alternate, so the defaults give 0.25, 0.125, 0.5, -0.125, 0.75 and so on. Neighbours
// differ, which makes a shifted or swapped entry visible.
std::vector<float> Offsets(int count, float first = 0.25f, float step = 0.125f)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + step * static_cast<float>(i) * (i % 2 == 0 ? 1.0f : -1.0f));
    return values;
}

Message Octave(const std::vector<float>& pitch)
{
    Message message;
    message.set_name("Octave");
    auto* member = message.mutable_octave();  // the kind is set even without values
    for (float value : pitch)
        member->add_pitch_offset(value);
    return message;
}

// The two lists may differ in length; the reading test uses that to see how many pairs are taken.
Message WithKeyOffsets(const std::vector<float>& pitch, const std::vector<float>& key)
{
    Message message;
    message.set_name("Keyed");
    auto* member = message.mutable_octave_with_key_offsets();
    for (float value : pitch)
        member->add_pitch_offset(value);
    for (float value : key)
        member->add_key_offset(value);
    return message;
}

Message Arbitrary(const std::vector<float>& pitch)
{
    Message message;
    message.set_name("Arbitrary");
    auto* member = message.mutable_arbitrary();
    for (float value : pitch)
        member->add_pitch_offset(value);
    return message;
}

class ScaleTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

TEST(ScaleFixedPointTest, StoredFloatsAreTruncatedTowardZero)
{
    struct Case {
        float semitones;
        std::int32_t fixed;
    };
    // The fraction is cut off, not rounded down: 65536 / 3 is 21845.33, which gives 21845, and its
    // negative gives -21845 and not -21846. NaN becomes 0, and values beyond the 32-bit range stop
    // at its limits, because converting them directly would be undefined in C++.
    const Case cases[] = {
        {0.5f, 32768},
        {-0.25f, -16384},
        {1.0f / 3.0f, 21845},
        {-1.0f / 3.0f, -21845},
        {0.000001f, 0},
        {-0.000001f, 0},
        {12.0f, 12 * 65536},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e10f, std::numeric_limits<std::int32_t>::max()},
        {-1e10f, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        EXPECT_EQ(ScaleImplementationBase::ToFixed(c.semitones), c.fixed);
    }
    EXPECT_EQ(ScaleImplementationBase::ToSemitones(32768), 0.5f);
    EXPECT_EQ(ScaleImplementationBase::ToSemitones(-16384), -0.25f);
}

TEST_F(ScaleTest, EachKindLooksTheKeyUpOnItsBaseKey)
{
    // Few entries differ from 0, so a nonzero result points to the one that was read.
    std::vector<float> octave(12, 0.0f);
    octave[1] = 0.5f;
    octave[7] = 0.25f;
    std::vector<float> keys(12, 0.0f);
    keys[4] = 0.125f;
    std::vector<float> arbitrary(128, 0.0f);
    arbitrary[60] = -0.75f;

    struct Case {
        const char* what;
        Message message;
        int key;
        int baseKey;
        std::int32_t offset;
    };
    // An octave table is read at (key - base key) mod 12, wrapped to stay positive: key 0 on 11
    // gives entry 1, and key 60 on 5 gives 55 mod 12 = 7. The keyed kind then subtracts the key
    // entry of the base key, so key 65 on 4 is 32768 - 8192 = 24576. The arbitrary kind is read at
    // the key itself and ignores the base key. A key or base key outside its range gives 0.
    const Case cases[] = {
        {"octave, key 61 on C", Octave(octave), 61, 0, 32768},
        {"octave, key 61 on C#", Octave(octave), 61, 1, 0},
        {"octave, key 0 on B wraps", Octave(octave), 0, 11, 32768},
        {"octave, key 65 on F takes entry 0", Octave(octave), 65, 5, 0},
        {"octave, key 60 on F takes entry 7", Octave(octave), 60, 5, 16384},
        {"keyed, key 64 on E: entry 0 minus key entry 4", WithKeyOffsets(octave, keys), 64, 4, -8192},
        {"keyed, key 65 on E: entry 1 minus key entry 4", WithKeyOffsets(octave, keys), 65, 4, 32768 - 8192},
        {"keyed, key 61 on C: key entry 0 is 0", WithKeyOffsets(octave, keys), 61, 0, 32768},
        {"arbitrary, key 60 on C", Arbitrary(arbitrary), 60, 0, -49152},
        {"arbitrary, key 60 on G", Arbitrary(arbitrary), 60, 7, -49152},
        {"arbitrary, key 61", Arbitrary(arbitrary), 61, 7, 0},
        {"arbitrary, key beyond 127", Arbitrary(arbitrary), 128, 0, 0},
        {"octave, negative key", Octave(octave), -1, 0, 0},
        {"octave, base key beyond B", Octave(octave), 61, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scale scale;
        scale.Recall(c.message);
        EXPECT_EQ(scale.GetPitchOffset(c.key, c.baseKey), c.offset);
    }
}

TEST_F(ScaleTest, ReadsAsManyValuesAsTheMessageHoldsUpToTheTableSize)
{
    const std::vector<float> pitch14 = Offsets(14);
    const std::vector<float> pitch130 = Offsets(130, 0.5f, 0.0625f);
    struct Case {
        const char* what;
        Message message;
        std::vector<std::int32_t> pitch;  // expected table entries
        std::vector<std::int32_t> key;    // expected key entries (keyed only)
    };
    // Entries that the message has no value for stay 0.
    std::vector<std::int32_t> five(12, 0);
    for (int i = 0; i < 5; ++i)
        five[i] = ScaleImplementationBase::ToFixed(pitch14[i]);
    // The thirteenth and fourteenth values are dropped, as the table has twelve entries.
    std::vector<std::int32_t> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(ScaleImplementationBase::ToFixed(pitch14[i]));
    std::vector<std::int32_t> all128;
    for (int i = 0; i < 128; ++i)
        all128.push_back(ScaleImplementationBase::ToFixed(pitch130[i]));
    // Taken from the other value series, so key entries mistaken for pitch entries would show.
    std::vector<std::int32_t> keyFive(12, 0);
    for (int i = 0; i < 5; ++i)
        keyFive[i] = ScaleImplementationBase::ToFixed(pitch130[i]);

    const std::vector<float> first5(pitch14.begin(), pitch14.begin() + 5);
    const std::vector<float> first12(pitch14.begin(), pitch14.begin() + 12);
    const std::vector<float> keys5(pitch130.begin(), pitch130.begin() + 5);
    // The keyed kind reads pairs, so the shorter list sets the count: with twelve pitch and five
    // key offsets, pitch entries 5 to 11 stay 0 although the message has values for them.
    const Case cases[] = {
        {"five octave offsets", Octave(first5), five, {}},
        {"fourteen octave offsets", Octave(pitch14), twelve, {}},
        {"twelve pitch and five key offsets give five pairs", WithKeyOffsets(first12, keys5), five, keyFive},
        {"an empty octave member", Octave({}), std::vector<std::int32_t>(12, 0), {}},
        {"130 arbitrary offsets", Arbitrary(pitch130), all128, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scale scale;
        scale.Recall(c.message);
        const ScaleImplementationBase* table = scale.GetTable();
        ASSERT_NE(table, nullptr);
        if (const auto* arbitrary = dynamic_cast<const ArbitraryScale*>(table)) {
            EXPECT_EQ(std::vector<std::int32_t>(arbitrary->GetPitchEntries().begin(),
                                                arbitrary->GetPitchEntries().end()),
                      c.pitch);
            continue;
        }
        // The keyed table is an octave table as well, so this cast covers both kinds and the key
        // entries are checked in addition below.
        const auto* octave = dynamic_cast<const OctaveScale*>(table);
        ASSERT_NE(octave, nullptr);
        EXPECT_EQ(std::vector<std::int32_t>(octave->GetPitchEntries().begin(), octave->GetPitchEntries().end()),
                  c.pitch);
        if (const auto* keyed = dynamic_cast<const OctaveScaleWithKeyOffsets*>(table)) {
            EXPECT_EQ(std::vector<std::int32_t>(keyed->GetKeyEntries().begin(), keyed->GetKeyEntries().end()),
                      c.key);
        }
    }
}

TEST_F(ScaleTest, EveryKindWrittenIntoAFreshMessageRecallsAsTheSameTable)
{
    const std::vector<float> pitch12 = Offsets(12);
    const std::vector<float> key12 = Offsets(12, -0.5f, 0.03125f);
    // Full and short lists of each kind. The thirds cannot be held exactly in fixed point, so they
    // show whether a second conversion would drift.
    const Message messages[] = {
        Octave(Offsets(5)),
        Octave(pitch12),
        WithKeyOffsets(pitch12, key12),
        WithKeyOffsets(pitch12, Offsets(3)),
        Arbitrary(Offsets(128, 1.0f / 3.0f, 0.01f)),
        Arbitrary(Offsets(7)),
    };
    for (const Message& message : messages) {
        SCOPED_TRACE(message.ShortDebugString());
        Scale original;
        original.Recall(message);

        // Through the buffer form, which starts from a fresh message.
        std::string buffer;
        ASSERT_TRUE(original.WriteToBuffer(buffer));
        Scale copy;
        ASSERT_TRUE(copy.ReadFromBuffer(buffer));
        ASSERT_NE(copy.GetTable(), nullptr);
        // The kind has to survive as well, since two kinds could give equal offsets for some
        // values.
        EXPECT_EQ(copy.GetTable()->GetType(), original.GetTable()->GetType());
        EXPECT_EQ(copy.GetScaleName(), message.name());
        // Every base key with every key from 0 to 127, so a difference in any table entry would be
        // met.
        for (int baseKey = 0; baseKey < 12; ++baseKey)
            for (int key = 0; key < 128; ++key)
                ASSERT_EQ(copy.GetPitchOffset(key, baseKey), original.GetPitchOffset(key, baseKey))
                    << "key " << key << " base key " << baseKey;

        // The written member holds the whole table of its kind.
        Message stored;
        original.Store(stored);
        // The sizes below do not depend on how many values the message had: a message with five
        // octave offsets is stored with twelve.
        EXPECT_EQ(stored.scale_type_case(), message.scale_type_case());
        switch (stored.scale_type_case()) {
        case Message::kOctave:
            EXPECT_EQ(stored.octave().pitch_offset_size(), 12);
            break;
        case Message::kOctaveWithKeyOffsets:
            EXPECT_EQ(stored.octave_with_key_offsets().pitch_offset_size(), 12);
            EXPECT_EQ(stored.octave_with_key_offsets().key_offset_size(), 12);
            break;
        case Message::kArbitrary:
            EXPECT_EQ(stored.arbitrary().pitch_offset_size(), 128);
            break;
        case Message::SCALE_TYPE_NOT_SET:
            ADD_FAILURE() << "no kind written";
        }
        // Writing the same table again gives the same message.
        Message again;
        // The copy has been through one more round trip than the original. Equal bytes mean that
        // storing and reading again changed no value.
        copy.Store(again);
        EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
    }
}

TEST_F(ScaleTest, HeldValuesAreWrittenBackExactly)
{
    Scale scale;
    // 0.5 and -0.25 are whole multiples of 1/65536 and come back unchanged. 0.000001 * 65536 is
    // about 0.07, which is cut to 0 and stored as 0.
    scale.Recall(Octave({0.5f, 0.000001f, -0.25f}));
    Message stored;
    scale.Store(stored);
    ASSERT_EQ(stored.octave().pitch_offset_size(), 12);
    EXPECT_EQ(stored.octave().pitch_offset(0), 0.5f);
    EXPECT_EQ(stored.octave().pitch_offset(1), 0.0f);
    EXPECT_EQ(stored.octave().pitch_offset(2), -0.25f);
}

TEST_F(ScaleTest, AMessageWithoutAKindKeepsTheTableAndTakesTheName)
{
    Scale scale;
    scale.Recall(Octave({0.0f, 0.5f}));
    const ScaleImplementationBase* table = scale.GetTable();
    Message nameOnly;
    nameOnly.set_name("Renamed");
    scale.Recall(nameOnly);
    EXPECT_EQ(scale.GetScaleName(), "Renamed");
    // The same object, not an equal one: the table was not rebuilt.
    EXPECT_EQ(scale.GetTable(), table);
    EXPECT_EQ(scale.GetPitchOffset(61, 0), 32768);

    // Another kind replaces the table.
    scale.Recall(Arbitrary({}));
    // The arbitrary message has no values, yet naming its kind is enough to replace the octave
    // table by one of zeros.
    ASSERT_NE(scale.GetTable(), nullptr);
    EXPECT_EQ(scale.GetTable()->GetType(), ScaleImplementationBase::TYPE_ARBITRARY);
    EXPECT_EQ(scale.GetPitchOffset(61, 0), 0);
}

TEST_F(ScaleTest, AnEmptyScaleAddsNothingAndStoresOnlyItsName)
{
    Scale scale;
    EXPECT_EQ(scale.GetTable(), nullptr);
    // A scale that has recalled nothing has no table, so the lookup has to answer without one.
    EXPECT_EQ(scale.GetPitchOffset(61, 3), 0);
    Message stored;
    scale.Store(stored);
    EXPECT_EQ(stored.scale_type_case(), Message::SCALE_TYPE_NOT_SET);
    EXPECT_STREQ(scale.GetStorageTypeName(), "Scale");
    EXPECT_EQ(scale.GetStorageVersion(), 0);
    ASSERT_NE(scale.GetDatabaseTypes(), nullptr);
    EXPECT_EQ(scale.GetDatabaseTypes()[0], ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
    // The list of types ends with a 0, so a caller can walk it without a count.
    EXPECT_EQ(scale.GetDatabaseTypes()[1], 0);
}

TEST_F(ScaleTest, ABufferThatDoesNotParseLeavesTheScaleAsItWas)
{
    Scale scale;
    scale.Recall(Octave({0.0f, 0.5f}));
    // The failure has to show before the recall begins; otherwise the name or the table could be
    // left half replaced.
    EXPECT_FALSE(scale.ReadFromBuffer(std::string("\x12\x7f", 2)));
    EXPECT_EQ(scale.GetScaleName(), "Octave");
    EXPECT_EQ(scale.GetPitchOffset(61, 0), 32768);
}

} // namespace
} // namespace Quorvane
