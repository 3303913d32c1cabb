/*
 * Tests the parameter objects behind an effect's own LFO, from the base class through the mono and
 * stereo LFOs to the stereo step LFO. The tests set child parameters and look at what follows:
 * which children are enabled, what ComputeAudioRateParams writes into an EffectLfoRecord, and what
 * Store and Recall carry through the protobuf messages. The record is also state: it holds the
 * tempo remainders from one block to the next, so a test that follows a clock must pass the same
 * record to each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Components/CommonFxLfo/LfoPhaseIncrement.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoBase.h"
#include "SubRate/Components/EffectOwnLfo/EffectMonoralLfo.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnStepLfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoLfo.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoStepLfo.h"

namespace Quorvane {
namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Takes the parameter's raw integer, not the unit a user sees: 9050 on BPM means 90.5 BPM, and 500
// on Frequency means 0.5 Hz.
void Set(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// Collects the names in child index order, so one vector comparison checks both which children
// exist and where each one sits.
std::vector<std::string> ChildNames(ServerObject& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i) {
        names.emplace_back(object.GetChildObject(i)->GetName());
    }
    return names;
}

// The context installed here has no MIDI sync manager, and the system tempo check at the end of
// RecordInEachMode depends on that.
class EffectLfoObjectsTest : public testing::Test {
protected:
    Context mContext;
    // Must stay below mContext: members are built in order of declaration and destroyed in
    // reverse, so the installation ends while the context still exists.
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(EffectLfoObjectsTest, ChildrenInOrderWithTheirInitialValues)
{
    // The arguments are the name, waveform 1, shape -20, right phase 90, left phase -45 and 0.5
    // Hz. The right phase comes before the left one here, whereas the child list has "Phase L"
    // first.
    EffectStereoStepLfo lfo("LFO", 1, -20, 90, -45, 0.5f);
    EXPECT_EQ(ChildNames(lfo),
              (std::vector<std::string>{"Frequency", "Tempo Sync", "BPM", "Base Note", "Times",
                                        "Sync to Common FX LFO", "Phase Offset", "Waveform", "Shape", "Phase L",
                                        "Phase R", "LFO Step Frequency", "Step Base Note", "Step Times",
                                        "Sync to Common FX LFO (Step)", "Phase Offset (Step)"}));
    // The constructor's 0.5 Hz must arrive as the raw value 500. Children it takes no argument for
    // show their defaults, such as BPM 4000 (40 BPM), Base Note 12 and Step Frequency 5000 (5 Hz).
    const struct {
        IntParameter& parameter;
        int value;
        const char* descriptor;
    } cases[] = {
        {lfo.GetFrequency(), 500, "Effect Own LFO Frequency"},
        {lfo.GetTempoSync(), 0, "BPM Midi Switch"},
        {lfo.GetBpm(), 4000, "BPM"},
        {lfo.GetBaseNote(), 12, "Note Length"},
        {lfo.GetTimes(), 1, "Times"},
        {lfo.GetSyncToCommonFxLfo(), 0, "Effect LFO Type"},
        {lfo.GetPhaseOffset(), 0, "Phase"},
        {lfo.GetWaveform(), 1, "Effect Own LFO Wave with Step and Random"},
        {lfo.GetShape(), -20, "Percent Signed"},
        {lfo.GetPhaseLeft(), -45, "Phase"},
        {lfo.GetPhaseRight(), 90, "Phase"},
        {lfo.GetStepFrequency(), 5000, "Effect Own LFO Step Frequency"},
        {lfo.GetStepBaseNote(), 6, "Note Length"},
        {lfo.GetStepTimes(), 1, "Times"},
        {lfo.GetStepSyncToCommonFxLfo(), 0, "Effect LFO Type"},
        {lfo.GetStepPhaseOffset(), 0, "Phase"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parameter.GetIntValue(), c.value) << c.parameter.GetName();
        EXPECT_STREQ(c.parameter.GetParameterDescriptor()->GetName(), c.descriptor) << c.parameter.GetName();
    }
    // The waveform list depends on the class: the mono LFO offers two choices, the step LFO above
    // offers five.
    EffectMonoralLfo mono("LFO", 0, 0, 1.0f);
    EXPECT_STREQ(mono.GetWaveform().GetParameterDescriptor()->GetName(), "Effect Own LFO Wave Triangle or Sin");
}

// Enabled flags of the base children, in the order Frequency, Tempo Sync,
// BPM, Base Note, Times, Phase Offset.
using BaseFlags = std::vector<bool>;

// The order of this list is the column order of the expected tables below, so both must change
// together.
BaseFlags BaseEnabled(EffectLfoBase& lfo)
{
    return {lfo.GetFrequency().IsEnabled(), lfo.GetTempoSync().IsEnabled(), lfo.GetBpm().IsEnabled(),
            lfo.GetBaseNote().IsEnabled(),  lfo.GetTimes().IsEnabled(),     lfo.GetPhaseOffset().IsEnabled()};
}

TEST_F(EffectLfoObjectsTest, BaseAvailabilityFollowsTempoSyncAndCommonSync)
{
    // Tempo Sync picks the speed controls: 0 leaves Frequency, 1 brings Base Note and Times, 2
    // adds BPM to those. Any common sync overrides this and leaves Phase Offset alone enabled,
    // which is why {0, 1} and {2, 2} expect the same flags.
    const struct {
        int tempoSync;
        int commonSync;
        BaseFlags expected;
    } cases[] = {
        {0, 0, {true, true, false, false, false, false}},
        {1, 0, {false, true, false, true, true, false}},
        {2, 0, {false, true, true, true, true, false}},
        {0, 1, {false, false, false, false, false, true}},
        {2, 2, {false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempoSync << " common " << c.commonSync);
        // A new LFO for each case, so no flag is left over from the case before. The first check
        // then sees only what the two value changes below caused.
        EffectLfoBase lfo("LFO", 1.0f);
        Set(lfo.GetTempoSync(), c.tempoSync);
        Set(lfo.GetSyncToCommonFxLfo(), c.commonSync);
        EXPECT_EQ(BaseEnabled(lfo), c.expected);
        // The same from scratch through UpdateParameterAvailability, which
        // also switches a disabled LFO on again.
        lfo.SetEnabled(false);
        lfo.UpdateParameterAvailability();
        EXPECT_TRUE(lfo.IsEnabled());
        EXPECT_EQ(BaseEnabled(lfo), c.expected);
    }
}

// Step class flags: Frequency, Tempo Sync, BPM, Base Note, Times, Phase
// Offset, Shape, Sync, Step Frequency, Step Base Note, Step Times, Step
// Sync, Step Phase Offset.
using StepFlags = std::vector<bool>;

StepFlags StepEnabled(EffectStereoStepLfo& lfo)
{
    // The six base flags come first, then the seven pushed below, which gives the thirteen columns
    // of the expected rows.
    StepFlags flags = BaseEnabled(lfo);
    for (IntParameter* p : {&lfo.GetShape(), &lfo.GetSyncToCommonFxLfo(), &lfo.GetStepFrequency(),
                            &lfo.GetStepBaseNote(), &lfo.GetStepTimes(), &lfo.GetStepSyncToCommonFxLfo(),
                            &lfo.GetStepPhaseOffset()}) {
        flags.push_back(p->IsEnabled());
    }
    return flags;
}

TEST_F(EffectLfoObjectsTest, StepAvailabilityFollowsTheWaveform)
{
    const bool o = true;
    const bool x = false;
    // Tempo Sync and BPM serve both clocks, so they stay enabled while at least one unsynced clock
    // needs them. In {2, 2, 1, 0} the main clock follows a common LFO, but the step clock still
    // runs from BPM, so both stay on while Base Note and Times go off. Random makes no use of the
    // main clock or Shape, so its rows switch those children off.
    const struct {
        int waveform;
        int tempoSync;
        int commonSync;
        int stepSync;
        StepFlags expected;
    } cases[] = {
        // Triangle: the base rule, the step children off.
        {0, 0, 0, 0, {o, o, x, x, x, x, o, o, x, x, x, x, x}},
        {1, 0, 1, 1, {x, x, x, x, x, o, o, o, x, x, x, x, x}},
        // Step-Tri, own clocks, free: step frequency on.
        {2, 0, 0, 0, {o, o, x, x, x, x, o, o, o, x, x, o, x}},
        // Step-Sin, own clocks, BPM: step note and times on.
        {3, 2, 0, 0, {x, o, o, o, o, x, o, o, x, o, o, o, x}},
        // Step-Tri, main synced, step own, mode BPM: Tempo Sync and BPM on.
        {2, 2, 1, 0, {x, o, o, x, x, o, o, o, x, o, o, o, x}},
        // Step-Tri, both synced: no speed at all, both offsets on.
        {2, 1, 1, 2, {x, x, x, x, x, o, o, o, x, x, x, o, o}},
        // Random, step own, System Tempo.
        {4, 1, 0, 0, {x, o, x, x, x, x, x, x, x, o, o, o, x}},
        // Random, step synced.
        {4, 0, 2, 1, {x, x, x, x, x, x, x, x, x, x, x, o, o}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << " tempo " << c.tempoSync << " common "
                                        << c.commonSync << " step " << c.stepSync);
        EffectStereoStepLfo lfo("LFO", 0, 0, 0, 0, 1.0f);
        // These three values are set while the waveform is still 0, when the step children are
        // disabled. A disabled parameter must still take its value, or the rows with a step sync
        // would fail once the waveform changes.
        Set(lfo.GetTempoSync(), c.tempoSync);
        Set(lfo.GetSyncToCommonFxLfo(), c.commonSync);
        Set(lfo.GetStepSyncToCommonFxLfo(), c.stepSync);
        // Set last, so this change alone has to bring the flags of both clocks in line with the
        // values already stored.
        Set(lfo.GetWaveform(), c.waveform);
        EXPECT_EQ(StepEnabled(lfo), c.expected);
        lfo.SetEnabled(false);
        lfo.UpdateParameterAvailability();
        EXPECT_TRUE(lfo.IsEnabled());
        EXPECT_EQ(StepEnabled(lfo), c.expected);
    }
    // At construction the step children already follow the waveform.
    EffectStereoStepLfo fresh("LFO", 0, 0, 0, 0, 1.0f);
    EXPECT_FALSE(fresh.GetStepFrequency().IsEnabled());
    EXPECT_FALSE(fresh.GetStepSyncToCommonFxLfo().IsEnabled());
}

TEST_F(EffectLfoObjectsTest, RecordInEachMode)
{
    // Shape 50 percent reaches the record as 0.5, and the phases of 90 and -90 degrees become plus
    // and minus a quarter of the 32-bit cycle.
    EffectStereoLfo lfo("LFO", 1, 50, 90, -90, 0.5f);
    EffectLfoRecord record;
    lfo.ComputeAudioRateParams(nullptr, record);
    // A full cycle is 2^32 and one second is 48000 samples, so 0.5 Hz gives 0.5 * 4294967296 /
    // 48000 = 44739.2, cut to 44739.
    EXPECT_EQ(record.clock.phaseIncrement, 44739);
    EXPECT_EQ(record.clock.syncSource, 0);
    EXPECT_EQ(record.clock.commonPhaseOffset, 0);
    EXPECT_EQ(record.waveform, 1);
    EXPECT_FLOAT_EQ(record.shape, 0.5f);
    EXPECT_EQ(record.phaseRight, 1 << 30);
    EXPECT_EQ(record.phaseLeft, -(1 << 30));

    // Half a cycle is 2^31, one more than an int32 can hold, so 180 and -180 degrees must both
    // give the lowest value. It is spelled -2147483647 - 1 because 2147483648 alone does not fit
    // an int.
    const struct {
        int degrees;
        std::int32_t phase;
    } offsets[] = {{90, 1 << 30}, {180, -2147483647 - 1}, {-180, -2147483647 - 1}, {-90, -(1 << 30)}};
    Set(lfo.GetSyncToCommonFxLfo(), 2);
    for (const auto& o : offsets) {
        Set(lfo.GetPhaseOffset(), o.degrees);
        lfo.ComputeAudioRateParams(nullptr, record);
        EXPECT_EQ(record.clock.syncSource, 2);
        EXPECT_EQ(record.clock.commonPhaseOffset, o.phase) << o.degrees;
    }

    // BPM mode: the increment and remainder of the shared computation.
    Set(lfo.GetSyncToCommonFxLfo(), 0);
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetBpm(), 12000);
    // The test's own copy of the remainder. Both copies start at zero and must go through the same
    // sequence of blocks, or the exact comparisons below fail.
    double remainder = 0.0;
    record.tempoRemainder = 0.0;
    for (int block = 0; block < 50; ++block) {
        lfo.ComputeAudioRateParams(nullptr, record);
        // The expected call also advances the local remainder, so it must run exactly once per
        // block. A quarter note at 120 BPM is 2 Hz, or about 178956.97 per sample, and that
        // fraction is why a remainder is carried at all.
        EXPECT_EQ(record.clock.phaseIncrement, ComputeLfoPhaseIncrement(remainder, 2, 12, 1, 0.5f, 120.0f, 0));
        EXPECT_EQ(record.tempoRemainder, remainder);
    }
    // "Times" 2 halves the rate.
    Set(lfo.GetTimes(), 2);
    lfo.ComputeAudioRateParams(nullptr, record);
    // The integer division gives 89478. The tolerance of 1 is needed because the carried remainder
    // can move a single block's increment to the next whole number.
    EXPECT_NEAR(record.clock.phaseIncrement, 178957 / 2, 1);
    // Back to free: the remainder is cleared.
    Set(lfo.GetTempoSync(), 0);
    lfo.ComputeAudioRateParams(nullptr, record);
    EXPECT_EQ(record.tempoRemainder, 0.0);
    EXPECT_EQ(record.clock.phaseIncrement, 44739);
    // System tempo without a MIDI sync manager in the context: no advance.
    Set(lfo.GetTempoSync(), 1);
    lfo.ComputeAudioRateParams(nullptr, record);
    EXPECT_EQ(record.clock.phaseIncrement, 0);
}

// The two clocks of the step LFO each carry their own remainder: each runs
// exactly as a lone clock at its note length would.
TEST_F(EffectLfoObjectsTest, StepClockCarriesItsOwnRemainder)
{
    // Waveform 2 uses both clocks. The uneven tempo of 133.37 BPM and the different notes give
    // each clock its own fraction, so a remainder shared or swapped between them would show up.
    EffectStereoStepLfo lfo("LFO", 2, 0, 0, 0, 1.0f);
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetBpm(), 13337);
    Set(lfo.GetBaseNote(), 9);
    Set(lfo.GetStepBaseNote(), 4);
    Set(lfo.GetStepTimes(), 3);
    EffectLfoRecord record;
    double mainRemainder = 0.0;
    double stepRemainder = 0.0;
    for (int block = 0; block < 2000; ++block) {
        lfo.ComputeAudioRateParams(nullptr, record);
        // The speed argument is 0 although the LFO runs at 1 Hz: in tempo mode 2 the result does
        // not depend on it. ASSERT ends the test at the first mismatch instead of reporting up to
        // 2000 blocks.
        ASSERT_EQ(record.clock.phaseIncrement, ComputeLfoPhaseIncrement(mainRemainder, 2, 9, 1, 0.0f, 133.37f, 0));
        ASSERT_EQ(record.stepClock.phaseIncrement,
                  ComputeLfoPhaseIncrement(stepRemainder, 2, 4, 3, 0.0f, 133.37f, 0));
    }
    // Exact equality of doubles is right here, since both sides result from the same operations in
    // the same order.
    EXPECT_EQ(record.tempoRemainder, mainRemainder);
    EXPECT_EQ(record.stepTempoRemainder, stepRemainder);

    // Leaving the tempo mode must also clear the step clock's remainder, and a synced step clock
    // must still report its own increment beside the sync source.
    Set(lfo.GetTempoSync(), 0);
    Set(lfo.GetStepSyncToCommonFxLfo(), 1);
    Set(lfo.GetStepPhaseOffset(), 90);
    lfo.ComputeAudioRateParams(nullptr, record);
    EXPECT_EQ(record.stepClock.phaseIncrement, 447392);  // 5 Hz
    EXPECT_EQ(record.stepClock.syncSource, 1);
    EXPECT_EQ(record.stepClock.commonPhaseOffset, 1 << 30);
    EXPECT_EQ(record.stepTempoRemainder, 0.0);
}

TEST_F(EffectLfoObjectsTest, StoreAndRecallEveryField)
{
    // Each value set here differs from what the second LFO below starts with, so a field that
    // Store or Recall drops cannot pass unnoticed.
    EffectStereoStepLfo original("LFO", 3, -35, 120, -60, 2.5f);
    Set(original.GetTempoSync(), 2);
    Set(original.GetBpm(), 9050);
    Set(original.GetBaseNote(), 15);
    Set(original.GetTimes(), 7);
    Set(original.GetSyncToCommonFxLfo(), 2);
    Set(original.GetPhaseOffset(), -170);
    Set(original.GetStepFrequency(), 12345);
    Set(original.GetStepBaseNote(), 3);
    Set(original.GetStepTimes(), 4);
    Set(original.GetStepSyncToCommonFxLfo(), 1);
    Set(original.GetStepPhaseOffset(), 33);
    ZarnProtocolMessage::EffectStereoStepLfo message;
    original.Store(message);
    // The messages nest as the classes do: step holds stereo, stereo holds mono, mono holds base,
    // and base holds the speed fields. Numbers are stored in user units, so raw 9050 is written as
    // 90.5 and raw 12345 as 12.345.
    const ZarnProtocolMessage::EffectLfoBase& base = message.lfo_stereo_params().lfo_mono_params().lfo_base_params();
    EXPECT_FLOAT_EQ(base.lfo_speed_params().lfo_speed_hz().value(), 2.5f);
    EXPECT_FLOAT_EQ(base.lfo_speed_params().lfo_bpm().value(), 90.5f);
    EXPECT_FLOAT_EQ(base.common_lfo_phase().value(), -170.0f);
    EXPECT_EQ(base.lfo_type().value(), 2);
    EXPECT_EQ(message.lfo_stereo_params().lfo_mono_params().lfo_waveform().value(), 3);
    EXPECT_FLOAT_EQ(message.lfo_stereo_params().lfo_mono_params().lfo_shape_percent().value(), -35.0f);
    EXPECT_FLOAT_EQ(message.lfo_stereo_params().lfo_phase_right_degree().value(), 120.0f);
    EXPECT_FLOAT_EQ(message.lfo_stereo_params().lfo_phase_left_degree().value(), -60.0f);
    EXPECT_FLOAT_EQ(message.lfo_step_speed_hz().value(), 12.345f);
    EXPECT_EQ(message.lfo_step_type().value(), 1);
    EXPECT_FLOAT_EQ(message.common_lfo_step_phase().value(), 33.0f);

    EffectStereoStepLfo recalled("LFO", 0, 0, 0, 0, 1.0f);
    recalled.Recall(message);
    for (int i = 0; i < original.GetNumChildren(); ++i) {
        // The casts rely on each child being an IntParameter, and the pairing by index on both
        // objects having the same class and so the same child order.
        auto* a = static_cast<IntParameter*>(original.GetChildObject(i));
        auto* b = static_cast<IntParameter*>(recalled.GetChildObject(i));
        EXPECT_EQ(b->GetIntValue(), a->GetIntValue()) << a->GetName();
    }
}

// A missing field reads as its empty wrapper: the stored value 0, clipped
// to the parameter's range.
TEST_F(EffectLfoObjectsTest, RecallOfAnEmptyMessageReadsStoredZeros)
{
    EffectStereoStepLfo lfo("LFO", 3, -35, 120, -60, 2.5f);
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetSyncToCommonFxLfo(), 1);
    Set(lfo.GetStepTimes(), 9);
    lfo.Recall(ZarnProtocolMessage::EffectStereoStepLfo());
    // Where 0 lies outside the range, the minimum is expected: 0 Hz becomes raw 20 (0.02 Hz), 0
    // BPM becomes 4000 and 0 times becomes 1. The two base notes are not listed, because they are
    // read through a mapping table instead of being clipped.
    const struct {
        IntParameter& parameter;
        int value;
    } cases[] = {
        {lfo.GetFrequency(), 20},       {lfo.GetTempoSync(), 0},     {lfo.GetBpm(), 4000},
        {lfo.GetTimes(), 1},            {lfo.GetSyncToCommonFxLfo(), 0}, {lfo.GetPhaseOffset(), 0},
        {lfo.GetWaveform(), 0},         {lfo.GetShape(), 0},         {lfo.GetPhaseLeft(), 0},
        {lfo.GetPhaseRight(), 0},       {lfo.GetStepFrequency(), 50}, {lfo.GetStepTimes(), 1},
        {lfo.GetStepSyncToCommonFxLfo(), 0}, {lfo.GetStepPhaseOffset(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.parameter.GetIntValue(), c.value) << c.parameter.GetName();
    }

    // Recall replaces the whole state and does not merge: only the waveform is in the message, so
    // Shape falls from 40 to 0 and Frequency from 3 Hz to its minimum.
    EffectMonoralLfo mono("LFO", 1, 40, 3.0f);
    ZarnProtocolMessage::EffectMonoralLfo partial;
    partial.mutable_lfo_waveform()->set_value(1);
    mono.Recall(partial);
    EXPECT_EQ(mono.GetWaveform().GetIntValue(), 1);
    EXPECT_EQ(mono.GetShape().GetIntValue(), 0);
    EXPECT_EQ(mono.GetFrequency().GetIntValue(), 20);
}

} // namespace
} // namespace Quorvane
