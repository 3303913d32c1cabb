/*
 * Checks a multisample velocity zone on its own: the gain it gives a velocity, when it plays at
 * all, how its parameters depend on the chosen multisample, and how it is stored. The tests pick
 * multisamples by UUID from the bank the fixture loads, and the zone resolves them through the
 * bank manager. A missing bank or position therefore leaves a zone with a UUID but no multisample.
 * The cache tests follow reference counts on the sample's start caches, which acquire raises, an
 * edit moves, and release or destruction lowers again. The last test decodes a written entry with
 * protoc.
 */
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "VelocityZoneBankFixture.h"

namespace Quorvane {
namespace MultiSampleSetVelocityZoneTests {

using Entry = MultiSampleSetVelocityZone::Entry;

// Has external linkage, so the test file's own namespace keeps it apart from helpers of the same
// name in other tests.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Adds shorthands for setting up a zone and for reaching the caches and the message behind it.
class MultiSampleSetVelocityZoneTest : public Testing::VelocityZoneBankFixture {
protected:
    // Takes the values in pairs, bottom before top: limits, fade widths, fade starts, curves. All
    // eight are written on each call, so a zone can be reused without keeping anything from an
    // earlier range.
    static void SetRange(MultiSampleSetVelocityZoneBase& zone, int bottom, int top, int bottomFade, int topFade,
                         int bottomStart, int topStart, int bottomCurve = 0, int topCurve = 0)
    {
        SlopedDiscreteRange& range = zone.GetVelocityZone();
        range.GetMinimum().SetValue(Int(bottom), Object::DIRECT);
        range.GetMaximum().SetValue(Int(top), Object::DIRECT);
        range.GetMinimumSlope().SetValue(Int(bottomFade), Object::DIRECT);
        range.GetMaximumSlope().SetValue(Int(topFade), Object::DIRECT);
        range.GetMinimumSlopeStart().SetValue(Int(bottomStart), Object::DIRECT);
        range.GetMaximumSlopeStart().SetValue(Int(topStart), Object::DIRECT);
        range.GetMinimumCurveType().SetValue(Int(bottomCurve), Object::DIRECT);
        range.GetMaximumCurveType().SetValue(Int(topCurve), Object::DIRECT);
    }
    // Turns a position in the fixture's bank into the UUID the parameter stores. A position
    // outside the bank is accepted and leaves the zone without a multisample.
    static void Select(MultiSampleSetVelocityZone& zone, int position)
    {
        zone.GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(position)), Object::DIRECT);
    }
    // The start cache of the zone's first key zone at a start-offset choice.
    static SampleStartCache* CacheAt(const MultiSampleSetVelocityZone& zone, int choice)
    {
        // The multisample is dereferenced unchecked, so the zone must have resolved one before
        // this is called.
        SampleBase* sample = zone.GetMultiSample()->GetKeyZone(0)->GetSample();
        return sample->GetDataSource()->FindStartCache(sample->GetStartOffset(choice), false);
    }
    // Starts from a fresh entry, so each field found in it was written by the zone.
    static Entry Stored(const MultiSampleSetVelocityZone& zone)
    {
        Entry entry;
        zone.Store(entry);
        return entry;
    }
};

// A fade of n steps divides by n + 1. A bottom fade of 10 that starts at 20 gives 1/11 at velocity
// 10, 11/11 at 20 and nothing at 9. A top fade of 2 from 100 gives 3/3, 2/3 and 1/3 at 100 to 102,
// then 0.
TEST_F(MultiSampleSetVelocityZoneTest, FadeGainsFollowTheRangeAndItsCurves)
{
    struct Case {
        const char* what;
        // The order matches the parameters of SetRange, which the loop below relies on when it
        // passes them through.
        int bottom, top, bottomFade, topFade, bottomStart, topStart, bottomCurve, topCurve;
        int velocity;
        float gain;
    };
    // The last top fade step is 1/3 when linear; the curve turns it into the sine of 30 degrees,
    // which is 0.5.
    const float third = static_cast<float>(std::sin(std::numbers::pi / 6.0));  // sin(1/3 x pi/2)
    const Case cases[] = {
        {"full range, velocity 0", 1, 127, 0, 0, 0, 0, 0, 0, 0, 0.0f},
        {"full range, velocity 1", 1, 127, 0, 0, 0, 0, 0, 0, 1, 1.0f},
        {"full range, velocity 64", 1, 127, 0, 0, 0, 0, 0, 0, 64, 1.0f},
        {"full range, velocity 127", 1, 127, 0, 0, 0, 0, 0, 0, 127, 1.0f},
        {"below the bottom fade", 1, 127, 10, 0, 20, 0, 0, 0, 9, 0.0f},
        {"first step of the bottom fade", 1, 127, 10, 0, 20, 0, 0, 0, 10, 1.0f / 11.0f},
        {"bottom fade start", 1, 127, 10, 0, 20, 0, 0, 0, 20, 1.0f},
        {"above the bottom fade start", 1, 127, 10, 0, 20, 0, 0, 0, 21, 1.0f},
        {"top fade start", 1, 127, 0, 2, 0, 100, 0, 0, 100, 1.0f},
        {"inside the top fade", 1, 127, 0, 2, 0, 100, 0, 0, 101, 2.0f / 3.0f},
        {"last step of the top fade", 1, 127, 0, 2, 0, 100, 0, 0, 102, 1.0f / 3.0f},
        {"beyond the top fade", 1, 127, 0, 2, 0, 100, 0, 0, 103, 0.0f},
        {"exponential top curve", 1, 127, 0, 2, 0, 100, 0, 1, 102, third},
        {"outside bottom and top", 30, 60, 0, 0, 0, 0, 0, 0, 61, 0.0f},
    };
    // One zone serves all cases, since SetRange overwrites the whole range each time.
    MultiSampleSetVelocityZone zone;
    for (const Case& c : cases) {
        SetRange(zone, c.bottom, c.top, c.bottomFade, c.topFade, c.bottomStart, c.topStart, c.bottomCurve,
                 c.topCurve);
        EXPECT_NEAR(zone.GetFadeGain(c.velocity), c.gain, 1e-6f) << c.what;
    }

    // The zone gain: (1 + offset) x fade x level per channel, and the level.
    SetRange(zone, 1, 127, 10, 0, 20, 0);
    zone.GetLevelParameter().SetValue(Int(50), Object::DIRECT);
    // At velocity 10 the fade is 1/11 and the level 0.5. Channel 0 gets 1.5 x 0.5 / 11, about
    // 0.068; channel 1 would get a factor of 1 - 2 = -1 and is held at 0. The level is returned
    // without the fade.
    const auto gain = zone.GetZoneGain(10, {0.5f, -2.0f});
    EXPECT_NEAR(gain.channel[0], 1.5f * 0.5f / 11.0f, 1e-6f);
    EXPECT_EQ(gain.channel[1], 0.0f) << "an offset below -100 % never makes a negative gain";
    EXPECT_FLOAT_EQ(gain.level, 0.5f);
}

// Each refusal is produced by one cause at a time, and the zone is put back into a playable state
// before the next.
TEST_F(MultiSampleSetVelocityZoneTest, AcceptsVelocitiesOnlyWithAPlayableMultiSampleAndALevel)
{
    MultiSampleSetVelocityZone zone;
    EXPECT_FALSE(zone.AcceptsVelocity(64)) << "no multisample";
    Select(zone, kOffsets);
    ASSERT_NE(zone.GetMultiSample(), nullptr);
    EXPECT_EQ(zone.GetMultiSample()->GetName(), "Offsets");
    EXPECT_TRUE(zone.AcceptsVelocity(1));
    EXPECT_TRUE(zone.AcceptsVelocity(127));
    // The default range is 1 to 127, so velocity 0 falls outside it even for a playable zone.
    EXPECT_FALSE(zone.AcceptsVelocity(0));

    // A level of 0 must refuse the velocity itself instead of accepting it and playing silence.
    zone.GetLevelParameter().SetValue(Int(0), Object::DIRECT);
    for (int velocity = 0; velocity <= 127; ++velocity)
        ASSERT_FALSE(zone.AcceptsVelocity(velocity)) << "Level 0, velocity " << velocity;
    // Restored so that the refusal below can come only from the reverse setting.
    zone.GetLevelParameter().SetValue(Int(100), Object::DIRECT);

    // Reverse one-shot both stops the zone from accepting velocities and disables the start offset
    // parameter; clearing it enables the parameter again.
    zone.GetReverseOneShotParameter().SetValue(Int(1), Object::DIRECT);
    EXPECT_FALSE(zone.AcceptsVelocity(64)) << "reverse one-shot";
    EXPECT_FALSE(zone.GetStartOffsetParameter().IsEnabled()) << "no start offsets while reversed";
    zone.GetReverseOneShotParameter().SetValue(Int(0), Object::DIRECT);
    EXPECT_TRUE(zone.GetStartOffsetParameter().IsEnabled());

    Select(zone, kReversed);
    EXPECT_TRUE(zone.HasReverseSample());
    // The parameter mirrors HasReverseSample(), so both must agree after the selection.
    EXPECT_EQ(zone.GetHasReverseSampleParameter().GetValue().GetAsInt(), 1);
    EXPECT_FALSE(zone.AcceptsVelocity(64)) << "a reversed sample";

    // A bank that is not loaded, a position outside the bank.
    zone.GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(0, kBank + 1)), Object::DIRECT);
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
    // The reversed multisample was selected just before, so the flag has to be cleared when the
    // new UUID resolves to nothing.
    EXPECT_FALSE(zone.HasReverseSample());
    // Positions count from 0, so the count itself is the first one past the end.
    Select(zone, kMultiSampleCount);
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
    EXPECT_FALSE(zone.AcceptsVelocity(64));
}

// The parameter may hold a channel that has no effect. GetChannelSelect() gives the effective one,
// which is 0 unless the multisample is stereo as recorded.
TEST_F(MultiSampleSetVelocityZoneTest, ChannelSelectAppliesOnlyToStereoAsRecorded)
{
    struct Case {
        int position;
        bool enabled;
    };
    const Case cases[] = {{kOffsets, false}, {kStereo, true}, {kStereoLeft, false}};
    for (const Case& c : cases) {
        MultiSampleSetVelocityZone zone;
        // Set before the multisample is chosen, so the selection has to decide whether the channel
        // applies.
        zone.GetChannelSelectParameter().SetValue(Int(2), Object::DIRECT);
        Select(zone, c.position);
        EXPECT_EQ(zone.GetChannelSelectParameter().IsEnabled(), c.enabled) << c.position;
        EXPECT_EQ(zone.GetChannelSelect(), c.enabled ? 2 : 0) << c.position;
        EXPECT_FALSE(zone.IsStereo()) << c.position;
        // Channel 0 keeps both sides, so the zone is stereo exactly where the parameter is
        // enabled. With channel 2 above, even the stereo multisample plays as mono.
        zone.GetChannelSelectParameter().SetValue(Int(0), Object::DIRECT);
        EXPECT_EQ(zone.IsStereo(), c.enabled) << c.position;
    }
}

// Changing the multisample checks both offset choices again. One it cannot offer falls back to 0,
// and one it still has stays.
TEST_F(MultiSampleSetVelocityZoneTest, OffsetsTheNewMultiSampleLacksBecomeNormal)
{
    MultiSampleSetVelocityZone zone;
    Select(zone, kOffsets);
    // Choice 7 is legato and 8 is loop only; smaller numbers count the additional starts.
    zone.GetStartOffsetParameter().SetValue(Int(7), Object::DIRECT);
    zone.GetAlternateStartOffsetParameter().SetValue(Int(8), Object::DIRECT);
    EXPECT_EQ(zone.GetStartOffset(), 7);
    // The text of loop only depends on the multisample: "4th" with four start offsets, "1st" with
    // one.
    EXPECT_EQ(zone.GetStartOffsetParameter().GetValueAsText(Int(8)), "4th");
    Select(zone, kOneStart);
    EXPECT_EQ(zone.GetStartOffset(), 0) << "legato does not exist with one start offset";
    EXPECT_EQ(zone.GetAlternateStartOffset(), 8) << "loop only does";
    EXPECT_EQ(zone.GetStartOffsetParameter().GetValueAsText(Int(8)), "1st");
    Select(zone, kStereo);
    // Choice 8 survived the previous change but not this one, since this multisample has no start
    // offsets.
    EXPECT_EQ(zone.GetAlternateStartOffset(), 0);
    EXPECT_FALSE(zone.GetStartOffsetParameter().IsEnabled()) << "no start offsets at all";
}

// Each field is given a value other than its default where the multisample allows it, so one that
// is not written or not read shows up.
TEST_F(MultiSampleSetVelocityZoneTest, StoresEveryFieldAndReadsItBack)
{
    MultiSampleSetVelocityZone zone;
    // The channel is set on a stereo multisample and then carried over to one that does not use
    // it. The stored value must still be 2, as the parameter keeps it.
    Select(zone, kStereo);
    zone.GetChannelSelectParameter().SetValue(Int(2), Object::DIRECT);
    Select(zone, kOffsets);
    zone.GetLevelParameter().SetValue(Int(80), Object::DIRECT);
    zone.GetDetuneParameter().SetValue(Int(-12), Object::DIRECT);
    zone.GetStartOffsetParameter().SetValue(Int(7), Object::DIRECT);
    zone.GetAlternateStartOffsetParameter().SetValue(Int(2), Object::DIRECT);
    SetRange(zone, 10, 100, 5, 6, 20, 90, 1, 0);

    const Entry entry = Stored(zone);
    EXPECT_EQ(entry.zone_multisample_type_case(), Entry::kMultisampleReference);
    EXPECT_EQ(entry.multisample_reference().uuid(), MultiSampleUuid(kOffsets).ToBuffer());
    EXPECT_EQ(entry.multisample_reference().channel_select(), 2);
    // The choices are translated on the way out: 7 becomes 1, and 2 becomes 11.
    EXPECT_EQ(entry.sample_start_offset(), 1) << "legato";
    EXPECT_EQ(entry.alternate_sample_start_offset(), 11) << "the second additional start";
    EXPECT_EQ(entry.level_percent(), 80.0f);
    EXPECT_EQ(entry.detune_cents(), -12.0f);
    EXPECT_FALSE(entry.reverse_one_shot());
    EXPECT_EQ(entry.velocity_zone().range().min().value(), 10);
    EXPECT_EQ(entry.velocity_zone().max_slope_start().value(), 90);

    MultiSampleSetVelocityZone read;
    read.Recall(entry);
    // Both zones resolve the UUID to the same object in the loaded bank, so pointers can be
    // compared.
    EXPECT_EQ(read.GetMultiSample(), zone.GetMultiSample());
    EXPECT_EQ(read.GetStartOffset(), 7);
    EXPECT_EQ(read.GetAlternateStartOffset(), 2);
    EXPECT_EQ(read.GetLevel(), 80);
    EXPECT_EQ(read.GetDetuneCents(), -12);
    EXPECT_EQ(read.GetChannelSelectParameter().GetValue().GetAsInt(), 2);
    EXPECT_EQ(read.GetVelocityZone().GetMaximumSlopeStart().GetIntValue(), 90);
    EXPECT_EQ(read.GetVelocityZone().GetMinimumCurveType().GetIntValue(), 1);
    // Storing the recalled zone gives identical bytes, which also covers fields without a check of
    // their own.
    EXPECT_EQ(Stored(read).SerializeAsString(), entry.SerializeAsString());

    // Loop only (stored 2) survives as well, also while the bank is away.
    Entry loopOnly = entry;
    loopOnly.set_sample_start_offset(2);
    loopOnly.mutable_multisample_reference()->set_uuid(MultiSampleUuid(0, kBank + 1).ToBuffer());
    // With the bank away there is no multisample to test the offset against. Choice 8 must then be
    // kept, or loading and saving would lose it.
    read.Recall(loopOnly);
    EXPECT_EQ(read.GetMultiSample(), nullptr);
    EXPECT_EQ(read.GetStartOffset(), 8);
    EXPECT_EQ(Stored(read).sample_start_offset(), 2);
}

// A recall must put the zone into a defined state whatever the entry lacks or holds, so each row
// gives a full expected result.
TEST_F(MultiSampleSetVelocityZoneTest, AbsentAndOddFieldsReadAsDefaults)
{
    const std::string offsets = MultiSampleUuid(kOffsets).ToBuffer();
    const std::string oneStart = MultiSampleUuid(kOneStart).ToBuffer();
    struct Case {
        const char* what;
        std::function<void(Entry&)> fill;
        // The expectations that follow are choices as the zone holds them, not the stored numbers
        // the lambdas put in.
        int multisample;  // -1: none, the null UUID
        int channel;
        int start;
        int alternate;
        int level;
    };
    const Case cases[] = {
        {"an empty entry", [](Entry&) {}, -1, 0, 0, 0, 0},
        {"a reference of defaults", [](Entry& e) { e.mutable_multisample_reference(); }, -1, 0, 0, 0, 0},
        {"a uuid of ten bytes", [](Entry& e) { e.mutable_multisample_reference()->set_uuid("0123456789"); }, -1,
         0, 0, 0, 0},
        {"a uuid of seventeen bytes",
         [&](Entry& e) { e.mutable_multisample_reference()->set_uuid(offsets + "x"); }, -1, 0, 0, 0, 0},
        {"a uuid of fifteen bytes",
         [&](Entry& e) { e.mutable_multisample_reference()->set_uuid(offsets.substr(0, 15)); }, -1, 0, 0, 0, 0},
        {"no uuid, a channel",
         [](Entry& e) {
             // The channel is read on its own, so it survives although there is no UUID beside it.
             e.mutable_multisample_reference()->set_channel_select(
                 ZarnProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
         },
         -1, 2, 0, 0, 0},
        {"a channel outside the three",
         [](Entry& e) {
             // The cast puts a number into the message that the enumeration does not name; the
             // reader turns it into 0.
             e.mutable_multisample_reference()->set_channel_select(
                 static_cast<ZarnProtocolMessage::SampleReference::ChannelSelect>(7));
         },
         -1, 0, 0, 0, 0},
        {"the other kind, a stored offset of 3 and a level",
         [](Entry& e) {
             // The zone is handed an entry of the wave-sequence kind directly. It takes no
             // multisample from it, but still reads the level.
             e.mutable_wave_sequencer();
             e.set_sample_start_offset(3);
             e.set_level_percent(40.0f);
         },
         -1, 0, 0, 0, 40},
        {"stored 16 and 3 with four start offsets",
         [&](Entry& e) {
             e.mutable_multisample_reference()->set_uuid(offsets);
             // Additional starts are stored nine higher than their choice: 11 is choice 2, so 16
             // lands on 7, the number of legato. The stored 3 lies between the special values and
             // the additional starts and reads as 0.
             e.set_sample_start_offset(16);
             e.set_alternate_sample_start_offset(3);
             e.set_level_percent(50.0f);
         },
         kOffsets, 0, 7, 0, 50},
        {"legato and loop only with four start offsets",
         [&](Entry& e) {
             e.mutable_multisample_reference()->set_uuid(offsets);
             e.set_sample_start_offset(1);
             e.set_alternate_sample_start_offset(2);
         },
         kOffsets, 0, 7, 8, 0},
        {"legato and the third additional start with one start offset",
         [&](Entry& e) {
             e.mutable_multisample_reference()->set_uuid(oneStart);
             // Neither legato nor choice 3, which is 12 - 9, exists with a single start offset, so
             // both become 0.
             e.set_sample_start_offset(1);
             e.set_alternate_sample_start_offset(12);
         },
         kOneStart, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Entry entry;
        c.fill(entry);
        MultiSampleSetVelocityZone zone;
        // The zone is given a multisample and a channel first, so an absent field has to be reset
        // and cannot pass by staying untouched.
        Select(zone, kStereo);
        zone.GetChannelSelectParameter().SetValue(Int(1), Object::DIRECT);
        zone.Recall(entry);
        const Uuid expected = c.multisample < 0 ? Uuid() : MultiSampleUuid(c.multisample);
        EXPECT_EQ(zone.GetMultiSampleUuid(), expected) << c.what;
        EXPECT_EQ(zone.GetMultiSample() != nullptr, c.multisample >= 0) << c.what;
        EXPECT_EQ(zone.GetChannelSelectParameter().GetValue().GetAsInt(), c.channel) << c.what;
        EXPECT_EQ(zone.GetStartOffset(), c.start) << c.what;
        EXPECT_EQ(zone.GetAlternateStartOffset(), c.alternate) << c.what;
        EXPECT_EQ(zone.GetLevel(), c.level) << c.what << ": an absent level is the stored 0";
        // An entry without a range reads as the full 1 to 127, unlike the level, where absence
        // gives 0.
        EXPECT_EQ(zone.GetVelocityZone().GetMinimum().GetIntValue(), 1) << c.what;
        EXPECT_EQ(zone.GetVelocityZone().GetMaximum().GetIntValue(), 127) << c.what;
        const Entry written = Stored(zone);
        EXPECT_EQ(written.zone_multisample_type_case(), Entry::kMultisampleReference) << c.what;
        // The null UUID is written at full length, so an entry read without a UUID does not come
        // back with an empty one.
        const std::string uuid = c.multisample < 0 ? std::string(16, '\0') : expected.ToBuffer();
        EXPECT_EQ(written.multisample_reference().uuid(), uuid) << c.what << ": the null UUID is its 16 bytes";
        // Compares with the choice after it was checked against the multisample, so a stored 16
        // comes back as 1, not as 16.
        EXPECT_EQ(written.sample_start_offset(), StartOffsetParameterDescriptor::ToStored(c.start)) << c.what;
    }
}

// Each held cache must be counted once, however often acquire or release is called and whatever is
// edited in between.
TEST_F(MultiSampleSetVelocityZoneTest, HeldCachesFollowEditsAndAreGivenBackOnce)
{
    // On the heap, so the test can destroy the zone while the caches can still be inspected.
    auto zone = std::make_unique<MultiSampleSetVelocityZone>();
    Select(*zone, kOffsets);
    zone->GetStartOffsetParameter().SetValue(Int(1), Object::DIRECT);
    zone->GetAlternateStartOffsetParameter().SetValue(Int(7), Object::DIRECT);
    ASSERT_TRUE(zone->UsesLoadableCaches());
    // The caches belong to the sample's data source, not to the zone, so these pointers stay
    // usable after the zone has gone.
    SampleStartCache* first = CacheAt(*zone, 1);
    SampleStartCache* legato = CacheAt(*zone, 7);
    SampleStartCache* loopOnly = CacheAt(*zone, 8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(legato, nullptr);
    ASSERT_NE(loopOnly, nullptr);
    // Two separate caches are needed, as otherwise one count would carry both references.
    ASSERT_NE(first, legato);

    // Takes one reference for the start offset and one for the alternate, and the first cache is
    // already loaded when the call returns.
    zone->AcquireStartCaches(nullptr, false);
    EXPECT_TRUE(zone->AreStartCachesHeld());
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(legato->GetReferenceCount(), 1);
    EXPECT_TRUE(first->IsLoaded());
    zone->AcquireStartCaches(nullptr, false);
    EXPECT_EQ(first->GetReferenceCount(), 1) << "a second acquire takes nothing more";

    // An edit moves the held cache from legato to loop only.
    zone->GetAlternateStartOffsetParameter().SetValue(Int(8), Object::DIRECT);
    // The start offset was not edited, so its cache keeps its single reference while the
    // alternate's moves.
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(legato->GetReferenceCount(), 0);
    EXPECT_EQ(loopOnly->GetReferenceCount(), 1);

    zone->ReleaseStartCaches();
    EXPECT_FALSE(zone->AreStartCachesHeld());
    EXPECT_EQ(first->GetReferenceCount(), 0);
    EXPECT_EQ(loopOnly->GetReferenceCount(), 0);
    // A second release has nothing left to give back; without that rule the count would drop below
    // 0.
    zone->ReleaseStartCaches();
    EXPECT_EQ(first->GetReferenceCount(), 0);

    // Destruction gives back what is held, once.
    zone->AcquireStartCaches(nullptr, false);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    zone.reset();
    EXPECT_EQ(first->GetReferenceCount(), 0);
    EXPECT_EQ(loopOnly->GetReferenceCount(), 0);
}

// The zone holds references into a bank that is destroyed under it. A reload must forget those
// pointers instead of releasing them, then look the UUID up again.
TEST_F(MultiSampleSetVelocityZoneTest, AReloadFindsTheNewBankWithoutTouchingTheOldOne)
{
    MultiSampleSetVelocityZone zone;
    Select(zone, kOffsets);
    zone.AcquireStartCaches(nullptr, false);
    ASSERT_EQ(CacheAt(zone, 0)->GetReferenceCount(), 1);

    // The bank goes (its caches with it) and comes back as a new bank.
    SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
    ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(mWritten.indexPath));
    // The same index file gives the bank the same key, so the unchanged UUID leads to the new
    // object.
    const MultiSampleBase* reloaded =
        SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(kOwner, kBank))->GetMultiSample(kOffsets);

    // The flag marks this as a reload. A plain acquire on a zone that already holds its caches
    // takes nothing.
    zone.AcquireStartCaches(nullptr, true);
    EXPECT_EQ(zone.GetMultiSample(), reloaded);
    EXPECT_TRUE(zone.AreStartCachesHeld());
    SampleStartCache* cache = CacheAt(zone, 0);
    EXPECT_EQ(cache->GetReferenceCount(), 1);
    zone.ReleaseStartCaches();
    EXPECT_EQ(cache->GetReferenceCount(), 0);
}

class PreloadedVelocityZoneTest : public MultiSampleSetVelocityZoneTest {
protected:
    // gtest constructs the fixture before it calls SetUp, so the flag is in place by the time the
    // bank is set up.
    PreloadedVelocityZoneTest() { mPreloaded = true; }
};

TEST_F(PreloadedVelocityZoneTest, APreloadedBankHasNoCachesToTake)
{
    MultiSampleSetVelocityZone zone;
    Select(zone, kOffsets);
    ASSERT_NE(zone.GetMultiSample(), nullptr);
    EXPECT_FALSE(zone.UsesLoadableCaches());
    SampleStartCache* cache = CacheAt(zone, 0);
    ASSERT_NE(cache, nullptr);
    // The count a preloaded cache starts with is the bank's affair, so it is taken as the baseline
    // instead of assuming 0.
    const int pinned = cache->GetReferenceCount();
    zone.AcquireStartCaches(nullptr, false);
    EXPECT_FALSE(zone.AreStartCachesHeld());
    EXPECT_EQ(cache->GetReferenceCount(), pinned);
    // Holding no caches does not keep the zone from playing, since a preloaded bank needs none.
    EXPECT_TRUE(zone.AcceptsVelocity(100));
}

// The schema folders of the source tree, beside the tests.
using TestSupport::SourceRoot;

TEST_F(MultiSampleSetVelocityZoneTest, AWrittenEntryDecodesWithTheSchemaTool)
{
    MultiSampleSetVelocityZone zone;
    // The UUID is sixteen printable characters, so protoc shows it as plain text. It need not lead
    // to a loaded multisample, because only the written entry matters here.
    zone.GetMultiSampleParameter().SetValue(ParameterValue(Uuid::FromBuffer("MultiSampleSine!")), Object::DIRECT);
    zone.GetStartOffsetParameter().SetValue(Int(8), Object::DIRECT);
    zone.GetReverseOneShotParameter().SetValue(Int(1), Object::DIRECT);
    zone.GetLevelParameter().SetValue(Int(75), Object::DIRECT);
    const std::filesystem::path file = std::filesystem::path(mRoot) / "zone.bin";
    // The temporary stream closes the file at the end of the statement, so the tool reads the
    // complete entry.
    std::ofstream(file, std::ios::binary) << Stored(zone).SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.MultiSampleSet.VelocityZone", "Bank/PCM/MultiSampleSet.proto"},
                             file.string(), false)
            .Transcript();
    // The zone's own fields, then the range with every wrapper of it.
    const std::string head = "multisample_reference {\n"
                             "  uuid: \"MultiSampleSine!\"\n"
                             "}\n"
                             "sample_start_offset: 2\n"
                             "level_percent: 75\n"
                             "reverse_one_shot: true\n"
                             "velocity_zone {\n"
                             "  range {\n"
                             "    min {\n"
                             "      value: 1\n";
    // Detune and the alternate offset are still 0 and therefore absent from the text; the offset 8
    // shows up as 2.
    EXPECT_EQ(decoded.substr(0, head.size()), head) << decoded;
    // The indentation is part of the match and places this value inside the range message rather
    // than at the entry's top level.
    EXPECT_NE(decoded.find("    max {\n      value: 127\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("  max_slope_start {\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

} // namespace MultiSampleSetVelocityZoneTests
} // namespace Quorvane
