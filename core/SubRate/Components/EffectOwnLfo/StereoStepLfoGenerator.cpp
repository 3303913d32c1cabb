/*
 * Renders one block of the stereo step LFO from two phase clocks and a pseudo-random number. Per
 * frame it advances all three, evaluates the waveform for both channels at once, captures a new
 * held value when the step clock wraps, and smooths towards it. The waveform number then selects
 * either the direct or the smoothed value as output. The state is copied to locals for the loop
 * and written back at the end, so consecutive blocks join without a break.
 */
#include "SubRate/Components/EffectOwnLfo/StereoStepLfoGenerator.h"

#include "Engine/Context/Float4.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"

namespace Quorvane {

namespace {

// The waveform numbers of the step LFO's list.
constexpr int kWaveformTriangle = 0;
constexpr int kWaveformSine = 1;
constexpr int kWaveformStepTriangle = 2;
constexpr int kWaveformRandom = 4;

// The smoothed value keeps 63/64 of its distance to the held value per
// sample.
constexpr double kSmoothingKeep = 0.984375;

} // namespace

void StereoStepLfoGenerator::Generate(State& state, const EffectLfoAudioContext& context,
                                      const EffectLfoRecord& record, float* output, bool invertShape)
{
    const LfoClockState main = GetCommonFxLfoSyncState(state.mainPhase, context, record.clock);
    const LfoClockState step = GetCommonFxLfoSyncState(state.stepPhase, context, record.stepClock);

    const int waveform = record.waveform;
    const bool triangleLaw = waveform == kWaveformTriangle || waveform == kWaveformStepTriangle;
    // A number above 4 also follows the main clock and, not being a triangle, gets the sine law.
    const bool followsMainClock =
        waveform == kWaveformTriangle || waveform == kWaveformSine || waveform > kWaveformRandom;
    const bool random = waveform == kWaveformRandom;
    const Float4 shape(invertShape ? -record.shape : record.shape);
    // Lanes 0 and 1 read the main clock, lanes 2 and 3 the random number,
    // each against the left and the right phase.
    const Int4 channelPhases(record.phaseLeft, record.phaseRight, record.phaseLeft, record.phaseRight);
    const Float4 phaseScale(LfoWaveformLaws::kPhaseScale);

    std::uint32_t mainPhase = main.phase;
    std::uint32_t stepPhase = step.phase;
    std::uint32_t randomState = state.random;
    double smoothedLeft = state.smoothedLeft;
    double smoothedRight = state.smoothedRight;
    float heldLeft = state.heldLeft;
    float heldRight = state.heldRight;

    for (int frame = 0; frame < kFramesPerBlock; ++frame) {
        // The phases advance before they are used, so the first frame lies one increment past the
        // saved phase. Unsigned addition lets them wrap at 2^32.
        mainPhase += static_cast<std::uint32_t>(main.increment);
        const std::int32_t previousStep = static_cast<std::int32_t>(stepPhase);
        stepPhase += static_cast<std::uint32_t>(step.increment);
        // The sum wraps modulo 2^32, and the constant moves the sequence off zero: 0 gives 256,
        // then 128 + 1024 + 256 = 1408. It advances every frame under every waveform.
        randomState = static_cast<std::uint32_t>(static_cast<std::int32_t>(randomState) >> 1) + 4u * randomState + 256u;

        const std::int32_t mainLane = static_cast<std::int32_t>(mainPhase);
        const std::int32_t randomLane = static_cast<std::int32_t>(randomState);
        // The integer subtraction wraps, so an offset position stays within one cycle. Random
        // lanes with equal left and right phases give both channels the same value.
        const Float4 p = (Int4(mainLane, mainLane, randomLane, randomLane) - channelPhases).ToFloat() * phaseScale;
        const Float4 triangle = LfoWaveformLaws::Triangle(p);
        // The shape bends the curve and keeps its ends: a value of 0.5 becomes 0.25 with shape 1
        // and 0.75 with shape -1, while 0 and 1 stay put.
        const Float4 y = LfoWaveformLaws::Shape(triangleLaw ? triangle : LfoWaveformLaws::Sine(p), shape);

        float lanes[4];
        y.Store(lanes);
        float values[4];
        triangle.Store(values);
        const float yLeft = lanes[0];
        const float yRight = lanes[1];

        // Read as signed, a rising phase drops once per cycle, when it passes 2^31. With an
        // increment of 2^30, the step from 2^30 to 2^31 reads as a fall to -2^31 and triggers the
        // capture.
        if (static_cast<std::int32_t>(stepPhase) < previousStep) {
            // Random takes the triangle lanes, which fold the signed number into 0 to 1 and have
            // no shape applied.
            heldLeft = random ? values[2] : yLeft;
            heldRight = random ? values[3] : yRight;
        }
        // From 0 towards a held 1 the value goes to 0.015625, then to about 0.031. This also runs
        // under the direct waveforms, so a switch to a step waveform picks up a current value.
        smoothedLeft = heldLeft + kSmoothingKeep * (smoothedLeft - heldLeft);
        smoothedRight = heldRight + kSmoothingKeep * (smoothedRight - heldRight);

        if (followsMainClock) {
            output[2 * frame] = yLeft;
            output[2 * frame + 1] = yRight;
        } else {
            output[2 * frame] = static_cast<float>(smoothedLeft);
            output[2 * frame + 1] = static_cast<float>(smoothedRight);
        }
    }

    state.mainPhase = mainPhase;
    state.stepPhase = stepPhase;
    state.random = randomState;
    state.heldLeft = heldLeft;
    state.heldRight = heldRight;
    state.smoothedLeft = smoothedLeft;
    state.smoothedRight = smoothedRight;
}

} // namespace Quorvane
