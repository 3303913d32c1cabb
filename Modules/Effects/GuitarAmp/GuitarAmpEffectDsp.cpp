/*
 * Turns each stereo block into one mono amplifier signal, frame by frame, and crossfades it with
 * both input channels. Values that hold for a whole block (model, cabinet, reflection delays,
 * targets) are fetched before the frame loop, while filter memory lives in members and carries on
 * into the next block. Model data comes from GetGuitarAmpRecords, knob data from the slot fader's
 * parameters. Reset takes the starting volume and the ring from the fader, so its parameters must
 * already be filled in.
 */
#include "Modules/Effects/GuitarAmp/GuitarAmpEffectDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvane {

namespace {

// The pass-through sections of a switched-off equalizer.
const GuitarAmpSectionLanes kPassLanes = MakeGuitarAmpSectionLanes(nullptr, 0);

Float4 Load(const float (&lanes)[4])
{
    return Float4::Load(lanes);
}

} // namespace

// The four lanes are computed at once, so sections 1 to 3 can only take the outputs that y1 still
// holds from the previous frame, and these must be read before y1 is overwritten. An impulse
// entering at frame 0 reaches lane 3 at frame 3.
float GuitarAmpCascade::Step(float input, const GuitarAmpSectionLanes& lanes)
{
    float previous[4];
    y1.Store(previous);
    const Float4 x(input, previous[0], previous[1], previous[2]);
    const Float4 y = Load(lanes.b0) * x + Load(lanes.b1) * x1 + Load(lanes.b2) * x2 + Load(lanes.a1) * y1 +
                     Load(lanes.a2) * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    float out[4];
    y.Store(out);
    return out[3];
}

void GuitarAmpEffectDsp::Reset(EffectSlotFader& fader)
{
    // Starts at the target, so no volume ramp is heard after a reset. The factor 4 must match
    // targetVolume in Process.
    mVolume = 4.0 * static_cast<double>(GetParams(fader).volume);
    mRing = reinterpret_cast<float*>(fader.GetDelayMemory());
}

void GuitarAmpEffectDsp::Process(EffectSlotFader& fader, const float* input, float* output)
{
    const GuitarAmpAudioRateParams& params = GetParams(fader);
    const GuitarAmpRecords& records = GetGuitarAmpRecords();
    const GuitarAmpAmplifierRecord& amp = records.amplifiers[std::clamp<int>(params.ampType, 0, 15)];
    const GuitarAmpCabinetRecord& cabinet = records.cabinets[std::clamp<int>(params.cabinetType, 0, 9)];
    // The pass lanes still run through the cascade and keep its three-frame delay, so switching
    // the equalizer does not shift the signal in time.
    const GuitarAmpSectionLanes& bands = params.equalizerOn ? params.bands : kPassLanes;
    if (mRing == nullptr)
        mRing = reinterpret_cast<float*>(fader.GetDelayMemory());

    // Reflections: delays and gains scaled by air + 0.5 (none at air 0).
    const float scale = params.air == 0.0f ? 0.0f : params.air + 0.5f;
    int reflectionWhole[2];
    float reflectionFraction[2];
    float reflectionGain[2];
    for (int k = 0; k < 2; ++k) {
        // Air 0.5 gives scale 1 and the record's own delay; a delay of 75 at air 1 becomes 112.5,
        // split into 112 and 0.5. At the cap of 127 the fraction is 0, so the second ring read,
        // which would land on the newest word, gets no weight.
        const float delay = std::min(cabinet.reflectionDelay[k] * scale, 127.0f);
        reflectionWhole[k] = static_cast<int>(delay);
        reflectionFraction[k] = delay - static_cast<float>(reflectionWhole[k]);
        reflectionGain[k] = cabinet.reflectionGain[k] * scale;
    }

    const Float4 h0 = Float4::Load(records.oversampling);
    const Float4 h1 = Float4::Load(records.oversampling + 4);
    const Float4 h2 = Float4::Load(records.oversampling + 8);
    const Float4 h3 = Float4::Load(records.oversampling + 12);
    const Float4 drive(params.driveGain);
    const Float4 toneC(params.bassC, amp.trebleHighPass.c, 0.0f, 0.0f);
    const Float4 toneB(params.bassB, amp.trebleHighPass.b, 0.0f, 0.0f);
    const GuitarAmpSection in1{amp.input.b0[0], amp.input.b1[0], amp.input.b2[0], amp.input.a1[0],
                                   amp.input.a2[0]};
    const GuitarAmpSection in2{amp.input.b0[1], amp.input.b1[1], amp.input.b2[1], amp.input.a1[1],
                                   amp.input.a2[1]};
    const double targetVolume = 4.0 * static_cast<double>(params.volume);
    const double targetWet = params.wetGain;
    const double targetDry = params.dryGain;

    for (int frame = 0; frame < EffectSlotFader::kFrames; ++frame) {
        const float left = input[2 * frame];
        const float right = input[2 * frame + 1];
        const float x = (left + right) * 0.125f;

        // Input voicing and high-pass.
        const float y1 = in1.b0 * x + in1.b1 * mInX1 + in1.b2 * mInX2 + in1.a1 * mInY1 + in1.a2 * mInY2;
        const float y2 = in2.b0 * y1 + in2.b1 * mInY1 + in2.b2 * mInY2 + in2.a1 * mInZ1 + in2.a2 * mInZ2;
        // mInY1 and mInY2 are both the outputs of section 1 and the inputs of section 2, so they
        // may shift only after y2 is computed.
        mInX2 = mInX1;
        mInX1 = x;
        mInY2 = mInY1;
        mInY1 = y1;
        mInZ2 = mInZ1;
        mInZ1 = y2;
        const float scaledInput = amp.inputHighPass.c * y2;
        const float m = amp.inputHighPass.b * mInputHighPass + scaledInput - mInputScaled;
        mInputScaled = scaledInput;
        mInputHighPass = m;

        // Tone stack.
        const float u = amp.shaperFirst ? mShaperOutput : m;
        // With shaperFirst, u is the shaper output of the previous frame, because the clip runs
        // further down; that path is one frame longer.
        const Float4 scaledTone = toneC * Float4(u);
        mToneOutput = scaledTone - mToneScaled + toneB * mToneOutput;
        mToneScaled = scaledTone;
        float tone[4];
        mToneOutput.Store(tone);
        const float e = tone[0];
        const float hi = tone[1];
        mBassLowPass = e + amp.bassPole * (mBassLowPass - e);
        const float t = amp.lowMidWeight * (mBassLowPass + params.middle * e) + params.treble * hi;

        // Four-times oversampled clip: one lane per phase.
        const float s = amp.shaperFirst ? m : t;
        // Lane k is phase k of the 16-tap filter: it weights the four newest inputs by h[k], h[k +
        // 4], h[k + 8] and h[k + 12].
        const Float4 filtered = h0 * Float4(s) + h1 * Float4(mShaperInput[0]) + h2 * Float4(mShaperInput[1]) +
                                h3 * Float4(mShaperInput[2]);
        const Float4 clipped = Min(Max(drive * filtered, Float4(-1.0f)), Float4(1.0f));
        // The table is symmetric, h[12 + k] = h[3 - k], so pairing h3 with the newest vector gives
        // its latest sub-sample, lane 3, the tap h[0].
        float sums[4];
        (h3 * clipped + h2 * mClipped[0] + h1 * mClipped[1] + h0 * mClipped[2]).Store(sums);
        const float sigma = 0.25f * ((sums[0] + sums[1]) + (sums[2] + sums[3]));
        mClipped[2] = mClipped[1];
        mClipped[1] = mClipped[0];
        mClipped[0] = clipped;
        mShaperInput[2] = mShaperInput[1];
        mShaperInput[1] = mShaperInput[0];
        mShaperInput[0] = s;
        // The taps sum to about 3.504, so sigma stays within 0.877, below the curve's peak at 1. A
        // sigma of 0.5 becomes 0.75.
        const float shaped = (2.0f - std::fabs(sigma)) * sigma;
        mShaperOutput = shaped;

        // Output voicing, cut or presence, equalizer.
        const float w = mOutputSections.Step(amp.shaperFirst ? t : shaped, amp.output);
        const float z = amp.presence[0] * w + amp.presence[1] * mPresenceInput + amp.presence[2] * mPresenceOutput;
        mPresenceInput = w;
        mPresenceOutput = z;
        const float p = w + params.presence * (z - w);
        const float q = mBands.Step(p, bands);

        // Each frame closes 1/256 of the remaining gap, about 63 % of it after 256 frames.
        mVolume += (targetVolume - mVolume) / 256.0;
        const float a = static_cast<float>(mVolume) * q;

        // Cabinet: reflections in the ring, response, low cut, voicing.
        const float k = a * cabinet.gain;
        mRing[mReflectionCounter & kRingMask] = k;
        float reflected = k;
        for (int r = 0; r < 2; ++r) {
            const std::uint32_t whole = static_cast<std::uint32_t>(reflectionWhole[r]);
            // Skips a reflection until both of its ring words have been written by this processor;
            // a whole delay of 38 starts at count 39. After 128 writes the flag keeps reflections
            // on, even when the 32-bit counter returns to 0.
            if (mReflectionCounter >= whole + 1 || mReflectionWrapped) {
                const float ringA = mRing[(mReflectionCounter - whole) & kRingMask];
                const float ringB = mRing[(mReflectionCounter - whole - 1) & kRingMask];
                reflected += reflectionGain[r] * (ringA + reflectionFraction[r] * (ringB - ringA));
            }
        }
        if (mReflectionCounter + 1 > kRingMask)
            mReflectionWrapped = true;
        ++mReflectionCounter;
        float* newest = &mCabinetInput[kHistory + frame];
        *newest = reflected;
        float f = 0.0f;
        for (int tap = 0; tap < kGuitarAmpImpulseTaps; ++tap)
            f += cabinet.impulse[tap] * newest[-tap];
        const float scaledCut = cabinet.lowCut.c * f;
        mLowCutOutput = cabinet.lowCut.b * mLowCutOutput + scaledCut - mLowCutScaled;
        mLowCutScaled = scaledCut;
        const float cabinetOut = mCabinetSections.Step(mLowCutOutput, cabinet.sections);

        const float o = params.cabinetOn ? 2.0f * cabinetOut : a;
        smoothedWetGain += (targetWet - smoothedWetGain) / 256.0;
        smoothedDryGain += (targetDry - smoothedDryGain) / 256.0;
        const float wet = static_cast<float>(smoothedWetGain);
        output[2 * frame] = left + wet * (o - left);
        output[2 * frame + 1] = right + wet * (o - right);
    }
    // Keeps the 19 newest samples in front of the next block, so that newest[-19] is valid at
    // frame 0. The literal 64 has to equal kFrames.
    std::memmove(mCabinetInput, mCabinetInput + 64, sizeof(float) * kHistory);
}

} // namespace Quorvane
