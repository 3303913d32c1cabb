/*
 * Exercises a common effect LFO as a whole: its parameters, the record it fills for each block,
 * and its storage. Parameters are set directly, then ComputeSubRate turns them into a phase
 * increment and a reset trigger, carrying a fractional remainder in the record from one block to
 * the next. The tempo-synced part also depends on the MidiSyncManager in the installed context and
 * on the owner of the voice vector, which selects the tempo slot. Storage is checked by writing
 * one LFO to a message and recalling it into a second one.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "MIDI/MidiSyncManager.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Components/CommonFxLfo/LfoPhaseIncrement.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace CommonFxLfoTests {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Direct sets still update dependent state: the tests below rely on Tempo Sync changing which
// parameters are enabled.
void Set(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

class CommonFxLfoTest : public testing::Test {
protected:
    // Index 1 goes with the name "Common Effect LFO 2": indices count from zero, names from one.
    CommonFxLfoTest() { lfo.Initialize(1, &modulation); }

    // Snapshot in child order, so one comparison covers the seven parameters and a failure prints
    // the full set.
    std::vector<int> Values()
    {
        return {lfo.GetFrequency().GetIntValue(), lfo.GetTempoSync().GetIntValue(), lfo.GetBpm().GetIntValue(),
                lfo.GetBaseNote().GetIntValue(),  lfo.GetTimes().GetIntValue(),
                lfo.GetResetTriggerSource().GetIntValue(), lfo.GetResetTriggerThreshold().GetIntValue()};
    }

    Context mContext;
    // Declared after the context and before the LFO, so the context is installed throughout the
    // LFO's life.
    Context::ScopedInstall mInstall{&mContext};
    Testing::SettableContext modulation;
    CommonFxLfo lfo{"Common Effect LFO 2"};
    // Has no owner at first; the tempo test attaches one and must detach it again.
    SoundingVoiceVector voices;
};

TEST_F(CommonFxLfoTest, ChildrenAndInitialValues)
{
    EXPECT_EQ(lfo.GetIndex(), 1);
    std::vector<std::string> names;
    for (int i = 0; i < lfo.GetNumChildren(); ++i) {
        names.emplace_back(lfo.GetChildObject(i)->GetName());
    }
    // Order counts here, because children are addressed by index.
    EXPECT_EQ(names, (std::vector<std::string>{"Frequency", "Tempo Sync", "BPM", "Base Note", "Times",
                                               "Reset Trigger Source", "Reset Trigger Threshold"}));
    // Base Note starts at 12, a quarter note, whereas SetDefaultValues gives 6; the last test in
    // this file pins the other value.
    EXPECT_EQ(Values(), (std::vector<int>{700, 0, 4000, 12, 1, 0, 50}));
    // The descriptor carries a longer name than the child object, which is plain "Frequency".
    EXPECT_STREQ(lfo.GetFrequency().GetParameterDescriptor()->GetName(), "Common Effect Lfo Frequency");
    EXPECT_STREQ(lfo.GetStorageTypeName(), "CommonFxLfo");
}

TEST_F(CommonFxLfoTest, AvailabilityByTempoSync)
{
    const struct {
        int tempoSync;
        std::vector<bool> frequencyBpmNoteTimes;
    } cases[] = {
        {0, {true, false, false, false}},
        {1, {false, false, true, true}},
        {2, {false, true, true, true}},
        {0, {true, false, false, false}},
    };
    // The rows run in sequence on one LFO. The final return to 0 is what tests that Frequency is
    // enabled again, since the first row sets the value it already had.
    for (const auto& c : cases) {
        Set(lfo.GetTempoSync(), c.tempoSync);
        EXPECT_EQ((std::vector<bool>{lfo.GetFrequency().IsEnabled(), lfo.GetBpm().IsEnabled(),
                                     lfo.GetBaseNote().IsEnabled(), lfo.GetTimes().IsEnabled()}),
                  c.frequencyBpmNoteTimes)
            << c.tempoSync;
        // Reset works in each mode, so these two do not depend on Tempo Sync.
        EXPECT_TRUE(lfo.GetResetTriggerSource().IsEnabled());
        EXPECT_TRUE(lfo.GetResetTriggerThreshold().IsEnabled());
    }
}

TEST_F(CommonFxLfoTest, IncrementsInEachMode)
{
    CommonFxLfoRecord record;
    lfo.ComputeSubRate(&voices, record);
    // A full cycle is 2^32, so at 48 kHz the step per sample is 0.7 x 2^32 / 48000 = 62634.9,
    // truncated to 62634.
    EXPECT_EQ(record.increment, 62634);
    EXPECT_EQ(record.phaseRemainder, 0.0);

    Set(lfo.GetTempoSync(), 2);
    // 12000 is 120.00 BPM. With a quarter note that is 2 Hz, or 178956.97 per sample.
    Set(lfo.GetBpm(), 12000);
    std::set<std::int32_t> seen;
    for (int block = 0; block < 100; ++block) {
        // The same record is passed for each block because its phaseRemainder carries the lost
        // fraction forward; a fresh record per block would repeat one increment.
        lfo.ComputeSubRate(&voices, record);
        seen.insert(record.increment);
    }
    EXPECT_EQ(seen, (std::set<std::int32_t>{178956, 178957}));

    // System tempo: the tick advance of the voice vector's performance slot.
    auto& sync = mContext.GetComponents().Emplace<MidiSyncManager>();
    // The two slots get different tempos, so reading the wrong one shows up as a different
    // advance.
    sync.SetSlotTempo(0, 60.0);
    sync.SetSlotTempo(1, 120.0);
    // Moves the manager on by one block before the tick advances are read.
    sync.AdvanceBlock();
    VoiceVectorOwner owner;
    owner.tempoIndex = 1;
    voices.SetOwner(&owner);
    // The vector finds its slot through its owner's tempoIndex; a null pointer falls back to slot
    // 0.
    EXPECT_EQ(LfoSystemTickAdvance(&voices), sync.GetBlockTickAdvance(1));
    EXPECT_EQ(LfoSystemTickAdvance(nullptr), sync.GetBlockTickAdvance(0));
    // A track's channel values (a rack's effects) follow tempo index 0, as a
    // vector without an owner does.
    ChannelValues channel;
    EXPECT_EQ(LfoSystemTickAdvance(&channel), sync.GetBlockTickAdvance(0));
    Set(lfo.GetTempoSync(), 1);
    // Clears the remainder left by the BPM run, so the record and the local remainder below start
    // level.
    record = CommonFxLfoRecord{};
    double remainder = 0.0;
    for (int block = 0; block < 20; ++block) {
        lfo.ComputeSubRate(&voices, record);
        // EXPECT_EQ evaluates its arguments once, so the local remainder advances exactly one
        // block per pass, in step with the record's. The arguments repeat the LFO's settings: mode
        // 1, note 12, times 1. Frequency and BPM can be 0 because this mode takes its rate from
        // the tick advance.
        EXPECT_EQ(record.increment,
                  ComputeLfoPhaseIncrement(remainder, 1, 12, 1, 0.0f, 0.0f, sync.GetBlockTickAdvance(1)));
    }
    // The owner is a local and dies before the fixture's vector, which would otherwise be left
    // pointing at it.
    voices.SetOwner(nullptr);
}

TEST_F(CommonFxLfoTest, TriggerIsHighWhileTheSourceIsAboveTheThreshold)
{
    CommonFxLfoRecord record;
    // Set high before any source is selected, to show that the value alone does not raise the
    // trigger.
    modulation.sources[0].Set(0.9f);
    lfo.ComputeSubRate(&voices, record);
    EXPECT_FALSE(record.trigger) << "no source selected";

    // With 447 selected, the LFO reads the first settable source.
    Set(lfo.GetResetTriggerSource(), 447);
    const struct {
        float source;
        int threshold;
        bool trigger;
    } cases[] = {{0.9f, 50, true}, {0.5f, 50, false}, {0.51f, 50, true}, {0.0f, 0, false}, {0.2f, 0, true},
                 {0.99f, 100, false}};
    // The comparison is strict, with the threshold in percent: 0.5 against 50 is low and 0.51 is
    // high. A source at 0 therefore never exceeds a threshold of 0, and 0.99 stays below 100.
    for (const auto& c : cases) {
        modulation.sources[0].Set(c.source);
        Set(lfo.GetResetTriggerThreshold(), c.threshold);
        lfo.ComputeSubRate(&voices, record);
        EXPECT_EQ(record.trigger, c.trigger) << c.source << " against " << c.threshold;
    }
}

TEST_F(CommonFxLfoTest, StoreRecallAndDefaults)
{
    Set(lfo.GetFrequency(), 12345);
    Set(lfo.GetTempoSync(), 2);
    Set(lfo.GetBpm(), 14050);
    Set(lfo.GetBaseNote(), 18);
    Set(lfo.GetTimes(), 5);
    Set(lfo.GetResetTriggerThreshold(), 70);
    ZarnProtocolMessage::CommonFxLfo message;
    lfo.WriteToMessage(message);
    // Messages hold natural units and not integer steps: 12345 is written as 12.345 Hz and 14050
    // as 140.5 BPM.
    EXPECT_FLOAT_EQ(message.lfo_speed_hz().value(), 12.345f);
    EXPECT_FLOAT_EQ(message.lfo_bpm().value(), 140.5f);
    EXPECT_FLOAT_EQ(message.lfo_times().value(), 5.0f);
    EXPECT_FLOAT_EQ(message.reset_threshold_unsigned_percent().value(), 70.0f);
    // The source was left at 0, yet its field is still present in the message.
    EXPECT_TRUE(message.has_reset_trigger_source());

    // A second LFO still at its initial values, so matches below can come from nowhere but the
    // message.
    CommonFxLfo other("Common Effect LFO 1");
    other.Initialize(0, &modulation);
    other.ReadFromMessage(message);
    EXPECT_EQ(other.GetFrequency().GetIntValue(), 12345);
    EXPECT_EQ(other.GetTempoSync().GetIntValue(), 2);
    EXPECT_EQ(other.GetBpm().GetIntValue(), 14050);
    EXPECT_EQ(other.GetBaseNote().GetIntValue(), 18);
    EXPECT_EQ(other.GetTimes().GetIntValue(), 5);
    EXPECT_EQ(other.GetResetTriggerThreshold().GetIntValue(), 70);
    // Recall also refreshes availability: with Tempo Sync at 2, BPM is enabled.
    EXPECT_TRUE(other.GetBpm().IsEnabled());

    // Absent fields read as stored zeros, clipped: recall does not restore
    // the initial values.
    other.ReadFromMessage(ZarnProtocolMessage::CommonFxLfo());
    EXPECT_EQ(other.GetFrequency().GetIntValue(), 20);
    EXPECT_EQ(other.GetTempoSync().GetIntValue(), 0);
    EXPECT_EQ(other.GetBpm().GetIntValue(), 4000);
    EXPECT_EQ(other.GetTimes().GetIntValue(), 1);
    EXPECT_EQ(other.GetResetTriggerSource().GetIntValue(), 0);
    EXPECT_EQ(other.GetResetTriggerThreshold().GetIntValue(), 0);

    lfo.SetDefaultValues();
    EXPECT_EQ(Values(), (std::vector<int>{700, 0, 4000, 6, 1, 0, 50}));
}

} // namespace CommonFxLfoTests
} // namespace Quorvane
