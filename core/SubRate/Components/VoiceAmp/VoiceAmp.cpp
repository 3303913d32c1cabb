/*
 * Combines level, modulation, velocity, envelope and fade into per-lane gain targets on the
 * sub-rate pass, and multiplies the audio by two ramped gains on the synthesis side. StartLanes
 * seeds a lane at note-on and ProcessSubRate renews it once per block; both use ComputeLevel, so a
 * start level and the later targets follow one formula. The results travel in
 * VoiceAmpAudioRateParams, from which the voice DSP sets the gain steps; ProcessMono or
 * ProcessStereo then moves VoiceAmpDspState on by 64 frames. GetModulatedValue repeats the
 * modulated part of the level for the control side.
 */
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

#include <algorithm>
#include <cmath>

#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/ParameterModulation.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpVelocityCurve.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane {

namespace {

// The selectors' filtered source lists.
constexpr int kLfoSources = 2;
constexpr int kKeyTrackSources = 3;

// Drops const so that the shared catalogue's descriptors can be passed to AddParameter.
template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

Float4 Clamp(Float4 value, float low, float high)
{
    return Min(Max(value, Float4(low)), Float4(high));
}

// The number of steps a ramp has taken when frame i of a block plays, i + 1
// in every lane.
struct FrameSteps {
    // Filled at compile time: frame 0 loads 1 in every lane and frame 63 loads 64, so the audio
    // loop converts no integers.
    float value[64][4];
    constexpr FrameSteps() : value{}
    {
        for (int frame = 0; frame < 64; ++frame)
            for (int lane = 0; lane < 4; ++lane)
                value[frame][lane] = static_cast<float>(frame + 1);
    }
};
constexpr FrameSteps kFrameSteps;

// A zero of either sign counts. One non-zero lane makes the result false, because the loop variant
// is chosen for all four lanes together.
bool IsZero(Float4 value)
{
    float lanes[4];
    value.Store(lanes);
    return lanes[0] == 0.0f && lanes[1] == 0.0f && lanes[2] == 0.0f && lanes[3] == 0.0f;
}

// The frame rule A = max(A + stepA, 0), B = max(B + stepB, 0), sample x A x
// B, in closed form: frame i plays A = max(A0 + (i + 1) stepA, 0) and B
// likewise (a gain that reaches 0 stays there, as stepping keeps it), so no
// frame waits on the one before. A gain below 0 at the start counts as 0.
// While B holds (`kSecondGainRamps` false) it scales A's ramp once per block.
// The gains end the block where 64 steps take them. Returns each lane's peak
// |output| over the channels.
template <int kChannels, bool kSecondGainRamps>
Float4 ApplyGains(VoiceAmpDspState& state, Float4* first, Float4* second)
{
    const Float4 zero(0.0f);
    const Float4 startA = Max(state.gainA, zero);
    const Float4 startB = Max(state.gainB, zero);
    Float4 baseA = startA;
    Float4 stepA = state.stepA;
    // B is not negative here, so max(A, 0) x B equals max(A x B, 0) and B can be folded into the
    // ramp, saving a multiply per frame. With A = 0.5, stepA = 0.01 and B = 0.5 the base is 0.25
    // and the step 0.005, and frame 9 plays 0.25 + 10 x 0.005 = 0.3, the same as 0.6 x 0.5.
    if constexpr (!kSecondGainRamps) {
        baseA *= startB;
        stepA *= startB;
    }
    // Four running peaks, so that no frame waits on the one before.
    Float4 peaks[4] = {zero, zero, zero, zero};
    for (int frame = 0; frame < 64; frame += 4) {
        for (int i = 0; i < 4; ++i) {
            const Float4 steps = Float4::Load(kFrameSteps.value[frame + i]);
            // The clamp keeps a falling ramp from turning negative and inverting the signal: from
            // 0.1 with a step of -0.01, frame 9 reaches 0 and the later frames stay there.
            Float4 gain = Max(baseA + steps * stepA, zero);
            if constexpr (kSecondGainRamps)
                gain *= Max(startB + steps * state.stepB, zero);
            const Float4 out = first[frame + i] * gain;
            first[frame + i] = out;
            if constexpr (kChannels == 2) {
                const Float4 other = second[frame + i] * gain;
                second[frame + i] = other;
                peaks[i] = Max(peaks[i], Max(Abs(out), Abs(other)));
            } else {
                peaks[i] = Max(peaks[i], Abs(out));
            }
        }
    }
    const Float4 blockSteps(64.0f);
    // Taken from startA and the unscaled step, not from baseA, which may already contain B;
    // storing that would apply B a second time in the next block.
    state.gainA = Max(startA + blockSteps * state.stepA, zero);
    state.gainB = Max(startB + blockSteps * state.stepB, zero);
    return Max(Max(peaks[0], peaks[1]), Max(peaks[2], peaks[3]));
}

// The velocity curve's gain of every lane's velocity and intensity: read
// again only for a vector whose velocities or intensities differ (bit for
// bit) from those the block's kept gains were read for.
Float4 VelocityCurveGains(const SoundingVoiceVector& vector, const VoiceAmpSubRateParams& subRate)
{
    // XOR leaves zero bits only where an input is unchanged and OR merges both tests, so the curve
    // is skipped only if all four lanes match in both. Intensities 0.0 and -0.0 count as
    // different, which costs just one more reading.
    const Int4 velocities = Int4::Load(vector.GetVelocityLanes());
    const Int4 intensities = Int4::LoadBytes(subRate.velocityIntensity);
    const Int4 difference = (velocities ^ Int4::Load(subRate.curveVelocity)) |
                            (intensities ^ Int4::LoadBytes(subRate.curveIntensity));
    if (CompareEqual(difference, Int4(0)).SignBits() != 0xFu) {
        // One changed lane re-reads all four, and the gains and both keys are rewritten together;
        // a key stored without its gain would let a stale gain pass as current.
        VoiceAmpVelocityCurve::Gains(vector.GetVelocityLanes(), subRate.velocityIntensity, subRate.curveGain);
        velocities.Store(subRate.curveVelocity);
        intensities.StoreBytes(subRate.curveIntensity);
    }
    return Float4::Load(subRate.curveGain);
}

} // namespace

Float4 VoiceAmp::VoiceAmpLevelParameter::GetMultipliedLevel(const ModulationSourceData* voices) const
{
    Float4 level(static_cast<float>(GetIntValue()) * 0.01f);
    const ChildList* children = GetChildList();
    // Without voices there is no source data for the modulations to read, so the plain level is
    // returned.
    if (children == nullptr || voices == nullptr)
        return level;
    auto& self = const_cast<VoiceAmpLevelParameter&>(*this);
    for (Object* child : *children) {
        // The cast is unchecked: each child of "Level" has to be a ParameterModulation.
        const Float4 value = static_cast<ParameterModulation*>(child)->GetModulationValue(self, voices);
        // Clamping at each step makes the order of the children matter. A level of 0.8 with
        // modulations 1, 1, -0.5 goes 1.6, 2, 1, while with -0.5 first it goes 0.4, 0.8, 1.6.
        level = Clamp((Float4(1.0f) + value) * level, 0.0f, 2.0f);
    }
    return level;
}

VoiceAmp::VoiceAmp(const char* name, bool withVelocityIntensity, float defaultLevelPercent, ModulationContext* context)
    : TypedStorableObjectBase(name),
      mContext(context),
      mWithVelocityIntensity(withVelocityIntensity),
      mKeyTrackModulation("Level Key Track Modulation", &mLevel, context, kKeyTrackSources),
      mLfoModulation("Level LFO Modulation", &mLevel, context, kLfoSources)
{
    const PercentDescriptors& percent = GetPercentDescriptors();
    // Rounded first, then limited, so 100.4 gives 100 and -3 gives 0.
    const int level = std::clamp(static_cast<int>(std::lrint(defaultLevelPercent)), 0, 100);
    AddParameter(&mLevel, "Level", Writable(percent.percentUnsigned), Int(level));
    // Without the flag the member still exists but is not added as a parameter, which is why
    // StartLanes, ComputeLevel and the message methods test mWithVelocityIntensity.
    if (withVelocityIntensity)
        AddParameter(&mVelocityIntensity, "Velocity Intensity", Writable(percent.percentSigned), Int(0));
    // The built-ins were made before "Level" had its descriptor.
    mKeyTrackModulation.AttachIntensityDescriptor(mLevel);
    mLfoModulation.AttachIntensityDescriptor(mLevel);
    AddChildObject(&mKeyTrackModulation);
    AddChildObject(&mLfoModulation);
    // Without a context or a matrix only the alias rows are left out; both modulations are child
    // objects already.
    if (context != nullptr && context->GetModulationMatrix() != nullptr) {
        ModulationMatrix::AddObjectAliasRow(context->GetModulationMatrix(), &mKeyTrackModulation, context);
        ModulationMatrix::AddObjectAliasRow(context->GetModulationMatrix(), &mLfoModulation, context);
    }
}

ModulationContext* VoiceAmp::GetModulationContext()
{
    return mContext != nullptr ? mContext : TypedStorableObjectBase::GetModulationContext();
}

VoiceAmp::~VoiceAmp() = default;

float VoiceAmp::GetVoiceGain(const Voice& voice)
{
    const VoiceInitialState* state = voice.GetInitialState();
    return state != nullptr ? state->zoneGain : 1.0f;
}

// Reads voiceGain, velocityIntensity and, if asked, fadeFactor, so these must be up to date before
// the call. Although `subRate` is const, the kept velocity gains in it may be rewritten, so two
// threads must not run this on the same block.
VoiceAmp::Level VoiceAmp::ComputeLevel(const SoundingVoiceVector& vector, const VoiceAmpSubRateParams& subRate,
                                       bool applyFade, Float4 extraOffset)
{
    const ModulationSourceData& data = vector;
    const Float4 one(1.0f);
    Float4 c = mLevel.GetMultipliedLevel(&data) * Float4::Load(subRate.voiceGain);
    if (mWithVelocityIntensity) {
        c *= VelocityCurveGains(vector, subRate);
    }
    if (applyFade)
        c *= Float4::Load(subRate.fadeFactor);

    const Float4 d = mKeyTrackModulation.GetModulationValue(&mLevel, data);
    const ModulationValuePair lfo = mLfoModulation.GetModulationValuePair(&mLevel, data);
    const Float4 e1 = lfo.value;
    const Float4 e2 = lfo.second;
    Float4 g = one;
    Float4 gChange(0.0f);
    if (subRate.envelope != nullptr) {
        g = Float4::Load(subRate.envelope->value);
        gChange = Float4::Load(subRate.envelope->companion);
    }

    // Each product is clamped before the next factor, so a boost above 2 is lost even if a cut
    // follows: c = 1.5 with d = 1 and no extra offset gives 2, not 3, and a shaped value of 0.5
    // then gives 1.
    const Float4 keyed = Clamp((one + d) * Clamp((one + extraOffset) * c, 0.0f, 2.0f), 0.0f, 2.0f);
    const Float4 shaped = Clamp(g * (one + e1), 0.0f, 2.0f);
    Level result;
    result.level = Clamp(keyed * shaped, 0.0f, 2.0f);
    // This is how far g x (1 + e1) moves when g changes by gChange and e1 by e2: (g + gChange) x
    // (1 + e1 + e2) - g x (1 + e1), multiplied out. With g = 0.5, gChange = 0.25, e1 = 0 and e2 =
    // 0.5 it is 0.375 + 0.25 = 0.625, the same as 1.125 - 0.5. The keyed factor is not included;
    // ProcessSubRate only asks whether the change differs from 0.
    result.change = Clamp((one + e1 + e2) * gChange + e2 * g, -2.0f, 2.0f);
    return result;
}

void VoiceAmp::StartLane(const Voice& voice, VoiceAmpSubRateParams& subRate, VoiceAmpAudioRateParams& audioRate)
{
    const Voice* one = &voice;
    if (const SoundingVoiceVector* vector = voice.GetVector())
        StartLanes(*vector, &one, 1, subRate, audioRate);
}

void VoiceAmp::StartLanes(const SoundingVoiceVector& vector, const Voice* const* voices, int count,
                          VoiceAmpSubRateParams& subRate, VoiceAmpAudioRateParams& audioRate)
{
    // Each lane's values come from its own lane only, so one reading serves
    // every starting lane.
    const Float4 velocityIntensity =
        mWithVelocityIntensity ? mVelocityIntensity.GetClampedModulatedValue(&vector) : Float4(0.0f);
    std::uint32_t lanes = 0;
    for (int i = 0; i < count; ++i) {
        const Voice& voice = *voices[i];
        const int lane = voice.GetVectorLane();
        // Tested before any write, because a negative lane would index outside the arrays.
        if (voice.GetVector() != &vector || lane < 0)
            continue;
        lanes |= 1u << (lane & 3);
        const VoiceInitialState* state = voice.GetInitialState();
        const bool waveSequence = state != nullptr && state->waveSequencerState != nullptr;
        // For a wave sequence these three keep what the wave sequencer has put there; a reset
        // would overwrite it.
        if (!waveSequence) {
            subRate.secondGainSnapMask[lane] = 0;
            subRate.secondGainFactor1[lane] = 1.0f;
            subRate.secondGainFactor2[lane] = 1.0f;
        }
        // A step of 0 with floor and factor at 1 holds the fade at full level until other values
        // are set. fadeBlockOffset is not reset here.
        subRate.fadeStep[lane] = 0.0f;
        subRate.fadeFloor[lane] = 1.0f;
        subRate.fadeFactor[lane] = 1.0f;
        subRate.fadeEndBlock[lane] = 0;
        subRate.voiceGain[lane] = GetVoiceGain(voice);
        subRate.velocityIntensity[lane] = velocityIntensity.GetLane(lane);

        audioRate.levelTarget[lane] = 0.0f;
        audioRate.startLevel[lane] = 0.0f;
        audioRate.levelChangeMask[lane] = 0;
        audioRate.zeroMask[lane] = 0;
        audioRate.secondGainSnapMask[lane] = 0;
        audioRate.secondGainTarget[lane] = 0.0f;
    }
    if (lanes == 0)
        return;
    // Has to follow the loop, since it reads the voice gain, velocity intensity and fade factor
    // just written. It yields all four lanes, and the loop below copies only the starting ones, so
    // lanes already sounding keep their startLevel.
    const Level level = ComputeLevel(vector, subRate, true);
    for (int lane = 0; lane < 4; ++lane)
        if (((lanes >> lane) & 1u) != 0)
            audioRate.startLevel[lane] = std::clamp(level.level.GetLane(lane), 0.0f, 1.0f);
}

void VoiceAmp::ProcessSubRate(const SoundingVoiceVector& vector, VoiceAmpSubRateParams& subRate,
                              VoiceAmpAudioRateParams& audioRate, std::uint32_t currentBlock)
{
    // The fades, four lanes at once: std::max's test, and a factor of 0 of
    // either sign is one with no bit but the sign set.
    const Float4 before = Float4::Load(subRate.fadeFactor);
    // A fade needs both a step and a lower floor: with the floor still at 1, a step of 0.1 gives
    // 0.9 and is raised to 1 again.
    const Float4 stepped = before - Float4::Load(subRate.fadeStep);
    const Float4 floor = Float4::Load(subRate.fadeFloor);
    const Float4 after = Select(CompareLess(stepped, floor), floor, stepped);
    after.Store(subRate.fadeFactor);
    const Int4 magnitude(0x7FFFFFFF);
    // True only in the block where the factor goes from non-zero to 0, so a lane resting at 0
    // keeps its stamp. With factor 0.3, step 0.25 and floor 0 the first block leaves 0.05; the
    // second clamps -0.2 to 0 and, at block 100 with offset 4, stamps 104; the third stamps
    // nothing.
    const Int4 endsNow = AndNot(CompareEqual(Int4::BitsOf(before) & magnitude, Int4(0)),
                                CompareEqual(Int4::BitsOf(after) & magnitude, Int4(0)));
    if (endsNow.SignBits() != 0)
        Select(endsNow, Int4(static_cast<std::int32_t>(currentBlock)) + Int4::Load(subRate.fadeBlockOffset),
               Int4::Load(subRate.fadeEndBlock))
            .Store(subRate.fadeEndBlock);

    // Comes after the new fade factor is stored, so that the target already contains this block's
    // fade step.
    const Level level = ComputeLevel(vector, subRate, true);
    Clamp(level.level, 0.0f, 1.0f).Store(audioRate.levelTarget);
    const Float4 zero(0.0f);
    // Only whether the level moves is passed on, not how far; a change of 0 of either sign leaves
    // the mask clear.
    const Float4 changed = Or(CompareLess(level.change, zero), CompareGreater(level.change, zero));
    Int4::BitsOf(changed).Store(audioRate.levelChangeMask);

    const Float4 second = Float4::Load(subRate.secondGainFactor1) * Float4::Load(subRate.secondGainFactor2);
    Clamp(second, 0.0f, 1.0f).Store(audioRate.secondGainTarget);
    // Copied before it is cleared, so a requested snap reaches the audio-rate block and lasts for
    // one block.
    Int4::Load(subRate.secondGainSnapMask).Store(audioRate.secondGainSnapMask);
    Int4(0).Store(subRate.secondGainSnapMask);
}

Float4 VoiceAmp::ProcessMono(VoiceAmpDspState& state, Float4* frames)
{
    // The choice is made once per block, so the frame loop carries no test for whether B ramps.
    return IsZero(state.stepB) ? ApplyGains<1, false>(state, frames, nullptr)
                               : ApplyGains<1, true>(state, frames, nullptr);
}

Float4 VoiceAmp::ProcessStereo(VoiceAmpDspState& state, Float4* left, Float4* right)
{
    return IsZero(state.stepB) ? ApplyGains<2, false>(state, left, right) : ApplyGains<2, true>(state, left, right);
}

float VoiceAmp::GetModulatedValue(Object* parameter, SoundingVoiceVector* voices, int lane)
{
    if (parameter != &mLevel || voices == nullptr)
        return TypedStorableObjectBase::GetModulatedValue(parameter, voices, lane);
    const ModulationSourceData& data = *voices;
    const Float4 one(1.0f);
    // The steps of the level computation without the envelope: each factor
    // applied, then the product clamped.
    const Float4 level = mLevel.GetMultipliedLevel(&data);
    const Float4 keyed = Clamp((one + mKeyTrackModulation.GetModulationValue(&mLevel, data)) * level, 0.0f, 2.0f);
    const Float4 total = Clamp((one + mLfoModulation.GetModulationValue(&mLevel, data)) * keyed, 0.0f, 2.0f);
    // The total can reach 2, so up to 200 percent is handed to the descriptor. A level of 0.8 with
    // key track 0.5 and LFO -0.25 gives 1.2, then 0.9, hence 90.
    const int percent = static_cast<int>(std::lrint(total.GetLane(lane & 3) * 100.0f));
    return mLevel.GetParameterDescriptor()->ConvertValueToControlPosition(Int(percent));
}

void VoiceAmp::WriteToMessage(ZarnProtocolMessage::VoiceAmp& message)
{
    mLevel.StoreValue(*message.mutable_level_percent());
    if (mWithVelocityIntensity)
        mVelocityIntensity.StoreValue(*message.mutable_velocity_intensity_percent());
    mKeyTrackModulation.WriteToMessage(*message.mutable_level_key_track_modulation());
    mLfoModulation.WriteToMessage(*message.mutable_level_lfo_modulation());
}

void VoiceAmp::ReadFromMessage(const ZarnProtocolMessage::VoiceAmp& message)
{
    mLevel.RecallValue(message.level_percent());
    // An amplifier without the parameter ignores an intensity found in the message.
    if (mWithVelocityIntensity)
        mVelocityIntensity.RecallValue(message.velocity_intensity_percent());
    mKeyTrackModulation.ReadFromMessage(message.level_key_track_modulation());
    mLfoModulation.ReadFromMessage(message.level_lfo_modulation());
}

void VoiceAmp::Store(ZarnProtocolMessage::VoiceAmp& message) const
{
    // The override has to be const while WriteToMessage is not, hence the cast.
    const_cast<VoiceAmp*>(this)->WriteToMessage(message);
}

void VoiceAmp::Recall(const ZarnProtocolMessage::VoiceAmp& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
