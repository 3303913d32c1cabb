/*
 * Renders test signals through effect rigs built by a factory and turns the results into
 * GoogleTest expectations. Where outputs are compared sample by sample, each setting gets a rig of
 * its own and the rigs share one input, so their histories match. Signals are interleaved stereo:
 * frame f sits at 2f and 2f + 1, and a limit on sample indexes is twice its frame count. Delay
 * memory is filled with NaN, in the checks that do so, before the first block is rendered. A
 * failed ASSERT leaves only the function it stands in, so the caller carries on.
 */
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

#include <gtest/gtest.h>

#include <algorithm>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Parameter/FloatingPointMode.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/ProtocDecode.h"

namespace Quorvane::Testing {

std::string DecodeEffectMessage(const std::string& bytes, const std::string& type, const std::string& protoFile)
{
    return TestSupport::DecodeModuleMessageWithProtoc(bytes, type, protoFile);
}

bool IsModulatable(Object& parameter)
{
    // The cast gives null both for a missing descriptor and for one of another type, so either
    // counts as not modulatable.
    auto* descriptor = dynamic_cast<ParameterDescriptor*>(parameter.GetParameterDescriptor());
    return descriptor != nullptr && descriptor->GetModulationIntensityDescriptor() != nullptr;
}

AudioThreadFloatingPointMode::AudioThreadFloatingPointMode()
{
#if defined(__x86_64__)
    // Must be read before the mode changes below, or the destructor would put back the changed
    // mode.
    mSaved = _mm_getcsr();
#endif
    SetFloatingPointMode(true);
}

AudioThreadFloatingPointMode::~AudioThreadFloatingPointMode()
{
#if defined(__x86_64__)
    _mm_setcsr(static_cast<unsigned int>(mSaved));
#endif
}

void ExpectWetDryLaw(const RigFactory& makeRig, const WetDryLawCheck& check)
{
    const StereoSignal input = WhiteNoise(check.frames, 0.25f, 7);

    std::unique_ptr<EffectRig> dry = makeRig();
    ASSERT_TRUE(dry->SetParameter("Wet/Dry", std::int32_t{0}));
    dry->WaitUntilSettled({}, check.settleBlocks);
    const StereoSignal dryOut = dry->Render(input);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(dryOut[i], input[i]) << "sample " << i;

    // Neither rig is settled first: both start cold on the same input, so their fade-ins and
    // effect states run in step.
    std::unique_ptr<EffectRig> wet = makeRig();
    std::unique_ptr<EffectRig> mid = makeRig();
    ASSERT_TRUE(wet->SetParameter("Wet/Dry", std::int32_t{check.fullyWet}));
    ASSERT_TRUE(mid->SetParameter("Wet/Dry", std::int32_t{check.middle}));
    const StereoSignal wetOut = wet->Render(input);
    const StereoSignal midOut = mid->Render(input);
    // After the slot's fade-in and the gain smoothing.
    for (std::size_t i = 2 * 8192; i < input.size(); ++i) {
        // With both gains 0.5, an input of 0.2 and a wet output of 0.1 must give 0.15. The loop
        // starts 8192 frames in, so a shorter input would compare nothing; the default 12000
        // frames leave 3808.
        const float expected = check.dryAtMiddle * input[i] + check.wetAtMiddle * wetOut[i];
        ASSERT_NEAR(midOut[i], expected, check.tolerance) << "sample " << i;
    }
}

void ExpectWetDryLaw(const RigFactory& makeRig, GainLaw law, const StereoSignal& input, float tolerance)
{
    {
        std::unique_ptr<EffectRig> rig = makeRig();
        for (int percent : {0, 25, 50, 75, 100}) {
            ASSERT_TRUE(rig->SetParameter("Wet/Dry", std::int32_t{percent}));
            // The computed gains belong to a block, so one is rendered after each change before
            // they are read.
            rig->RenderSilence(1);
            const WetDryGains gains = law(static_cast<float>(percent) / 100.0f);
            EXPECT_FLOAT_EQ(rig->GetComputedParams()->wetGain, gains.wet) << percent;
            EXPECT_FLOAT_EQ(rig->GetComputedParams()->dryGain, gains.dry) << percent;
        }
    }
    std::unique_ptr<EffectRig> dry = makeRig();
    ASSERT_TRUE(dry->SetParameter("Wet/Dry", std::int32_t{0}));
    dry->WaitUntilSettled({}, 40);
    const StereoSignal dryOut = dry->Render(input);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(dryOut[i], input[i]) << "sample " << i;

    std::unique_ptr<EffectRig> wet = makeRig();
    std::unique_ptr<EffectRig> mid = makeRig();
    ASSERT_TRUE(wet->SetParameter("Wet/Dry", std::int32_t{100}));
    ASSERT_TRUE(mid->SetParameter("Wet/Dry", std::int32_t{50}));
    const StereoSignal wetOut = wet->Render(input);
    const StereoSignal midOut = mid->Render(input);
    const WetDryGains middle = law(0.5f);
    for (std::size_t i = 2 * 8192; i < input.size(); ++i) {
        const float expected = middle.dry * input[i] + middle.wet * wetOut[i];
        ASSERT_NEAR(midOut[i], expected, tolerance) << "sample " << i;
    }
}

void ExpectSwitchingWithoutClicks(const RigFactory& makeRig, const SwitchingCheck& check)
{
    // Whole blocks only, as the division rounds down; blocks of 64 frames would give 3000. A
    // switch scheduled at or past this count would not happen.
    const int blocks = 48000 * 4 / static_cast<int>(kEffectBlockFrames);
    const StereoSignal input = Sine(blocks * kEffectBlockFrames, check.hz, 0.5f);

    // The signal's own steps through each effect, without switching.
    float ownStep = LargestFrameStep(input);
    for (int index : {1, 2}) {
        std::unique_ptr<EffectRig> steady = makeRig();
        steady->SelectAlgorithm(index);
        const StereoSignal out = steady->Render(input);
        // The first second is left out so that the start-up does not raise the limit. The maximum
        // begins at the input's own step, so an effect that softens the sine cannot lower the
        // limit below that.
        ownStep = std::max(ownStep, LargestFrameStep(Slice(out, 48000, FrameCount(out) - 48000)));
    }

    const SwitchingSchedule& s = check.schedule;
    std::unique_ptr<EffectRig> rig = makeRig();
    // At most one action runs per block: if two entries of the schedule are equal, the earlier
    // branch wins.
    const StereoSignal out = rig->Render(input, [&](int block) {
        if (block == s.disable)
            rig->SetEnabled(false);
        else if (block == s.enable)
            rig->SetEnabled(true);
        else if (block == s.toOther)
            rig->SelectAlgorithm(2);
        else if (block == s.back)
            rig->SelectAlgorithm(1);
        else if (block == s.off)
            rig->SwitchOff();
        else if (block == s.on)
            rig->SelectAlgorithm(1);
    });
    // Checked before the steps are measured, because comparisons with NaN are false and a search
    // for the largest step could pass over it.
    ASSERT_TRUE(AllFinite(out));
    const std::size_t skipped = static_cast<std::size_t>(s.skipBlocks) * kEffectBlockFrames;
    const StereoSignal switched = Slice(out, skipped, FrameCount(out) - skipped);
    // An own step of 0.04 with margin 1.25 allows 0.05.
    EXPECT_LE(LargestFrameStep(switched), ownStep * check.margin);
}

void ExpectNoReplayAfterSwitch(const RigFactory& makeRig)
{
    std::unique_ptr<EffectRig> rig = makeRig();
    rig->Render(WhiteNoise(48000, 0.8f, 3));
    rig->SelectAlgorithm(2);
    rig->WaitUntilSettled({}, 4);
    const StereoSignal out = rig->RenderSilence(600);
    EXPECT_EQ(Peak(out), 0.0f);
    // The noise went through this effect, so exact silence here also shows that it does not take
    // up its own old contents again.
    rig->SelectAlgorithm(1);
    rig->WaitUntilSettled({}, 4);
    EXPECT_EQ(Peak(rig->RenderSilence(600)), 0.0f);
}

namespace {

void RenderNoiseAndTail(const RigFactory& makeRig, const std::function<void(EffectRig&)>& configure,
                        FlushToZero flushToZero)
{
    std::unique_ptr<EffectRig> rig = makeRig();
    // Any read of memory not yet written then spreads NaN to the output, where the finite check
    // catches it.
    rig->FillDelayMemoryWithNan();
    configure(*rig);
    const StereoSignal noise = WhiteNoise(48000, 1.0f, 11);
    for (int second = 0; second < 10; ++second) {
        // The same second of noise goes ten times through one rig, so feedback can build up across
        // the passes.
        const StereoSignal out = rig->Render(noise);
        ASSERT_TRUE(AllFinite(out)) << "second " << second;
        ASSERT_FALSE(AnySubnormal(out)) << "second " << second;
    }
    if (flushToZero == FlushToZero::ForTheTail) {
        // Lives until the return below, so it covers the tail while the noise above ran in the
        // caller's mode.
        AudioThreadFloatingPointMode mode;
        const StereoSignal tail = rig->RenderSilence(48000 / 64);
        EXPECT_TRUE(AllFinite(tail));
        EXPECT_FALSE(AnySubnormal(tail));
        return;
    }
    const StereoSignal tail = rig->RenderSilence(48000 / 64);
    EXPECT_TRUE(AllFinite(tail));
    EXPECT_FALSE(AnySubnormal(tail));
}

} // namespace

void ExpectNoiseStaysFinite(const RigFactory& makeRig, const std::function<void(EffectRig&)>& configure,
                            FlushToZero flushToZero)
{
    if (flushToZero == FlushToZero::Throughout) {
        // Has to outlive the call, so that the rig's creation, the noise and the tail all run in
        // this mode.
        AudioThreadFloatingPointMode mode;
        RenderNoiseAndTail(makeRig, configure, flushToZero);
        return;
    }
    RenderNoiseAndTail(makeRig, configure, flushToZero);
}

void ExpectRenderingAllocatesNothing(EffectRig& rig)
{
    const StereoSignal input = WhiteNoise(64 * 200, 0.5f, 5);
    std::vector<float> output(input.size());
    // An uncounted first pass lets one-time allocations happen before the scope opens; the buffers
    // are made ahead of it for the same reason.
    rig.RenderInto(input.data(), output.data(), FrameCount(input));
    AllocationCountingScope scope;
    rig.RenderInto(input.data(), output.data(), FrameCount(input));
    EXPECT_EQ(scope.GetCount(), 0u);
}

void ExpectOldMemoryNeverHeard(const RigFactory& makeRig, float dryGain, std::size_t firstTap)
{
    auto rig = makeRig();
    rig->FillDelayMemoryWithNan();
    // Silence until the fade-in is complete, then a signal.
    rig->WaitUntilSettled({}, 40);
    // The extra 4096 frames run past the first tap, so the finite check also covers output that
    // contains delayed signal.
    const std::size_t frames = firstTap + 4096;
    const StereoSignal input = WhiteNoise(frames, 0.5f, 3);
    const StereoSignal output = rig->Render(input);
    ASSERT_TRUE(AllFinite(output));
    // Stops one frame short of the tap: a firstTap of 100 compares frames 0 to 98. Adding to i
    // instead of subtracting from firstTap keeps 0 from wrapping around.
    for (std::size_t i = 0; i + 1 < firstTap; ++i) {
        ASSERT_NEAR(output[2 * i], dryGain * input[2 * i], 1e-6f) << "frame " << i;
        ASSERT_NEAR(output[2 * i + 1], dryGain * input[2 * i + 1], 1e-6f) << "frame " << i;
    }
}

StereoSignal RenderImpulse(EffectRig& rig, std::size_t frames, std::size_t position, float level, Channels channels)
{
    rig.WaitUntilSettled({}, 40);
    return rig.Render(Impulse(frames, position, level, channels));
}

std::vector<float> MeasureImpulseResponse(EffectRig& rig, int channel, std::size_t frames)
{
    rig.WaitUntilSettled({}, 800);
    // With the impulse at frame 0, element n of the result is the response n frames later.
    const StereoSignal out = rig.Render(Impulse(frames, 0, 1.0f));
    return ExtractChannel(out, channel);
}

} // namespace Quorvane::Testing
