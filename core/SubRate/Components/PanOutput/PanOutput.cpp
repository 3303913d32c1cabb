#include "SubRate/Components/PanOutput/PanOutput.h"

#include <algorithm>
#include <cmath>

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

template <class Descriptor>
Descriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

float TrackGainOf(const SoundingVoiceVector& vector, int lane)
{
    const Voice* voice = vector.GetVoice(lane);
    const VoiceInitialState* state = voice != nullptr ? voice->GetInitialState() : nullptr;
    return state != nullptr ? state->trackGain : 1.0f;
}

// Two mixed frames (left, right, left, right) into `destination`: stored
// when the slot is fresh this block, added otherwise.
void PutFrames(float* destination, Float4 frames, bool add)
{
    (add ? Float4::Load(destination) + frames : frames).Store(destination);
}

bool IsValidSlot(int busIndex, int threadIndex)
{
    return busIndex >= 0 && busIndex < VoiceOutputBuses::kSlotCount && threadIndex >= 0 &&
           threadIndex < VoiceOutputBuses::kThreadCount;
}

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
    if (tenthsDb <= MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity)
        return 0.0f;
    return std::exp(static_cast<float>(tenthsDb) * 0.1f * (2.3025851f / 20.0f));
}

std::uint8_t PanOutput::GetOutputBus(const VoiceTrackView* track)
{
    return track != nullptr ? track->outputBus : std::uint8_t{0};
}

PanOutput::LaneGains PanOutput::ComputeGains(const SoundingVoiceVector& vector, const PanOutputSubRateParams& subRate,
                                             bool soloActive)
{
    const ModulationSourceData* data = &vector;
    std::int32_t level[4];
    std::int32_t mute[4];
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
    for (int lane = 0; lane < 4; ++lane) {
        const bool muted = soloActive ? !soloed : mute[lane] != 0;
        gated[lane] = muted ? 0.0f : LinearGainOfTenths(level[lane]) * TrackGainOf(vector, lane);
        const float own = random[lane] != 0 ? subRate.randomPosition[lane] : pan[lane];
        position[lane] = std::clamp(subRate.unisonSide[lane] * spread + own, -1.0f, 1.0f);
    }
    return LaneGains{Float4::Load(gated), Float4::Load(position)};
}

void PanOutput::WriteTargets(Float4 gatedGain, Float4 position, Float4 stereoMask, Float4 laneMask,
                             PanOutputAudioRateParams& audioRate)
{
    const Float4 zero(0.0f);
    const Float4 p = Min(Max(position, Float4(-1.0f)), Float4(1.0f));
    const PanLaw::Gains mono = PanLaw::Of(p);
    // Stereo: the far channel crosses by the law of its half.
    const Float4 notPositive = AndNot(CompareGreater(p, zero), LaneMaskFromBits(0xFu));
    const Float4 q = Select(notPositive, p + Float4(1.0f), p);
    const Float4 cosQ = PanLaw::QuarterSine(Float4(1.0f) - q) * gatedGain;
    const Float4 sinQ = PanLaw::QuarterSine(q) * gatedGain;
    const Float4 stereoLL = Select(notPositive, gatedGain, cosQ);
    const Float4 stereoLR = Select(notPositive, zero, sinQ);
    const Float4 stereoRL = Select(notPositive, cosQ, zero);
    const Float4 stereoRR = Select(notPositive, sinQ, gatedGain);

    StoreMasked(audioRate.leftToLeft, Select(stereoMask, stereoLL, mono.left * gatedGain), laneMask);
    StoreMasked(audioRate.leftToRight, Select(stereoMask, stereoLR, mono.right * gatedGain), laneMask);
    StoreMasked(audioRate.rightToLeft, Select(stereoMask, stereoRL, zero), laneMask);
    StoreMasked(audioRate.rightToRight, Select(stereoMask, stereoRR, zero), laneMask);
}

void PanOutput::StartLane(const Voice& voice, PanOutputSubRateParams& subRate, PanOutputAudioRateParams& audioRate,
                          bool stereo, bool soloActive)
{
    const SoundingVoiceVector* vector = voice.GetVector();
    const int lane = voice.GetVectorLane();
    if (vector == nullptr || lane < 0)
        return;
    const VoiceInitialState* state = voice.GetInitialState();
    subRate.gatedGain[lane] = 0.0f;
    subRate.unisonSide[lane] = state != nullptr ? static_cast<float>(std::clamp(state->unisonSide, -1, 1)) : 0.0f;
    subRate.randomPosition[lane] = state != nullptr ? std::clamp(state->randomValue, -1.0f, 1.0f) : 0.0f;

    const LaneGains gains = ComputeGains(*vector, subRate, soloActive);
    const Float4 laneMask = LaneMaskOfLane(lane);
    WriteTargets(gains.gatedGain, gains.position, stereo ? laneMask : Float4(0.0f), laneMask, audioRate);
    subRate.gatedGain[lane] = gains.gatedGain.GetLane(lane);
}

Float4 PanOutput::ProcessSubRate(const SoundingVoiceVector& vector, PanOutputSubRateParams& subRate,
                                 PanOutputAudioRateParams& audioRate, bool soloActive, std::uint32_t stereoLanes)
{
    const Float4 previous = Float4::Load(subRate.gatedGain);
    const LaneGains gains = ComputeGains(vector, subRate, soloActive);
    WriteTargets(gains.gatedGain, gains.position, LaneMaskFromBits(stereoLanes), LaneMaskFromBits(0xFu), audioRate);
    gains.gatedGain.Store(subRate.gatedGain);
    return previous;
}

void PanOutput::MixMono(VoiceOutputBuses& buses, int busIndex, int threadIndex, const Float4* frames,
                        PanOutputDspState& state, Float4 laneMask)
{
    if (!IsValidSlot(busIndex, threadIndex))
        return;
    VoiceOutputBuses::Slot& slot = buses.Get(threadIndex, busIndex);
    const bool add = slot.written;
    Float4& ll = state.gain[PanOutputDspState::kLeftToLeft];
    Float4& lr = state.gain[PanOutputDspState::kLeftToRight];
    // Two frames at a time: the four lane products of each output sample
    // are summed across lanes in one step, which leaves them interleaved.
    for (int frame = 0; frame < AudioBlock::kFrames; frame += 2) {
        for (int i = 0; i < 4; ++i)
            state.gain[i] += state.step[i];
        const Float4 x0 = And(laneMask, frames[frame]);
        const Float4 left0 = x0 * ll;
        const Float4 right0 = x0 * lr;
        for (int i = 0; i < 4; ++i)
            state.gain[i] += state.step[i];
        const Float4 x1 = And(laneMask, frames[frame + 1]);
        PutFrames(slot.frames + 2 * frame, HorizontalSums(left0, right0, x1 * ll, x1 * lr), add);
    }
    slot.written = true;
}

void PanOutput::MixStereo(VoiceOutputBuses& buses, int busIndex, int threadIndex, const Float4* left,
                          const Float4* right, PanOutputDspState& state, Float4 laneMask)
{
    if (!IsValidSlot(busIndex, threadIndex))
        return;
    VoiceOutputBuses::Slot& slot = buses.Get(threadIndex, busIndex);
    const bool add = slot.written;
    Float4& ll = state.gain[PanOutputDspState::kLeftToLeft];
    Float4& lr = state.gain[PanOutputDspState::kLeftToRight];
    Float4& rl = state.gain[PanOutputDspState::kRightToLeft];
    Float4& rr = state.gain[PanOutputDspState::kRightToRight];
    for (int frame = 0; frame < AudioBlock::kFrames; frame += 2) {
        for (int i = 0; i < 4; ++i)
            state.gain[i] += state.step[i];
        const Float4 l0 = And(laneMask, left[frame]);
        const Float4 r0 = And(laneMask, right[frame]);
        const Float4 left0 = l0 * ll + r0 * rl;
        const Float4 right0 = l0 * lr + r0 * rr;
        for (int i = 0; i < 4; ++i)
            state.gain[i] += state.step[i];
        const Float4 l1 = And(laneMask, left[frame + 1]);
        const Float4 r1 = And(laneMask, right[frame + 1]);
        PutFrames(slot.frames + 2 * frame, HorizontalSums(left0, right0, l1 * ll + r1 * rl, l1 * lr + r1 * rr), add);
    }
    slot.written = true;
}

void PanOutput::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mRandomPan && mWithRandomPan)
        mPan.SetEnabled(!mRandomPan.IsOn());
}

void PanOutput::RemoveModulations()
{
    ParameterBase* parameters[] = {&mLevel, &mRandomPan, &mPan, &mMute, &mSolo};
    for (ParameterBase* parameter : parameters) {
        const int count = parameter->GetNumChildren();
        if (count > 0)
            parameter->RemoveChildObjects(0, count, true);
    }
}

void PanOutput::WriteToMessage(ZarnProtocolMessage::PanOutput& message)
{
    ZarnProtocolMessage::Pan& pan = *message.mutable_pan();
    if (mWithRandomPan)
        mRandomPan.StoreValue(*pan.mutable_random());
    mPan.StoreValue(*pan.mutable_pan_signed_percent());
    mLevel.StoreValue(*message.mutable_level_db());
    mMute.StoreValue(*message.mutable_mute());
    mSolo.StoreValue(*message.mutable_solo());
}

void PanOutput::ReadFromMessage(const ZarnProtocolMessage::PanOutput& message)
{
    if (mWithRandomPan)
        mRandomPan.RecallValue(message.pan().random());
    mPan.RecallValue(message.pan().pan_signed_percent());
    mLevel.RecallValue(message.level_db());
    mMute.RecallValue(message.mute());
    mSolo.RecallValue(message.solo());
}

void PanOutput::Store(ZarnProtocolMessage::PanOutput& message) const
{
    const_cast<PanOutput*>(this)->WriteToMessage(message);
}

void PanOutput::Recall(const ZarnProtocolMessage::PanOutput& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
