/*
 * Runs a four-lane low-frequency oscillator whose parameters live in the model and whose running
 * state lives in an LfoSubRateParams block. BeginLane starts a lane, either by copying another
 * lane or with a fresh delay, fade, phase and random draws. ProcessSubRate then handles triggers,
 * counts down delays, raises fades, moves the phases in AdvancePhases and turns them into a value
 * and its jump in ComputeOutput. A lane steps only once its trigger has fired and its delay has
 * reached 0.
 */
#include "SubRate/Components/Modulator/LFO/LFO.h"

#include <algorithm>
#include <cmath>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceCluster.h"
#include "Parameter/Catalogue/LfoDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Modulator/DynamicModulator.h"
#include "SubRate/Components/Modulator/DynamicVoiceModulator.h"
#include "SubRate/Components/Modulator/LFO/LfoRandomTimeFactors.h"
#include "SubRate/Components/Modulator/LFO/LfoTempoClock.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/ModulatorType.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Modulation/ModulatedValueReads.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "SubRate/Modulation/VoiceMacroModifier.h"

namespace Quorvane {

namespace {

using Descriptor = SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor;

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr double kPhaseUnit = 2147483648.0;  // 2^31: one cycle
constexpr std::int32_t kMaxIncrement = 0x7FFFFFFF;
constexpr int kMinimumFrequency = 1;         // mHz
constexpr int kMaximumFrequency = 32000;
constexpr int kLastWaveform = 18;
constexpr int kLongestNoteLength = 24;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

int StepIntervalOf(int stepInterval)
{
    return stepInterval < 1 ? 1 : stepInterval;
}

// Toward zero into 0 .. 2^31 - 1 (NaN: 0).
std::int32_t SaturatedIncrement(double increment)
{
    if (!(increment > 0.0))
        return 0;
    // Converting a double beyond the int32 range is undefined, so the ceiling is tested before the
    // cast. One step can thus move the phase by at most one unit less than a full cycle.
    if (increment >= static_cast<double>(kMaxIncrement))
        return kMaxIncrement;
    return static_cast<std::int32_t>(increment);
}

Float4 Clamp(Float4 x, float low, float high)
{
    return Min(Max(x, Float4(low)), Float4(high));
}

// The "Pitch LFO Frequency" modifier as the data sees it: the current value,
// or the previous block's for data that asks for it.
float ReadRateAdjustment(const ModulationSourceData& data)
{
    if (!data.IsPreviousBlock())
        return ReadVoiceMacroModifier(data, ProgramMacroModifiers::PITCH_LFO_FREQUENCY);
    const ProgramMacroModifiers* const* modifiers = data.GetProgramMacroModifiers();
    // Either pointer may be null; the 0 returned then means no change of rate in AdvancePhases.
    if (modifiers == nullptr || *modifiers == nullptr)
        return 0.0f;
    return (*modifiers)->GetPreviousValue(ProgramMacroModifiers::PITCH_LFO_FREQUENCY, data.GetPerChannelFlag() ? 1 : 0);
}

std::array<std::int32_t, 4> LanesOf(Int4 value)
{
    std::array<std::int32_t, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

} // namespace

// The delay and fade descriptors are declared ahead of the parameters that are given their
// addresses, so they are destroyed after those parameters. Their step rate is fixed here from the
// step interval.
LFO::LFO(ModulationContext* context, int stepInterval, bool voice)
    : TypedStorableObjectBase("LFO", context, stepInterval, voice),
      mVoice(voice),
      mDelayDescriptor("LFO Delay Time", true, 0.0f, 22.0f, 0.001f, 22.0f, 0.001f,
                       Descriptor::StepsPerSecond(StepIntervalOf(stepInterval))),
      mFadeDescriptor("LFO Fade Time", true, 0.0f, 9.9f, 0.001f, 9.9f, 0.001f,
                      Descriptor::StepsPerSecond(StepIntervalOf(stepInterval))),
      mMidiSync("MIDI Sync")
{
    auto& lfo = const_cast<LfoDescriptors&>(GetLfoDescriptors());
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    AddParameter(&mWaveform, "Waveform", &lfo.waveform, Int(0));
    AddParameter(&mFrequency, "Frequency", &lfo.frequency, Int(2000));
    AddParameter(&mShape, "Shape", &lfo.shape, Int(0));
    AddParameter(&mOffset, "Offset", &lfo.offset, Int(0));
    AddParameter(&mFade, "Fade", &mFadeDescriptor, Int(0));
    AddParameter(&mDelay, "Delay", &mDelayDescriptor, Int(0));
    AddParameter(&mStartPhaseRandom, "Start Phase Random", &shared.boolModulatable, Int(0));
    AddParameter(&mStartPhase, "Start Phase", const_cast<PhaseDegreesParameterDescriptorTemplate<1>*>(&lfo.phase),
                 Int(0));
    if (voice)
        AddParameter(&mSyncNotes, "Sync Notes", &shared.boolNonModulatable, Int(0));
    else
        mSyncNotes.Initialize("Sync Notes", &shared.boolNonModulatable, Int(0), 1);
    AddChildObject(&mMidiSync);
    UpdateAvailability();
}

LFO::~LFO() = default;

ModulatorBaseSubRateParams* LFO::CreateSubRateParams(void* memory)
{
    return ConstructSubRateParams<LfoSubRateParams>(memory);
}

// One waveform serves all four lanes, hence lane 0. A modulated value outside the range falls back
// to waveform 0 instead of the nearest end: 19 gives 0, not 18.
int LFO::ReadWaveform(const ModulationSourceData& data) const
{
    const int w = ModulatedValueReads::GetRoundedModulatedValue(mWaveform, data).GetLane(0);
    return w >= 0 && w <= kLastWaveform ? w : 0;
}

bool LFO::IsRunning(Voice& voice)
{
    return (mVoice && mSyncNotes.IsOn()) || voice.GetLinkedNote() >= 0;
}

// The separate load and store lose no count as long as changes go through this fifo alone. A count
// above 0 makes AdvancePhases read the rate adjustment.
void LFO::IncrementUsedAsBuiltInModulation()
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] { mUsedAsBuiltIn.store(mUsedAsBuiltIn.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); });
}

void LFO::DecrementUsedAsBuiltInModulation()
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        const int count = mUsedAsBuiltIn.load(std::memory_order_relaxed);
        if (count > 0)
            mUsedAsBuiltIn.store(count - 1, std::memory_order_relaxed);
    });
}

// With the fired flag at 0, ProcessSubRate leaves the lane out until a trigger or a lane start
// sets the flag again.
void LFO::ClearLaneState(LfoSubRateParams& params, int lane)
{
    const int l = lane & 3;
    params.trigger.fired[l] = 0u;
    params.trigger.previousValue[l] = 0.0f;
    params.trigger.previousGate[l] = 0u;
    params.fadeLevel[l] = 0.0f;
    params.fadeIncrement[l] = 0.0f;
}

void LFO::StartLane(const ModulationSourceData& data, LfoSubRateParams& params, int lane)
{
    BeginLane(data, params, lane, nullptr, 0,
              DynamicVoiceModulator::IsRestartingRebuiltBlock() ? LinkedLaneSearch::kNone : LinkedLaneSearch::kAnyList);
}

void LFO::ContinueLaneFrom(const ModulationSourceData& data, LfoSubRateParams& params, int lane,
                           LfoSubRateParams& other, int otherLane)
{
    BeginLane(data, params, lane, &other, otherLane, LinkedLaneSearch::kAnyList);
}

// Walks the voices of the cluster and takes the first match. On false the output arguments are
// left untouched, which BeginLane relies on: it tests the pointer and ignores the result.
bool LFO::FindLinkedLane(const ModulationSourceData& data, int lane, bool sameListOnly, LfoSubRateParams*& other,
                         int& otherLane) const
{
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    if (vector == nullptr)
        return false;
    const Voice* voice = vector->GetVoice(lane);
    if (voice == nullptr || voice->GetLinkedNote() < 0 || voice->GetCluster() == nullptr)
        return false;
    auto* slot = dynamic_cast<DynamicModulator*>(const_cast<LFO*>(this)->GetParent());
    if (slot == nullptr)
        return false;
    const int slotIndex = slot->GetSlotIndex();
    for (Voice* candidate = voice->GetCluster()->voices.GetFirst(); candidate != nullptr;
         candidate = VoiceList::GetNext(candidate)) {
        if (candidate == voice || !candidate->HasStarted() || candidate->GetNote() != voice->GetLinkedNote())
            continue;
        const SoundingVoiceVector* candidateVector = candidate->GetVector();
        if (candidateVector == nullptr || candidate->GetVectorLane() < 0)
            continue;
        // A vector of another list belongs to another synthesis thread.
        if (sameListOnly && (candidateVector->GetPatch() != vector->GetPatch() ||
                             candidateVector->GetListIndex() != vector->GetListIndex()))
            continue;
        VoiceModulatorRecord* record = GetVoiceModulatorRecord(*candidateVector, slotIndex);
        // The block's type is compared first because the static_cast below checks nothing and
        // would misread another model's block.
        if (record == nullptr || record->block == nullptr ||
            record->builtType != static_cast<int>(CommonModulatorType::LFO))
            continue;
        other = static_cast<LfoSubRateParams*>(record->block);
        otherLane = candidate->GetVectorLane();
        return true;
    }
    return false;
}

void LFO::BeginLane(const ModulationSourceData& data, LfoSubRateParams& params, int lane, LfoSubRateParams* other,
                    int otherLane, LinkedLaneSearch search)
{
    const int l = lane & 3;
    // ProcessSubRate steps only lanes that have this flag, so a start sets it before choosing
    // between copy and fresh state.
    ModulatorTrigger::SetLaneFlag(params.trigger.fired, l, true);
    mTrackChannel.store(data.GetTrackChannel(), std::memory_order_relaxed);
    const int w = ReadWaveform(data);

    if (other == nullptr && search != LinkedLaneSearch::kNone)
        FindLinkedLane(data, l, search == LinkedLaneSearch::kSameListOnly, other, otherLane);
    if (other != nullptr) {
        if (other != &params || otherLane != l)
            params.CopyLane(l, *other, otherLane);
        return;
    }

    params.tempoAccumulator[l] = 0.0;
    params.delay[l] = mDelayDescriptor.GetModulatedTime(mDelay, &data, l);
    const int fadeSteps = mFadeDescriptor.GetModulatedTime(mFade, &data, l);
    // A fade of 4 steps starts at level 0 and rises by 0.25 a step; a fade below one step starts
    // at 1, which also avoids dividing by 0.
    params.fadeLevel[l] = fadeSteps >= 1 ? 0.0f : 1.0f;
    params.fadeIncrement[l] = fadeSteps >= 1 ? 1.0f / static_cast<float>(fadeSteps) : 0.0f;

    // The seed belongs to the block, not to a lane, so lanes started one after the other take
    // successive draws.
    const auto advanceCommon = [&params] {
        params.commonRandom = ModulatorBaseSubRateParams::NextSeed(params.commonRandom);
        return params.commonRandom;
    };
    if (w >= 13 && w <= 15) {
        params.phase[l] = 0;
    } else if (w == 16) {
        params.randomTo[l] = ModulatorBaseSubRateParams::SeedToValue(advanceCommon());
        params.phase[l] = 0;
    } else if (w == 17) {
        params.randomTo[l] = static_cast<float>(static_cast<std::int32_t>(advanceCommon())) / 4294967296.0f;
        params.phase[l] = 0;
    } else if (w == 18) {
        params.randomTo[l] = ModulatorBaseSubRateParams::SeedToValue(advanceCommon()) > 0.0f ? -1.0f : 1.0f;
        params.phase[l] = 0;
    } else {
        params.randomTo[l] = 0.0f;
        if (ModulatedValueReads::GetRoundedModulatedValue(mStartPhaseRandom, data).GetLane(l) != 0) {
            params.phase[l] = advanceCommon() & LfoSubRateParams::kPhaseMask;
        } else {
            const float v = Clamp(ModulatedValueReads::GetClampedModulatedValue(mStartPhase, data), -1.0f, 1.0f).GetLane(l);
            // Negative starts are moved up by a whole cycle: v = -0.5 gives -536870912, stored as
            // 1610612736, three quarters of a cycle. Both -1 and 1 give 1073741824, half a cycle.
            const auto start = static_cast<std::int64_t>(v * 1073741824.0f);  // toward zero
            params.phase[l] = static_cast<std::uint32_t>(start < 0 ? start + 2147483648LL : start);
        }
    }
    params.randomFrom[l] = 0.0f;
    params.wrap[l] = kAllOnes;
    // Drawn for each fresh start, whatever the waveform, because the waveform is read anew in each
    // step and may become one that uses the factor.
    params.timeFactor[l] = LfoRandomTimeFactorOf(advanceCommon());

    // The mask limits the result to this lane, and only its output words are written, so a start
    // leaves the other lanes' outputs alone.
    const Int4 only = Int4::BitsOf(LaneMaskOfLane(l));
    Float4 value;
    Float4 companion;
    ComputeOutput(data, params, only, w, value, companion);
    params.outputs[0].value[l] = value.GetLane(l);
    params.outputs[0].companion[l] = companion.GetLane(l);
}

void LFO::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& block, Float4 laneMask)
{
    auto& params = static_cast<LfoSubRateParams&>(block);
    const int w = ReadWaveform(data);
    // Saved before the triggers are checked, because a restart in BeginLane overwrites the phase.
    for (int l = 0; l < 4; ++l)
        params.previousPhase[l] = params.phase[l];

    // Trigger restarts, lane by lane; they run on this vector's thread, so
    // a linked voice is copied from only within the same list.
    const Float4 fired = GetTrigger().CheckTriggerLanes(data, params.trigger, laneMask);
    const std::uint32_t restarted = LaneMaskBits(fired);
    if (restarted != 0u) {
        for (int l = 0; l < 4; ++l) {
            if ((restarted >> l) & 1u)
                BeginLane(data, params, l, nullptr, 0, LinkedLaneSearch::kSameListOnly);
        }
        // A lane restarted in this step is taken out, so its new delay, fade and phase do not move
        // until a later step.
        laneMask = AndNot(fired, laneMask);
    }

    Int4 processed = Int4::BitsOf(laneMask) & Int4::Load(params.trigger.fired);
    if (LaneMaskBits(processed.AsFloat4()) == 0u)
        return;

    // Delay: lanes still counting down produce 0.
    Int4 delay = Int4::Load(params.delay);
    // The comparison gives -1 in lanes above 0, so the sum counts down by one and stops at 0. A
    // delay of 3 goes 2, 1, 0, and the lane already runs in the step that reaches 0.
    delay = delay + (CompareGreater(delay, Int4(0)) & processed);
    delay.Store(params.delay);
    processed = processed & CompareEqual(delay, Int4(0));

    // Fade.
    const Float4 running = processed.AsFloat4();
    const Float4 level = Float4::Load(params.fadeLevel);
    // The level rises before the output is computed, so the first running step of a 4-step fade is
    // at 0.25. Waiting lanes keep their level, so the fade begins after the delay.
    Select(running, Min(level + Float4::Load(params.fadeIncrement), Float4(1.0f)), level).Store(params.fadeLevel);

    AdvancePhases(data, params, processed, w);
    Float4 value;
    Float4 companion;
    ComputeOutput(data, params, processed, w, value, companion);
    params.SetValue(0, value);
    params.SetCompanion(0, companion);
}

// Picks a tempo-synced or free-running increment for each lane and adds it to the phase. Lanes
// outside `processed` get 0, so their phase stays and their wrap flag is cleared.
void LFO::AdvancePhases(const ModulationSourceData& data, LfoSubRateParams& params, Int4 processed, int waveform)
{
    const int n = StepIntervalOf(GetStepInterval());
    const float d = mUsedAsBuiltIn.load(std::memory_order_relaxed) > 0 ? ReadRateAdjustment(data) : 0.0f;

    // Free-running frequency in mHz.
    const auto& frequencyDescriptor = GetLfoDescriptors().frequency;
    double f0 = static_cast<double>(mFrequency.GetIntValue());
    if (d != 0.0f) {
        // The adjustment moves along the logarithm of the frequency: 1 reaches the descriptor's
        // maximum, -1 its minimum, 0.5 the geometric mean of f0 and the maximum. The floor of 1
        // keeps the logarithm defined.
        const double lnF0 = std::log(std::max(f0, 1.0));
        const double lnF = d > 0.0f ? lnF0 + d * (frequencyDescriptor.GetLogMaximum() - lnF0)
                                    : lnF0 + d * (lnF0 - frequencyDescriptor.GetLogMinimum());
        f0 = std::exp(lnF);
    }
    f0 = std::clamp(f0, static_cast<double>(kMinimumFrequency), static_cast<double>(kMaximumFrequency));
    const double magnitude = static_cast<double>(mFrequency.GetModulationMagnitude());
    const double span = static_cast<double>(frequencyDescriptor.GetModulationRangeMaximum() -
                                            frequencyDescriptor.GetModulationRangeMinimum());
    // Phase units per mHz for one step of n * 64/48000 s. At 2000 mHz and n = 1 the increment is
    // about 5726623, so a cycle takes 375 steps.
    const double toIncrement = 0.001 * n * (64.0 / 48000.0) * kPhaseUnit;

    // Tempo-synced cycle length. The note lengths and the clock are read
    // only while some lane is synced: an unsynced lane's phase does not use
    // its accumulator, which keeps the remainder (less than one phase unit)
    // it carried when the last lane left sync.
    const auto synced = LanesOf(ModulatedValueReads::GetRoundedModulatedValue(mMidiSync.GetTempoSync(), data));
    const auto lanes = LanesOf(processed);
    const bool anySynced = synced[0] != 0 || synced[1] != 0 || synced[2] != 0 || synced[3] != 0;
    std::array<std::int32_t, 4> noteLengths = {};
    std::array<std::int32_t, 4> multipliers = {};
    double advance = 0.0;
    if (anySynced) {
        noteLengths = LanesOf(ModulatedValueReads::GetRoundedModulatedValue(mMidiSync.GetNoteLength(), data));
        multipliers = LanesOf(ModulatedValueReads::GetRoundedModulatedValue(mMidiSync.GetNoteLengthMultiplier(), data));
        advance = ReadLfoTempoClockAdvance(data) * n;
    }
    const bool timeFactor = LfoWaveformUsesTimeFactor(waveform);

    // The frequency's modulation, read only when a processed lane runs free.
    bool anyFree = false;
    for (int l = 0; l < 4; ++l)
        anyFree = anyFree || (synced[static_cast<std::size_t>(l)] == 0 && lanes[static_cast<std::size_t>(l)] != 0);
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (anyFree)
        ModulatedValueReads::GetModulationSum(mFrequency, data).Store(sums);
    const bool modulated = sums[0] != 0.0f || sums[1] != 0.0f || sums[2] != 0.0f || sums[3] != 0.0f;

    for (int l = 0; l < 4; ++l) {
        const auto li = static_cast<std::size_t>(l);
        std::int32_t chosen = 0;
        if (anySynced) {
            int noteLength = noteLengths[li];
            // The adjustment moves the note length index toward 0 when positive and toward 24 when
            // negative: 10 becomes 5 at 0.5 and 17 at -0.5.
            if (d > 0.0f)
                noteLength -= static_cast<int>(std::lround(noteLength * static_cast<double>(d)));
            else if (d < 0.0f)
                noteLength +=
                    static_cast<int>(std::lround((kLongestNoteLength - noteLength) * static_cast<double>(-d)));
            const double length =
                static_cast<double>(MidiSyncNoteLengthTicks(noteLength)) * static_cast<double>(multipliers[li]);
            double& accumulator = params.tempoAccumulator[l];
            // The accumulator takes in the clock's advance and gives up the part that went into
            // the increment. With a length of 4 and an advance of 1, the increment is 536870912
            // and nothing remains; otherwise the truncated rest carries over to the next step.
            accumulator += advance;
            const float cycles = static_cast<float>(accumulator / length);
            const std::int32_t tempoIncrement = SaturatedIncrement(static_cast<double>(cycles * 2147483648.0f));
            accumulator -= static_cast<double>(tempoIncrement) * length / kPhaseUnit;
            // Waiting lanes come through here too and have their increment dropped below, so no
            // tempo time piles up during a delay.
            chosen = tempoIncrement;
        }
        // The free-running increment, for the processed lanes that use it.
        if (synced[li] == 0 && lanes[li] != 0) {
            double f = f0;
            if (modulated) {
                // The modulation counts in thousandths of an octave: m = 1000 doubles the
                // frequency, m = -1000 halves it. The limits apply to m and again to the resulting
                // frequency.
                const double m = std::clamp(static_cast<double>(sums[l]) * magnitude, -span, span);
                f = std::clamp(f0 * std::exp2(m / 1000.0), static_cast<double>(kMinimumFrequency),
                               static_cast<double>(kMaximumFrequency));
            }
            chosen = SaturatedIncrement(f * toIncrement);
        }
        const std::uint64_t increment = lanes[li] != 0 ? static_cast<std::uint32_t>(chosen) : 0u;
        const std::uint64_t phase = params.phase[l];
        if (timeFactor) {
            // The factor is fixed-point with 13 fraction bits: 8192 keeps the increment, 4096
            // halves it. The product needs the 64-bit type.
            const std::uint64_t scaled = (increment * static_cast<std::uint32_t>(params.timeFactor[l])) >> 13;
            const std::uint64_t sum = phase + scaled;
            const bool wrapped = sum > LfoSubRateParams::kPhaseMask;
            params.wrap[l] = wrapped ? kAllOnes : 0u;
            // Here a new cycle starts at exactly 0 and the overshoot is dropped; the other branch
            // keeps it.
            params.phase[l] = wrapped ? 0u : static_cast<std::uint32_t>(sum);
        } else {
            const std::uint64_t sum = phase + increment;
            params.wrap[l] = sum > LfoSubRateParams::kPhaseMask ? kAllOnes : 0u;
            // The mask takes off one full cycle: 2147483000 + 1000 becomes 352.
            params.phase[l] = static_cast<std::uint32_t>(sum) & LfoSubRateParams::kPhaseMask;
        }
    }
}

void LFO::ComputeOutput(const ModulationSourceData& data, LfoSubRateParams& params, Int4 processed, int waveform,
                        Float4& value, Float4& companion)
{
    const LfoWaveformOutput raw = EvaluateLfoWaveform(waveform, params, processed);
    const Float4 c = raw.value;
    const Float4 s = raw.jump;
    // Halving keeps g within -0.5 .. 0.5, so the bend c + g * (1 - c * c) never falls as c rises
    // from -1 to 1, and both ends stay in place.
    const Float4 g =
        Clamp(Clamp(ModulatedValueReads::GetClampedModulatedValue(mShape, data), -1.0f, 1.0f) * Float4(0.5f), -0.5f, 0.5f);
    const Float4 o = Clamp(ModulatedValueReads::GetClampedModulatedValue(mOffset, data), -1.0f, 1.0f);
    const Float4 fade = Float4::Load(params.fadeLevel);
    const Float4 mask = processed.AsFloat4();
    // With g = 0.5 a waveform value of 0 becomes 0.5. The offset is added to the bent value
    // without a clamp, so offset 1 on value 1 gives 2 before the fade.
    value = And(mask, (o + c + g * (Float4(1.0f) - c * c)) * fade);
    // This is the bent value at c minus the bent value at c - s; the offset cancels out. With g =
    // 0.5, c = 0 and s = 1 the curve goes from -1 to 0.5, and the result is 1.5.
    companion = And(mask, (s - g * s * (Float4(2.0f) * c - s)) * fade);
}

void LFO::UpdateAvailability()
{
    // The parameter's own value decides here, not the modulated one that the steps read, so
    // modulating the waveform does not switch these parameters on and off.
    const bool random = IsRandomLfoWaveform(mWaveform.GetIntValue());
    mStartPhaseRandom.SetEnabled(!random);
    mStartPhase.SetEnabled(!random && !mStartPhaseRandom.IsOn());
}

void LFO::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
    if (child == &mWaveform || child == &mStartPhaseRandom)
        UpdateAvailability();
}

// The mutable accessors create the fields they return, so a field is present even when its
// parameter is at its default.
void LFO::WriteToMessage(ZarnProtocolMessage::LFO& message)
{
    mWaveform.StoreValue(*message.mutable_waveform());
    mFrequency.StoreValue(*message.mutable_frequency_hz());
    mShape.StoreValue(*message.mutable_shape());
    mOffset.StoreValue(*message.mutable_offset());
    mStartPhaseRandom.StoreValue(*message.mutable_start_phase_random());
    mStartPhase.StoreValue(*message.mutable_start_phase_degrees());
    mDelay.StoreValue(*message.mutable_delay_secs());
    mFade.StoreValue(*message.mutable_fade_secs());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
    mMidiSync.WriteToMessage(*message.mutable_midi_sync());
    if (mVoice)
        mSyncNotes.StoreValue(*message.mutable_sync_notes());
}

void LFO::ReadFromMessage(const ZarnProtocolMessage::LFO& message)
{
    mWaveform.RecallValue(message.waveform());
    mFrequency.RecallValue(message.frequency_hz());
    mShape.RecallValue(message.shape());
    mOffset.RecallValue(message.offset());
    mDelay.RecallValue(message.delay_secs());
    mFade.RecallValue(message.fade_secs());
    mStartPhaseRandom.RecallValue(message.start_phase_random());
    mStartPhase.RecallValue(message.start_phase_degrees());
    if (mVoice)
        mSyncNotes.RecallValue(message.sync_notes());
    GetTrigger().ReadFromMessage(message.trigger());
    mMidiSync.ReadFromMessage(message.midi_sync());
    // Runs last, when the waveform and the random start option it depends on have been recalled.
    UpdateAvailability();
}

void LFO::Store(ZarnProtocolMessage::LFO& message) const
{
    const_cast<LFO*>(this)->WriteToMessage(message);
}

void LFO::Recall(const ZarnProtocolMessage::LFO& message)
{
    ReadFromMessage(message);
}

void LFO::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_lfo());
}

void LFO::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    // Without an lfo field the accessor returns the default instance, so the parameters are then
    // recalled from empty fields.
    ReadFromMessage(message.lfo());
}

} // namespace Quorvane
