/*
 * Turns a voice vector's level, pan, mute and solo into per-lane gains, and mixes four-lane audio
 * with such gains into interleaved stereo bus slots. On the sub-rate pass StartLanes and
 * ProcessSubRate both go through ComputeGains, which yields a gated gain and a position, and then
 * WriteTargets, which spreads them over four input-to-output targets. StartLanes has to run first
 * for a lane, because it stores the unison side and random position that every later block reads.
 * The mix functions read only PanOutputDspState, so its gains and steps must be set from the
 * targets before each block is mixed.
 */
#include "SubRate/Components/PanOutput/PanOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/VoiceOutputBuses.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/PanOutput/PanLaw.h"

namespace Quorvane {

namespace {

// Gives the parameter setup the non-const pointer it is called with. The descriptor stays the
// shared one: boolModulatable serves both Random Pan and Mute, so a write through this pointer
// would show in both.
template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

// A lane without a voice, or whose voice has no initial state, gets the neutral factor 1, so
// ComputeGains can run over all four lanes without first asking which are occupied.
float TrackGainOf(const SoundingVoiceVector& vector, int lane)
{
    const Voice* voice = vector.GetVoice(lane);
    const VoiceInitialState* state = voice != nullptr ? voice->GetInitialState() : nullptr;
    if (state == nullptr)
        return 1.0f;
    // The performance vector envelope's volume the track selects, when one
    // applies.
    return state->vectorEnvelopeVolume != nullptr ? state->trackGain * *state->vectorEnvelopeVolume : state->trackGain;
}

bool IsValidSlot(int busIndex, int threadIndex)
{
    return busIndex >= 0 && busIndex < VoiceOutputBuses::kSlotCount && threadIndex >= 0 &&
           threadIndex < VoiceOutputBuses::kThreadCount;
}

// Compares by value, so a step of -0.0 counts as zero and needs no ramp, while a NaN does not.
bool IsZero(Float4 value)
{
    float lanes[4];
    value.Store(lanes);
    return lanes[0] == 0.0f && lanes[1] == 0.0f && lanes[2] == 0.0f && lanes[3] == 0.0f;
}

// Looks at the bits as integers because an all-ones word read as a float is a NaN, which never
// compares equal, not even to itself.
bool IsAllOnes(Float4 mask)
{
    std::int32_t lanes[4];
    Int4::BitsOf(mask).Store(lanes);
    return lanes[0] == -1 && lanes[1] == -1 && lanes[2] == -1 && lanes[3] == -1;
}

// The mix works on two frames at a time, each lane's input laid out
// (frame f, frame f, frame f + 1, frame f + 1) against the lane's gains laid
// out (to left, to right, to left, to right) at those frames, so the sum of
// the four lane products is the two output frames as the bus holds them.

// Lane `kLane` of frames a and b, laid out (a, a, b, b).
template <int kLane>
Float4 LaneOfPair(Float4 a, Float4 b)
{
#if QUORVANE_FLOAT4_SSE2
    // The shuffle takes its low two elements from a and its high two from b, so kLane 2 gives (a2,
    // a2, b2, b2).
    return Float4(_mm_shuffle_ps(a.GetNative(), b.GetNative(), _MM_SHUFFLE(kLane, kLane, kLane, kLane)));
#else
    // Indices 0 to 3 address a and 4 to 7 address b, so kLane 2 becomes (2, 2, 6, 6).
    const Int4Native order = {kLane, kLane, kLane + 4, kLane + 4};
    return Float4(__builtin_shuffle(a.GetNative(), b.GetNative(), order));
#endif
}

// The steps a ramp has taken at frame pair j, laid out (2j + 1, 2j + 1,
// 2j + 2, 2j + 2): gain at frame i = start + (i + 1) step, in closed form, so
// no frame waits on the one before.
struct PairSteps {
    float value[AudioBlock::kFrames / 2][4];
    constexpr PairSteps() : value{}
    {
        // Pair 0 holds (1, 1, 2, 2) and, at 64 frames, pair 31 holds (63, 63, 64, 64). The last
        // frame is therefore played at start + 64 steps, the very gain Mix leaves in the state for
        // the next block.
        for (int pair = 0; pair < AudioBlock::kFrames / 2; ++pair) {
            value[pair][0] = value[pair][1] = static_cast<float>(2 * pair + 1);
            value[pair][2] = value[pair][3] = static_cast<float>(2 * pair + 2);
        }
    }
};
constexpr PairSteps kPairSteps;

// Per lane, the gains from the left and the right input and their steps in
// the pair layout.
struct PairGains {
    // Mix fills the step arrays only when something ramps and the right-input arrays only for
    // stereo. LaneTerm must be instantiated with flags that match what was filled.
    Float4 fromLeft[4];
    Float4 fromLeftStep[4];
    Float4 fromRight[4];
    Float4 fromRightStep[4];
};

// Turns two per-output vectors into one vector per lane: if lane 2 has 0.6 to the left and 0.8 to
// the right, out[2] is (0.6, 0.8, 0.6, 0.8).
void LayOut(Float4 toLeft, Float4 toRight, Float4 out[4])
{
    float left[4];
    float right[4];
    toLeft.Store(left);
    toRight.Store(right);
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = Float4(left[lane], right[lane], left[lane], right[lane]);
}

// One lane's contribution to a frame pair.
template <int kLane, bool kStereo, bool kRamps>
Float4 LaneTerm(const PairGains& gains, Float4 steps, Float4 left0, Float4 left1, Float4 right0, Float4 right1)
{
    Float4 fromLeft = gains.fromLeft[kLane];
    if constexpr (kRamps)
        fromLeft = fromLeft + steps * gains.fromLeftStep[kLane];
    // For samples xa and xb of this lane the product is (xa gL, xa gR, xb gL, xb gR), already in
    // the bus order of two stereo frames.
    Float4 term = LaneOfPair<kLane>(left0, left1) * fromLeft;
    if constexpr (kStereo) {
        Float4 fromRight = gains.fromRight[kLane];
        if constexpr (kRamps)
            fromRight = fromRight + steps * gains.fromRightStep[kLane];
        term = term + LaneOfPair<kLane>(right0, right1) * fromRight;
    }
    return term;
}

// The 64 frames summed over the lanes, (lane 0 + lane 1) + (lane 2 + lane 3),
// into `destination`: stored (`kAdd` false) or added. `kMasked` false: every
// lane is in the mask.
template <bool kStereo, bool kRamps, bool kMasked, bool kAdd>
void MixFrames(float* destination, const Float4* left, const Float4* right, const PairGains& gains, Float4 laneMask)
{
    for (int pair = 0; pair < AudioBlock::kFrames / 2; ++pair) {
        const int frame = 2 * pair;
        const Float4 steps = Float4::Load(kPairSteps.value[pair]);
        Float4 left0 = left[frame];
        Float4 left1 = left[frame + 1];
        // In a mono mix these are passed on without being loaded; LaneTerm does not read them
        // unless kStereo is set.
        Float4 right0;
        Float4 right1;
        if constexpr (kStereo) {
            right0 = right[frame];
            right1 = right[frame + 1];
        }
        // Clearing the input bits turns the samples of lanes outside the mask into +0, so whatever
        // their buffers hold, even a NaN, adds nothing as long as their gains are finite.
        if constexpr (kMasked) {
            left0 = And(laneMask, left0);
            left1 = And(laneMask, left1);
            if constexpr (kStereo) {
                right0 = And(laneMask, right0);
                right1 = And(laneMask, right1);
            }
        }
        // The brackets fix the order of the additions. Float addition is not associative, so
        // regrouping the terms can change the low bits of the output.
        const Float4 mixed = (LaneTerm<0, kStereo, kRamps>(gains, steps, left0, left1, right0, right1) +
                              LaneTerm<1, kStereo, kRamps>(gains, steps, left0, left1, right0, right1)) +
                             (LaneTerm<2, kStereo, kRamps>(gains, steps, left0, left1, right0, right1) +
                              LaneTerm<3, kStereo, kRamps>(gains, steps, left0, left1, right0, right1));
        // A frame takes two floats on the bus and a pair takes four: pair 3 starts at frame 6 and
        // covers floats 12 to 15.
        float* out = destination + 2 * frame;
        if constexpr (kAdd)
            (Float4::Load(out) + mixed).Store(out);
        else
            mixed.Store(out);
    }
}

// Turns a run-time flag into a type that the body can use as a template argument. Both branches
// are instantiated, so four nested calls give 16 versions of MixFrames, and the choice is made
// once per block instead of in the frame loop.
template <class Body>
void WithFlag(bool flag, Body&& body)
{
    if (flag)
        body(std::true_type{});
    else
        body(std::false_type{});
}

// The block into `slot` (see MixMono and MixStereo); a mono mix reads only
// `left` and the gains from the left input. The gains end the block where 64
// steps take them.
void Mix(VoiceOutputBuses::Slot& slot, bool stereo, const Float4* left, const Float4* right,
         PanOutputDspState& state, Float4 laneMask)
{
    using State = PanOutputDspState;
    PairGains gains;
    LayOut(state.gain[State::kLeftToLeft], state.gain[State::kLeftToRight], gains.fromLeft);
    // The steps from the right input are left out of this test because a mono mix never applies
    // them.
    bool ramps = !IsZero(state.step[State::kLeftToLeft]) || !IsZero(state.step[State::kLeftToRight]);
    if (ramps)
        LayOut(state.step[State::kLeftToLeft], state.step[State::kLeftToRight], gains.fromLeftStep);
    if (stereo) {
        LayOut(state.gain[State::kRightToLeft], state.gain[State::kRightToRight], gains.fromRight);
        const bool rightRamps =
            !IsZero(state.step[State::kRightToLeft]) || !IsZero(state.step[State::kRightToRight]);
        if (rightRamps || ramps) {
            // One ramp flag covers both inputs. If only the right input ramps, MixFrames still
            // reads the left steps, so they have to be laid out here even though they are all
            // zero.
            if (!ramps)
                LayOut(state.step[State::kLeftToLeft], state.step[State::kLeftToRight], gains.fromLeftStep);
            LayOut(state.step[State::kRightToLeft], state.step[State::kRightToRight], gains.fromRightStep);
            ramps = true;
        }
    }
    const bool masked = !IsAllOnes(laneMask);
    // The first mix into a slot in a block overwrites the old content, which is why the samples
    // need no clearing beforehand. The flag has to be read before it is set below.
    const bool add = slot.written;
    const auto mixWith = [&](auto stereoFlag) {
        WithFlag(ramps, [&](auto rampsFlag) {
            WithFlag(masked, [&](auto maskedFlag) {
                WithFlag(add, [&](auto addFlag) {
                    MixFrames<decltype(stereoFlag)::value, decltype(rampsFlag)::value,
                              decltype(maskedFlag)::value, decltype(addFlag)::value>(slot.frames, left, right,
                                                                                     gains, laneMask);
                });
            });
        });
    };
    WithFlag(stereo, mixWith);
    slot.written = true;

    // All four gains move on, also those a mono mix did not use and those of lanes outside the
    // mask. A gain of 0.5 with step 0.001 ends at 0.564. The step itself stays, so another call
    // without new steps would continue the ramp.
    const Float4 blockSteps(static_cast<float>(AudioBlock::kFrames));
    for (int i = 0; i < 4; ++i)
        state.gain[i] = state.gain[i] + blockSteps * state.step[i];
}

// Reads the old values back first so that lanes outside the mask are rewritten unchanged.
void StoreMasked(float* destination, Float4 value, Float4 mask)
{
    Select(mask, value, Float4::Load(destination)).Store(destination);
}

} // namespace

PanOutput::PanOutput(const char* name, bool withRandomPan)
    : TypedStorableObjectBase(name), mWithRandomPan(withRandomPan)
{
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    AddParameter(&mLevel, "Level", Writable(GetModulatorEnvelopeDescriptors().panOutputLevel), Int(0));
    if (withRandomPan)
        AddParameter(&mRandomPan, "Random Pan", Writable(shared.boolModulatable), Int(0));
    else
        mRandomPan.Initialize("Pan random (unused)", Writable(shared.boolModulatable), Int(0), 1);
    AddParameter(&mPan, "Pan", Writable(shared.pan), Int(0));
    AddParameter(&mMute, "Mute", Writable(shared.boolModulatable), Int(0));
    AddParameter(&mSolo, "Solo", Writable(shared.boolNonModulatable), Int(0));
}

PanOutput::~PanOutput() = default;

float PanOutput::LinearGainOfTenths(int tenthsDb)
{
    // Without this cut the lowest level would still sound: -850 tenths converts to about 0.000056,
    // not 0. Above it, -60 tenths is -6 dB and gives about 0.501.
    if (tenthsDb <= MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity)
        return 0.0f;
    return std::exp(static_cast<float>(tenthsDb) * 0.1f * (2.3025851f / 20.0f));
}

std::uint8_t PanOutput::GetOutputBus(const VoiceTrackView* track)
{
    return track != nullptr ? track->outputBus : std::uint8_t{0};
}

// Evaluates all four lanes whatever the caller needs, and leaves it to the caller to pick lanes.
// Although subRate is const, the kept level conversion inside it is mutable and gets updated here,
// so two threads must not run this on the same block.
PanOutput::LaneGains PanOutput::ComputeGains(const SoundingVoiceVector& vector, const PanOutputSubRateParams& subRate,
                                             bool soloActive)
{
    const ModulationSourceData* data = &vector;
    std::int32_t level[4];
    std::int32_t mute[4];
    // Stays zero when the output has no random pan, which makes every lane take its own pan value
    // below.
    std::int32_t random[4] = {};
    float pan[4];
    mLevel.GetRoundedModulatedValue(data).Store(level);
    mMute.GetRoundedModulatedValue(data).Store(mute);
    if (mWithRandomPan)
        mRandomPan.GetRoundedModulatedValue(data).Store(random);
    mPan.GetClampedModulatedValue(data).Store(pan);
    const VoiceTrackView* track = vector.GetTrackView();
    const float spread = track != nullptr ? track->unison.panSpread : 0.0f;
    const bool soloed = mSolo.IsOn();

    float gated[4];
    float position[4];
    // Lanes at the same level share one conversion to a linear gain; the
    // first lane's level keeps its conversion from block to block.
    int gainLevel = level[0];
    // The valid flag is needed because the initial kept level, 0 tenths, is a real level: without
    // the flag a first block at 0 dB would match it and take the initial gain of 0.
    if (!subRate.keptLevelValid || subRate.keptLevelTenths != gainLevel) {
        subRate.keptLevelGain = LinearGainOfTenths(gainLevel);
        subRate.keptLevelTenths = gainLevel;
        subRate.keptLevelValid = true;
    }
    float gain = subRate.keptLevelGain;
    const Int4 levels = Int4::Load(level);
    if (CompareEqual(levels, Int4(gainLevel)).SignBits() == 0xFu) {
        // Every lane at the first lane's level (the parameter without
        // modulations): the lane steps below, four lanes at once.
        float trackGains[4];
        for (int lane = 0; lane < 4; ++lane)
            trackGains[lane] = TrackGainOf(vector, lane);
        // While a solo is active Mute is not consulted at all: a soloed output plays even with
        // Mute on, and one that is not soloed is silent in every lane. Otherwise the mask marks
        // the lanes whose mute value is not 0.
        const Float4 muted = soloActive ? (soloed ? Float4() : LaneMaskFromBits(0xFu))
                                        : AndNot(CompareEqual(Int4::Load(mute), Int4(0)), Int4(-1)).AsFloat4();
        const Float4 gated4 = Select(muted, Float4(0.0f), Float4(gain) * Float4::Load(trackGains));
        const Float4 own = Select(AndNot(CompareEqual(Int4::Load(random), Int4(0)), Int4(-1)).AsFloat4(),
                                  Float4::Load(subRate.randomPosition), Float4::Load(pan));
        const Float4 side = Float4::Load(subRate.unisonSide) * Float4(spread) + own;
        // std::clamp's order of tests, NaN passing through.
        const Float4 lowest(-1.0f);
        const Float4 highest(1.0f);
        const Float4 clamped =
            Select(CompareLess(side, lowest), lowest, Select(CompareLess(highest, side), highest, side));
        return LaneGains{gated4, clamped};
    }
    // Gives the same results as the branch above when levels differ between lanes. Level and gain
    // change together, so a lane converts only if it differs from the last converted one: for -60,
    // -60, -120, -60 lanes 2 and 3 convert. These conversions are not kept, only that of lane 0,
    // and a muted lane skips its own.
    for (int lane = 0; lane < 4; ++lane) {
        const bool muted = soloActive ? !soloed : mute[lane] != 0;
        if (!muted && level[lane] != gainLevel) {
            gainLevel = level[lane];
            gain = LinearGainOfTenths(gainLevel);
        }
        gated[lane] = muted ? 0.0f : gain * TrackGainOf(vector, lane);
        const float own = random[lane] != 0 ? subRate.randomPosition[lane] : pan[lane];
        // Unison spread shifts the lane from its own position and the sum is limited: side 1,
        // spread 0.5 and own position 0.7 give 1.2, which becomes 1.
        position[lane] = std::clamp(subRate.unisonSide[lane] * spread + own, -1.0f, 1.0f);
    }
    return LaneGains{Float4::Load(gated), Float4::Load(position)};
}

void PanOutput::WriteTargets(Float4 gatedGain, Float4 position, Float4 stereoMask, Float4 laneMask,
                             PanOutputAudioRateParams& audioRate)
{
    const Float4 zero(0.0f);
    // Limits the position again because this function is public and static, so a caller need not
    // have come through ComputeGains.
    const Float4 p = Min(Max(position, Float4(-1.0f)), Float4(1.0f));
    const PanLaw::Gains mono = PanLaw::Of(p);
    // Stereo: the far channel crosses by the law of its half.
    const Float4 notPositive = AndNot(CompareGreater(p, zero), LaneMaskFromBits(0xFu));
    // Maps either half of the pan range onto 0 .. 1. At p = -0.25 q is 0.75: the left input stays
    // wholly on the left at g, while the right input sends QuarterSine(0.25) g to the left and
    // QuarterSine(0.75) g to the right. For p above 0 the roles of the inputs swap.
    const Float4 q = Select(notPositive, p + Float4(1.0f), p);
    const Float4 cosQ = PanLaw::QuarterSine(Float4(1.0f) - q) * gatedGain;
    const Float4 sinQ = PanLaw::QuarterSine(q) * gatedGain;
    const Float4 stereoLL = Select(notPositive, gatedGain, cosQ);
    const Float4 stereoLR = Select(notPositive, zero, sinQ);
    const Float4 stereoRL = Select(notPositive, cosQ, zero);
    const Float4 stereoRR = Select(notPositive, sinQ, gatedGain);

    StoreMasked(audioRate.leftToLeft, Select(stereoMask, stereoLL, mono.left * gatedGain), laneMask);
    StoreMasked(audioRate.leftToRight, Select(stereoMask, stereoLR, mono.right * gatedGain), laneMask);
    // A mono lane gets zero for the right input, so no target from an earlier stereo note stays
    // behind, and the lane can share a stereo mix without its right channel being heard.
    StoreMasked(audioRate.rightToLeft, Select(stereoMask, stereoRL, zero), laneMask);
    StoreMasked(audioRate.rightToRight, Select(stereoMask, stereoRR, zero), laneMask);
}

void PanOutput::StartLane(const Voice& voice, PanOutputSubRateParams& subRate, PanOutputAudioRateParams& audioRate,
                          bool stereo, bool soloActive)
{
    const Voice* one = &voice;
    // A voice that is not in a vector has no lane to start, so nothing is written.
    if (const SoundingVoiceVector* vector = voice.GetVector())
        StartLanes(*vector, &one, 1, subRate, audioRate, stereo ? 1u << (voice.GetVectorLane() & 3) : 0u,
                   soloActive);
}

void PanOutput::StartLanes(const SoundingVoiceVector& vector, const Voice* const* voices, int count,
                           PanOutputSubRateParams& subRate, PanOutputAudioRateParams& audioRate,
                           std::uint32_t stereoLanes, bool soloActive)
{
    std::uint32_t lanes = 0;
    for (int i = 0; i < count; ++i) {
        const Voice& voice = *voices[i];
        const int lane = voice.GetVectorLane();
        if (voice.GetVector() != &vector || lane < 0)
            continue;
        lanes |= 1u << (lane & 3);
        const VoiceInitialState* state = voice.GetInitialState();
        subRate.gatedGain[lane] = 0.0f;
        // ComputeGains reads these two arrays, so they have to be stored before it is called. A
        // voice without an initial state starts with no unison offset and a centred random
        // position.
        subRate.unisonSide[lane] = state != nullptr ? static_cast<float>(std::clamp(state->unisonSide, -1, 1)) : 0.0f;
        subRate.randomPosition[lane] = state != nullptr ? std::clamp(state->randomValue, -1.0f, 1.0f) : 0.0f;
    }
    if (lanes == 0)
        return;
    // Each lane's gains come from its own lane only: one computation serves
    // every starting lane.
    const LaneGains gains = ComputeGains(vector, subRate, soloActive);
    // Limiting the write to the starting lanes leaves the targets of lanes that are already
    // sounding untouched.
    WriteTargets(gains.gatedGain, gains.position, LaneMaskFromBits(stereoLanes & lanes), LaneMaskFromBits(lanes),
                 audioRate);
    // ProcessSubRate returns these values as the previous gains. Storing a sounding lane's new
    // gain here would make the next block report it as the previous one, hiding the change.
    for (int lane = 0; lane < 4; ++lane)
        if (((lanes >> lane) & 1u) != 0)
            subRate.gatedGain[lane] = gains.gatedGain.GetLane(lane);
}

Float4 PanOutput::ProcessSubRate(const SoundingVoiceVector& vector, PanOutputSubRateParams& subRate,
                                 PanOutputAudioRateParams& audioRate, bool soloActive, std::uint32_t stereoLanes)
{
    // Has to be loaded before the new gains are stored at the end, since both use the same array.
    const Float4 previous = Float4::Load(subRate.gatedGain);
    const LaneGains gains = ComputeGains(vector, subRate, soloActive);
    const Float4 stereo = LaneMaskFromBits(stereoLanes);
    // The gains kept with the inputs they came from serve while the inputs
    // are unchanged; written either way, as other writers (a lane start or
    // move) may have changed the targets since.
    float* targets[4] = {audioRate.leftToLeft, audioRate.leftToRight, audioRate.rightToLeft, audioRate.rightToRight};
    // Each XOR is zero only where the bits are identical. Comparing bits rather than floats
    // matters for the stereo masks, whose all-ones words are NaNs as floats and would never match,
    // so the kept gains would go unused.
    const Int4 difference = (Int4::BitsOf(gains.gatedGain) ^ Int4::LoadBytes(subRate.keptGatedGain)) |
                            (Int4::BitsOf(gains.position) ^ Int4::LoadBytes(subRate.keptPosition)) |
                            (Int4::BitsOf(stereo) ^ Int4::Load(subRate.keptStereo));
    if (CompareEqual(difference, Int4(0)).SignBits() == 0xFu) {
        for (int i = 0; i < 4; ++i)
            Float4::Load(subRate.keptGains[i]).Store(targets[i]);
    } else {
        // Every lane is written here, which is what makes it valid to copy the targets whole into
        // keptGains; with a partial mask the copy would include gains that do not belong to the
        // kept inputs.
        WriteTargets(gains.gatedGain, gains.position, stereo, LaneMaskFromBits(0xFu), audioRate);
        for (int i = 0; i < 4; ++i)
            Float4::Load(targets[i]).Store(subRate.keptGains[i]);
        gains.gatedGain.Store(subRate.keptGatedGain);
        gains.position.Store(subRate.keptPosition);
        Int4::BitsOf(stereo).Store(subRate.keptStereo);
    }
    gains.gatedGain.Store(subRate.gatedGain);
    return previous;
}

void PanOutput::MixMono(VoiceOutputBuses& buses, int busIndex, int threadIndex, const Float4* frames,
                        PanOutputDspState& state, Float4 laneMask)
{
    // Returning before Mix means that an index out of range drops the block, leaves the slot flag
    // alone and does not advance the gains.
    if (!IsValidSlot(busIndex, threadIndex))
        return;
    Mix(buses.Get(threadIndex, busIndex), false, frames, frames, state, laneMask);
}

void PanOutput::MixStereo(VoiceOutputBuses& buses, int busIndex, int threadIndex, const Float4* left,
                          const Float4* right, PanOutputDspState& state, Float4 laneMask)
{
    if (!IsValidSlot(busIndex, threadIndex))
        return;
    Mix(buses.Get(threadIndex, busIndex), true, left, right, state, laneMask);
}

void PanOutput::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    // Pan is switched off because ComputeGains takes the random position in its place when Random
    // Pan is on. An output built without random pan never changes Pan's state here.
    if (child == &mRandomPan && mWithRandomPan)
        mPan.SetEnabled(!mRandomPan.IsOn());
}

void PanOutput::RemoveModulations()
{
    ParameterBase* parameters[] = {&mLevel, &mRandomPan, &mPan, &mMute, &mSolo};
    for (ParameterBase* parameter : parameters) {
        // The count is taken once and the whole range removed in one call, so no index shifts
        // during removal.
        const int count = parameter->GetNumChildren();
        if (count > 0)
            parameter->RemoveChildObjects(0, count, true);
    }
}

void PanOutput::WriteToMessage(ZarnProtocolMessage::PanOutput& message)
{
    ZarnProtocolMessage::Pan& pan = *message.mutable_pan();
    // Without random pan the field is left unset, so the message carries no value for a parameter
    // this output does not offer.
    if (mWithRandomPan)
        mRandomPan.StoreValue(*pan.mutable_random());
    mPan.StoreValue(*pan.mutable_pan_signed_percent());
    mLevel.StoreValue(*message.mutable_level_db());
    mMute.StoreValue(*message.mutable_mute());
    mSolo.StoreValue(*message.mutable_solo());
}

void PanOutput::ReadFromMessage(const ZarnProtocolMessage::PanOutput& message)
{
    // Mirrors the condition in WriteToMessage: a random value stored by an output that has random
    // pan is ignored by one that does not.
    if (mWithRandomPan)
        mRandomPan.RecallValue(message.pan().random());
    mPan.RecallValue(message.pan().pan_signed_percent());
    mLevel.RecallValue(message.level_db());
    mMute.RecallValue(message.mute());
    mSolo.RecallValue(message.solo());
}

void PanOutput::Store(ZarnProtocolMessage::PanOutput& message) const
{
    // The override has to be const while WriteToMessage is not, hence the cast. Storing has this
    // single path, so a field added there is saved here too.
    const_cast<PanOutput*>(this)->WriteToMessage(message);
}

void PanOutput::Recall(const ZarnProtocolMessage::PanOutput& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
