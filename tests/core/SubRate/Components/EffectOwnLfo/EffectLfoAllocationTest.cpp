/*
 * Runs the block work of a common LFO and an effect LFO a hundred times in each of three modes and
 * expects no allocation. The common LFO's record feeds a ramp, and the generator reads that ramp
 * through the audio context along with the effect LFO's own record.
 */
#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Components/EffectOwnLfo/EffectStereoStepLfo.h"
#include "SubRate/Components/EffectOwnLfo/StereoStepLfoGenerator.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

// The per-block work of the effect LFOs (sub-rate records, the audio-side
// generator and phase source) allocates nothing, in every tempo mode.
TEST(EffectLfoAllocationTest, PerBlockWorkAllocatesNothing)
{
    Context context;
    Context::ScopedInstall install(&context);
    Testing::SettableContext modulation;
    CommonFxLfo common("Common Effect LFO 1");
    common.Initialize(0, &modulation);
    common.GetResetTriggerSource().SetValue(ParameterValue(std::int32_t{447}), Object::DIRECT);
    EffectStereoStepLfo lfo("LFO", 4, 30, 90, 0, 2.0f);
    SoundingVoiceVector voices;
    CommonFxLfoRampSet ramps;
    EffectLfoRecord record;
    CommonFxLfoRecord commonRecord;
    StereoStepLfoGenerator::State state;
    float block[2 * StereoStepLfoGenerator::kFramesPerBlock];

    for (int mode = 0; mode < 3; ++mode) {
        lfo.GetTempoSync().SetValue(ParameterValue(std::int32_t{mode}), Object::DIRECT);
        common.GetTempoSync().SetValue(ParameterValue(std::int32_t{mode}), Object::DIRECT);
        lfo.GetStepSyncToCommonFxLfo().SetValue(ParameterValue(std::int32_t{mode}), Object::DIRECT);
        // Opened after the setters, so whatever changing a parameter allocates is not counted.
        Testing::AllocationCountingScope counting;
        for (int b = 0; b < 100; ++b) {
            common.ComputeSubRate(&voices, commonRecord);
            // The ramp has to be started from this block's common record before Generate reads it,
            // and it is ended only after that. State and ramps live across the modes, so a change
            // of mode is met by a generator already in use.
            ramps.slot[0].lfo[0].StartBlock(commonRecord);
            lfo.ComputeAudioRateParams(&voices, record);
            StereoStepLfoGenerator::Generate(state, EffectLfoAudioContext{&ramps, 0}, record, block, mode == 1);
            ramps.slot[0].lfo[0].EndBlock();
        }
        EXPECT_EQ(counting.GetCount(), 0u) << "mode " << mode;
    }
}

} // namespace
} // namespace Quorvane
