/*
 * Moves the envelopes of four lanes forward together, with each lane's stage, phase and segment
 * kept in an EGSubRateParams block. StartLane chooses the first stage that takes time,
 * ProcessSubRate steps the lanes along their curves, and AdvanceStage takes a lane onward when its
 * segment completes, until FinishLane stamps it. Segments are opened by BeginSegment, which starts
 * from the lane's current output, so that output must be written first. Levels and times are read
 * again while a segment runs, which lets modulation bend it midway. The stage values are compared
 * by order, so their sequence matters.
 */
#include "SubRate/Components/Modulator/EG/EGBase.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "SubRate/Components/Modulator/EG/EGCurveTable.h"
#include "SubRate/Modulation/ModulatedValueReads.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "SubRate/Modulation/VoiceMacroModifier.h"

namespace Quorvane {

namespace {

constexpr std::uint32_t kAllOnes = EGSubRateParams::kAllOnes;
constexpr std::uint32_t kPhaseEnd = EGCurveTable::kPhaseEnd;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

float Clamp(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

// The lane mask of lane bits `bits`, built in registers.
Float4 MaskOfBits(std::uint32_t bits)
{
    // Bits 5, for example, leave (1, 0, 4, 0) after the AND, which equals the lane constants in
    // lanes 0 and 2 only, so those two become all ones.
    const Int4 lanes(1, 2, 4, 8);
    return CompareEqual(Int4(static_cast<std::int32_t>(bits)) & lanes, lanes).AsFloat4();
}

// The lanes (bits 0 .. 3) where a != b as floats compare: the bits differ
// and the two are not both zeros, or either is a NaN.
std::uint32_t LanesNotEqual(Float4 a, Float4 b)
{
    // With the sign bit cleared, a NaN is any pattern above that of infinity, and both zeros
    // become 0. Integer compares can then give the answer of a float compare.
    const Int4 magnitude(0x7FFFFFFF);
    const Int4 infinity(0x7F800000);
    const Int4 x = Int4::BitsOf(a);
    const Int4 y = Int4::BitsOf(b);
    const Int4 nan = CompareGreater(x & magnitude, infinity) | CompareGreater(y & magnitude, infinity);
    const Int4 zeros = CompareEqual((x | y) & magnitude, Int4(0));
    const Int4 equal = AndNot(nan, CompareEqual(x, y)) | zeros;
    return ~equal.SignBits() & 0xFu;
}

std::uint32_t IncrementFor(int length)
{
    // The division rounds down, so the phase may still be just short of the end after `length`
    // steps. That is why ProcessSubRate also counts steps. A length of 0 covers the whole curve in
    // one step.
    return length > 0 ? kPhaseEnd / static_cast<std::uint32_t>(length) : kPhaseEnd;
}

const char* const kTimeNames[4] = {"Attack Time", "Decay Time", "Slope Time", "Release Time"};
const char* const kCurveNames[4] = {"Attack Curve", "Decay Curve", "Slope Curve", "Release Curve"};
// The decay group's level is the break level. The slope group's level is both the slope's target
// and the level held in Sustain.
const char* const kLevelNames[4] = {"Attack Level", "Break Level", "Sustain Level", "Release Level"};

} // namespace

EGBase::EGBase(const char* name, ModulationContext* context, int stepInterval, bool bipolarLevels,
               bool atNoteOnOption)
    : ModulatorWithTriggerBase(name, context, stepInterval, atNoteOnOption),
      mBipolarLevels(bipolarLevels),
      mTimeDescriptor(stepInterval, 90.0f, 90.0f),
      mReleaseTimeDescriptor(stepInterval, 90.0f, 11.0f)
{
    // These descriptors are shared between envelopes, so nothing specific to this one may be
    // written into them. The two time descriptors are members because they depend on the step
    // interval.
    auto& shared = const_cast<ModulatorEnvelopeDescriptors&>(GetModulatorEnvelopeDescriptors());
    ParameterDescriptor* level = bipolarLevels ? static_cast<ParameterDescriptor*>(&shared.egLevelBipolar)
                                               : static_cast<ParameterDescriptor*>(&shared.egUnipolarExtendedLevel);
    ParameterDescriptor* curve = &shared.egCurve;
    const int initialTimes[4] = {0, StepsOf(1.0), StepsOf(1.0), StepsOf(0.05)};
    const int initialLevels[4] = {100, 100, 100, 0};
    mStartLevel.Initialize("Start Level", level, Int(0), 1);
    // The parameters are initialised here but not added as children. That is left to the derived
    // class, as in AdsrEG, which exposes only some of them.
    for (int group = 0; group < 4; ++group) {
        Group& g = mGroups[group];
        EGTimeParameterDescriptor* time = group == kReleaseGroup ? &mReleaseTimeDescriptor : &mTimeDescriptor;
        g.time.Initialize(kTimeNames[group], time, Int(initialTimes[group]), 1);
        g.curve.Initialize(kCurveNames[group], curve, Int(0), 1);
        g.level.Initialize(kLevelNames[group], level, Int(initialLevels[group]), 1);
    }
}

EGBase::~EGBase() = default;

ModulatorBaseSubRateParams* EGBase::CreateSubRateParams(void* memory)
{
    return EGSubRateParams::Create(memory);
}

void EGBase::SetDirect(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// The four levels are not touched, so a derived class that needs them reset must do so itself.
void EGBase::SetDefaultValues()
{
    SetDirect(GetTime(kAttackGroup), 0);
    SetDirect(GetTime(kDecayGroup), StepsOf(1.0));
    SetDirect(GetTime(kSlopeGroup), StepsOf(1.0));
    SetDirect(GetTime(kReleaseGroup), StepsOf(0.05));
    SetDirect(GetCurve(kAttackGroup), 0);
    SetDirect(GetCurve(kDecayGroup), 6);
    SetDirect(GetCurve(kSlopeGroup), 6);
    SetDirect(GetCurve(kReleaseGroup), 6);
    SetDirect(mStartLevel, 0);
}

// ----- Counters -----

void EGBase::IncrementUsedAsBuiltInModulation()
{
    // Load and store are two separate operations, so the count stays right only because both this
    // change and the decrement go through the same transaction queue.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] { mUsedAsBuiltIn.store(GetUsedAsBuiltInCount() + 1, std::memory_order_relaxed); });
}

void EGBase::DecrementUsedAsBuiltInModulation()
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        const std::uint32_t count = GetUsedAsBuiltInCount();
        // At 0 the count stays put, since the unsigned value would otherwise wrap to its maximum.
        if (count > 0)
            mUsedAsBuiltIn.store(count - 1, std::memory_order_relaxed);
    });
}

// ----- Reads -----

int EGBase::GroupOfStage(int stage)
{
    switch (stage) {
    case kAttack:
        return kAttackGroup;
    case kDecay:
        return kDecayGroup;
    case kSlope:
    // Sustain has no group of its own and shares the slope's. Stages that are not listed, Idle and
    // Finished among them, fall to the release group.
    case kSustain:
        return kSlopeGroup;
    default:
        return kReleaseGroup;
    }
}

std::uint32_t EGBase::GetBlockCount() const
{
    return GetContext().GetBlockCount();
}

bool EGBase::HasMacroModifiers(const ModulationSourceData& data)
{
    const ProgramMacroModifiers* const* modifiers = data.GetProgramMacroModifiers();
    return modifiers != nullptr && *modifiers != nullptr;
}

bool EGBase::IsAtNoteOnEffective()
{
    ModulatorTrigger& trigger = GetTrigger();
    // A trigger without the option counts as switched on. EnterSustain and ReleaseLane both depend
    // on this answer, and must agree on it for a lane to be released once.
    return !trigger.HasAtNoteOnOption() || trigger.GetAtNoteOn().IsOn();
}

int EGBase::GetLaneCurve(const ModulationSourceData& data, int group, int lane)
{
    const int curve = ModulatedValueReads::GetRoundedModulatedValue(GetCurve(group), data).GetLane(lane & 3);
    // Modulation can carry the curve number outside the table, and the result is used as an index.
    return std::min(std::max(curve, 0), EGCurveTable::kCurveCount - 1);
}

void EGBase::GetStageTimes(int stage, const ModulationSourceData& data, EGSubRateParams& params, std::uint32_t lanes,
                           std::int32_t* times)
{
    const int group = GroupOfStage(stage);
    EGTimeParameter& time = GetTime(group);
    const EGTimeParameterDescriptor& descriptor = GetTimeDescriptor(group);
    // Attack, decay and slope are the segment stages. Only a release uses the lane's own
    // releaseTimeOffset and AdjustReleaseTime.
    const bool segmentStage = stage >= kAttack && stage <= kSlope;
    // The macro offset is the same for every lane; Release adds it to the
    // lane's own offset.
    const bool macros = HasMacroModifiers(data) && UsesMacroModifiers();
    float macroOffset = 0.0f;
    bool fade = false;
    if (macros) {
        if (stage == kAttack) {
            macroOffset = ReadVoiceMacroModifier(data, ProgramMacroModifiers::ATTACK);
            fade = FadesAttackModulation();
        } else if (segmentStage) {
            macroOffset = ReadVoiceMacroModifier(data, ProgramMacroModifiers::DECAY);
        } else {
            macroOffset = ReadVoiceMacroModifier(data, ProgramMacroModifiers::RELEASE);
        }
    }
    float offsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool offset = false;
    for (int l = 0; l < 4; ++l) {
        if (((lanes >> l) & 1u) == 0)
            continue;
        float o = segmentStage ? 0.0f : params.releaseTimeOffset[l];
        // In a release the two offsets add up within -1 to 1: a macro offset of 0.5 and a lane
        // offset of 0.7 give 1.0, not 1.2.
        if (macros)
            o = segmentStage ? macroOffset : Clamp(macroOffset + o, -1.0f, 1.0f);
        offsets[l] = o;
        offset = offset || o != 0.0f;
    }
    const Float4 sum = ModulatedValueReads::GetModulationSum(time, data);
    std::int32_t steps[4];
    // Clearing the lowest set bit leaves something only when at least two lanes are asked for:
    // 0101 gives 0100, while 0100 gives 0.
    if (!offset && (lanes & (lanes - 1u)) != 0) {
        // Several lanes, none of which scales its time (an offset of 0 of
        // either sign leaves it, and the attack fade weakens nothing at 0):
        // one four-lane read of the modulated times. One lane (a start or a
        // release) takes the one-lane read, which costs less.
        descriptor.GetModulatedTimesOfSums(time, sum).Store(steps);
    } else {
        float sums[4];
        sum.Store(sums);
        for (int l = 0; l < 4; ++l) {
            if (((lanes >> l) & 1u) != 0)
                steps[l] = descriptor.GetScaledModulatedTime(time, fade, sums[l], offsets[l]);
        }
    }
    for (int l = 0; l < 4; ++l) {
        // Lanes that were not asked for keep what `times` held, so ProcessSubRate can fill one
        // array with several calls, one per stage.
        if (((lanes >> l) & 1u) != 0)
            times[l] = segmentStage ? steps[l] : AdjustReleaseTime(data, params, steps[l], l);
    }
}

Float4 EGBase::GetStageLevels(int stage, const ModulationSourceData& data)
{
    IntParameter& level = GetLevel(GroupOfStage(stage));
    if (HasMacroModifiers(data) && UsesMacroModifiers()) {
        if (stage == kAttack)
            return GetAttackLevels(data);
        if (stage == kSlope || stage == kSustain) {
            const float o = ReadVoiceMacroModifier(data, ProgramMacroModifiers::SUSTAIN);
            const float v = level.GetNormalisedValue();
            const float low = level.GetNormalisedLow();
            const float high = level.GetNormalisedHigh();
            // The macro moves the level by a share of the room left on that side. With a level of
            // 0.5 in a range of 0 to 1, an offset of 0.5 gives 0.75 and one of -0.5 gives 0.25.
            // Modulation is added afterwards, and the sum is clamped to the range.
            const float base = o > 0.0f ? v + o * (high - v) : v + o * (v - low);
            // The operand order keeps the scalar clamp's results, signed zeros included.
            return Min(Float4(high), Max(Float4(low), Float4(base) + ModulatedValueReads::GetModulationSum(level, data)));
        }
    }
    return ModulatedValueReads::GetClampedModulatedValue(level, data);
}

float EGBase::GetStartLevel(const ModulationSourceData& data, int lane)
{
    return ModulatedValueReads::GetClampedModulatedValue(mStartLevel, data).GetLane(lane & 3);
}

Float4 EGBase::GetAttackLevels(const ModulationSourceData& data)
{
    return ModulatedValueReads::GetClampedModulatedValue(GetLevel(kAttackGroup), data);
}

// ----- Lane operations -----

void EGBase::BeginSegment(EGSubRateParams& params, int stageTime, int length, int curve, int lane,
                          float targetLevel)
{
    // `stageTime` is the full time of the stage and `length` the steps this segment gets. They
    // differ when a level change restarts a running segment: after 10 of 40 steps the stage time
    // is 40 and the length 30. The stage time is kept so that later time changes can be detected
    // against it.
    const int l = lane & 3;
    params.segmentLength[l] = length;
    params.stepsDone[l] = 0;
    params.phaseIncrement[l] = IncrementFor(length);
    params.phase[l] = 0;
    params.zeroTime[l] = stageTime == 0 ? kAllOnes : 0u;
    params.stageTime[l] = stageTime;
    params.curve[l] = curve;
    params.targetLevel[l] = targetLevel;
    // The segment starts from the present output, whatever stage produced it, so the output has no
    // jump at the change. Callers that want another starting point must write the output
    // beforehand.
    params.startLevel[l] = params.outputs[0].value[l];
    params.levelChange[l] = targetLevel - params.startLevel[l];
}

void EGBase::EnterStage(const ModulationSourceData& data, EGSubRateParams& params, int group, int lane)
{
    // The stage is taken from the block, so the caller must have set it already. `group` only
    // selects the curve.
    const int stage = params.stage[lane & 3];
    const float level = GetStageLevel(stage, data, lane);
    const int steps = GetStageTime(stage, data, params, lane);
    BeginSegment(params, steps, steps, GetLaneCurve(data, group, lane), lane, level);
}

void EGBase::BeginRelease(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    // A lane that is already releasing or finished ignores a further release, which would
    // otherwise restart its segment.
    if (params.stage[lane & 3] > kSustain)
        return;
    // A lane released before it started still runs its Release segment
    // from where it stands, so that it finishes and its voice can end.
    if (params.stage[lane & 3] == kIdle)
        params.SetRunning(lane, true);
    params.stage[lane & 3] = kRelease;
    EnterStage(data, params, kReleaseGroup, lane);
}

void EGBase::FinishLane(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    params.stage[lane & 3] = kFinished;
    // The stamp lies one step interval ahead, and the lane counts as finished only once the block
    // count has passed it. Finishing in block 100 with an interval of 1 stamps 101, so the lane is
    // reported from block 102 on.
    params.finishStamp[lane & 3] = GetBlockCount() + static_cast<std::uint32_t>(GetStepInterval());
    params.SetRunning(lane, false);
}

bool EGBase::IsLaneFinished(const EGSubRateParams& params, int lane) const
{
    const int l = lane & 3;
    // The signed difference stays right when the block counter wraps: a count of 1 against a stamp
    // of 0xFFFFFFFF gives 2.
    return params.stage[l] == kFinished && static_cast<std::int32_t>(GetBlockCount() - params.finishStamp[l]) > 0;
}

std::uint32_t EGBase::GetFinishedLanes(const EGSubRateParams& params, std::uint32_t laneBits) const
{
    // The same test as IsLaneFinished for four lanes at once, so the two must be changed together.
    const Int4 finished = CompareEqual(Int4::Load(params.stage), Int4(kFinished));
    const Int4 past = CompareGreater(Int4(static_cast<std::int32_t>(GetBlockCount())) - Int4::Load(params.finishStamp),
                                     Int4(0));
    return (finished & past).SignBits() & laneBits;
}

void EGBase::StartLane(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    const int l = lane & 3;
    params.SetRunning(l, true);
    int stage = kAttack;
    int time = GetStageTime(stage, data, params, l);
    // With attack 0, decay 0 and a slope of 20 steps this stops at the slope. If the slope is 0
    // too, the stage becomes Sustain, for which no time is read.
    while (time == 0 && stage < kSustain) {
        ++stage;
        if (stage <= kSlope)
            time = GetStageTime(stage, data, params, l);
    }
    params.stage[l] = stage;
    // Where the skipped stages would have brought the output.
    const float initial = stage == kAttack ? GetStartLevel(data, l) : GetStageLevel(stage - 1, data, l);
    // The output is written before BeginSegment reads it as the start level. A retriggered lane
    // therefore jumps to this value and does not continue from its old output.
    params.outputs[0].value[l] = Clamp(initial, -1.0f, 1.0f);
    params.outputs[0].companion[l] = 0.0f;
    params.targetLevel[l] = initial;
    if (stage == kSustain) {
        EnterSustain(data, params, l);
        return;
    }
    BeginSegment(params, time, time, GetLaneCurve(data, GroupOfStage(stage), l), l, GetStageLevel(stage, data, l));
}

void EGBase::AdvanceStage(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    const int l = lane & 3;
    // Sets the exact end of the segment, since the last curve step can fall short of it. The next
    // segment then starts from this value.
    params.outputs[0].value[l] = Clamp(params.startLevel[l] + params.levelChange[l], -1.0f, 1.0f);
    switch (params.stage[l]) {
    case kAttack:
        params.stage[l] = kDecay;
        EnterStage(data, params, kDecayGroup, l);
        break;
    case kDecay:
        params.stage[l] = kSlope;
        EnterStage(data, params, kSlopeGroup, l);
        break;
    case kSlope:
        EnterSustain(data, params, l);
        break;
    case kRelease:
        FinishLane(data, params, l);
        break;
    // Idle, Sustain and Finished have no segment that could end.
    default:
        break;
    }
}

void EGBase::EnterSustain(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    const int l = lane & 3;
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    const Voice* voice = vector != nullptr ? vector->GetVoice(l) : nullptr;
    // A voice that is already releasing, or an envelope that does not follow the note, has no
    // later note-off to wait for, so the lane goes directly into its release. Channel data has no
    // voice and holds until ProcessSubRate sees a release crossing.
    if (voice != nullptr && (voice->IsReleasing() || !IsAtNoteOnEffective())) {
        BeginRelease(data, params, l);
        return;
    }
    params.stage[l] = kSustain;
}

void EGBase::ReleaseLane(Voice& voice, ModulatorBaseSubRateParams& params)
{
    SoundingVoiceVector* vector = voice.GetVector();
    // When note-on is not effective the voice's release is ignored here, and EnterSustain begins
    // the release once the earlier segments are through.
    if (vector == nullptr || voice.GetVectorLane() < 0 || !IsAtNoteOnEffective())
        return;
    BeginRelease(*vector, static_cast<EGSubRateParams&>(params), voice.GetVectorLane());
}

// ----- The per-block step -----

void EGBase::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& base, Float4 laneMask)
{
    EGSubRateParams& params = static_cast<EGSubRateParams&>(base);
    std::uint32_t mask = LaneMaskBits(laneMask);

    // Starts and release crossings; a trigger without a source (the voice
    // envelopes' usual one) has none and keeps no state.
    std::uint32_t starts = 0;
    std::uint32_t releases = 0;
    ModulatorTrigger& trigger = GetTrigger();
    if (trigger.GetSource().GetSourceId() != ModulationSourceId::kOff) {
        std::uint32_t eligible = 0xFu;
        // Lanes in Release or beyond cannot start again unless retriggering in release is allowed.
        if (!CanRetriggerInRelease())
            eligible = CompareLess(Int4::Load(params.stage), Int4(kRelease)).SignBits();
        Float4 startMask;
        Float4 releaseMask;
        trigger.CheckTriggerWithRelease(data, params.trigger, laneMask, startMask, releaseMask);
        starts = LaneMaskBits(startMask) & eligible;
        releases = LaneMaskBits(releaseMask);
    }
    if ((starts | releases) != 0) {
        const bool channel = data.GetVoiceVector() == nullptr;
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t bit = 1u << l;
            // A start wins over a release in the same step. Lanes handled here leave the mask, so
            // a started lane outputs its initial value for this step and moves from the next one.
            if ((starts & bit) != 0) {
                StartLane(data, params, l);
                mask &= ~bit;
            } else if ((releases & bit) != 0 && channel) {
                BeginRelease(data, params, l);
                mask &= ~bit;
            }
        }
    }

    const std::uint32_t stopped = CompareEqual(Int4::Load(params.trigger.fired), Int4(0)).SignBits();
    mask &= ~stopped & 0xFu;
    if (mask == 0)
        return;

    // The new targets; held and progressing lanes. Lanes in the same stage
    // share one four-lane read of its level: most often every lane that
    // reads one is in the same stage.
    const Int4 stages = Int4::Load(params.stage);
    const std::uint32_t finished = CompareEqual(stages, Int4(kFinished)).SignBits();
    const std::uint32_t reading = mask & ~finished;
    // The test for 0 is needed because __builtin_ctz is undefined for it.
    const int firstStage = reading != 0 ? params.stage[__builtin_ctz(reading)] : kFinished;
    float target[4];
    std::uint32_t held = finished;
    if (reading == 0) {
        Float4::Load(params.targetLevel).Store(target);
    } else if ((CompareEqual(stages, Int4(firstStage)).SignBits() & reading) == reading) {
        Select(MaskOfBits(reading), GetStageLevels(firstStage, data), Float4::Load(params.targetLevel))
            .Store(target);
        // A sustaining lane outputs its target directly, so a modulated sustain level is followed
        // step by step without opening a segment.
        held |= firstStage == kSustain ? reading : 0u;
    } else {
        // Rebuilt from nothing by the loop, which adds the finished lanes again.
        held = 0;
        int levelStage = -1;
        float levels[4];
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t bit = 1u << l;
            const int stage = params.stage[l];
            if (stage == kFinished) {
                target[l] = params.targetLevel[l];
                held |= bit;
            } else if ((mask & bit) != 0) {
                // Only the last level read is remembered, so lanes in the order decay, release,
                // decay take three reads.
                if (stage != levelStage) {
                    GetStageLevels(stage, data).Store(levels);
                    levelStage = stage;
                }
                target[l] = levels[l];
                held |= stage == kSustain ? bit : 0u;
            } else {
                target[l] = params.targetLevel[l];
            }
        }
    }
    const std::uint32_t progressing = mask & ~held;

    if (progressing != 0) {
        // Level and time changes act on the running segments.
        const std::uint32_t levelChanged =
            LanesNotEqual(Float4::Load(target), Float4::Load(params.targetLevel)) & progressing;
        std::uint32_t timeChanged = 0;
        std::int32_t times[4] = {0, 0, 0, 0};
        // When all four lanes have a new level, the times go unread in this step. stageTime then
        // keeps its old value, and a changed time shows up at a later step.
        if (levelChanged != 0xFu) {
            // Lanes in the same stage share one four-lane read of its time:
            // one read when every progressing lane is in the first one's
            // stage (most often), else a read per stage in lane order.
            const int stage = params.stage[__builtin_ctz(progressing)];
            if ((CompareEqual(Int4::Load(params.stage), Int4(stage)).SignBits() & progressing) == progressing) {
                GetStageTimes(stage, data, params, progressing, times);
            } else {
                std::uint32_t pending = progressing;
                for (int l = 0; l < 4; ++l) {
                    if (((pending >> l) & 1u) == 0)
                        continue;
                    const int laneStage = params.stage[l];
                    std::uint32_t lanes = 0;
                    // Collects the remaining lanes in the same stage: for decay, release, decay in
                    // lanes 0 to 2 the first read covers lanes 0 and 2 and the second covers lane
                    // 1.
                    for (int m = l; m < 4; ++m)
                        lanes |= ((pending >> m) & 1u) != 0 && params.stage[m] == laneStage ? 1u << m : 0u;
                    GetStageTimes(laneStage, data, params, lanes, times);
                    pending &= ~lanes;
                }
            }
            // The progressing lanes' times, all four at once.
            const Int4 now = Int4::Load(times);
            const Int4 before = Int4::Load(params.stageTime);
            timeChanged = ~CompareEqual(now, before).SignBits() & progressing;
            Select(Int4::BitsOf(MaskOfBits(progressing)), now, before).Store(params.stageTime);
        }
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t bit = 1u << l;
            if ((levelChanged & bit) != 0) {
                // A new level starts a fresh segment from the current output over the steps that
                // are left: after 10 of 40 steps, 30 more lead to the new target. The curve number
                // is kept, but its phase begins again at 0.
                BeginSegment(params, params.stageTime[l], params.segmentLength[l] - params.stepsDone[l],
                             params.curve[l], l, target[l]);
            } else if ((timeChanged & bit) != 0) {
                // A segment of length 0 has made no progress to keep.
                const float done = params.segmentLength[l] != 0
                                       ? static_cast<float>(params.stepsDone[l]) /
                                             static_cast<float>(params.segmentLength[l])
                                       : 0.0f;
                // A new time keeps the phase, so the output does not jump, and scales the step
                // count to match. With 10 of 40 steps done and a new time of 80, the count becomes
                // 20 and the increment about half.
                params.segmentLength[l] = times[l];
                params.phaseIncrement[l] = IncrementFor(times[l]);
                params.zeroTime[l] = times[l] == 0 ? kAllOnes : 0u;
                params.stepsDone[l] = static_cast<std::int32_t>(static_cast<float>(times[l]) * done);
            }
        }
    }

    // One step of every lane at once: progressing lanes advance their
    // phase along their curve, held lanes output their target, the others
    // keep their output.
    float* value = params.outputs[0].value;
    float* companion = params.outputs[0].companion;
    const Float4 holdMask = MaskOfBits(held);
    const Float4 targets(target[0], target[1], target[2], target[3]);
    if (progressing == 0) {
        // Nothing moves: no phase, no curve, no step count.
        Select(holdMask, targets, Float4::Load(value)).Store(value);
        Select(holdMask, Float4(0.0f), Float4::Load(companion)).Store(companion);
        Int4(0).Store(params.zeroTime);
        return;
    }
    const Float4 progressMask = MaskOfBits(progressing);
    const Int4 progress = Int4::BitsOf(progressMask);
    const Int4 phaseEnd(static_cast<std::int32_t>(kPhaseEnd));
    const Int4 phaseBefore = Int4::Load(params.phase);
    const Int4 sum = phaseBefore + Int4::Load(params.phaseIncrement);
    // The phase stops at its end instead of running past it, and lanes that are not progressing
    // keep theirs.
    const Int4 phase = Select(progress, Select(CompareLessUnsigned(sum, phaseEnd), sum, phaseEnd), phaseBefore);
    phase.Store(params.phase);
    // The curve points either side of each moving lane's phase (built in
    // registers: lanes written to memory and read back as one vector would
    // wait for the stores).
    float a[4];
    float b[4];
    for (int l = 0; l < 4; ++l) {
        const bool moves = ((progressing >> l) & 1u) != 0;
        // Lanes that do not move read the first point of curve 0. Their result is discarded by the
        // progress mask below.
        const auto& points = EGCurveTable::kPoints[moves ? static_cast<unsigned>(params.curve[l]) %
                                                               EGCurveTable::kCurveCount
                                                         : 0u];
        // The upper 11 bits of the phase choose the point and the lower 21 the position up to the
        // next: a phase of 0x300000 is halfway between points 1 and 2. An index of 1024 also reads
        // point 1025, so a curve needs at least 1026 entries.
        const std::uint32_t index = moves ? std::min(params.phase[l] >> 21, 1024u) : 0u;
        a[l] = points[index];
        b[l] = points[index + 1];
    }
    const Float4 first(a[0], a[1], a[2], a[3]);
    const Float4 fraction = (phase & Int4(0x1FFFFF)).ToFloat() * Float4(1.0f / 2097152.0f);
    const Float4 x = first + fraction * (Float4(b[0], b[1], b[2], b[3]) - first);
    const Float4 v = Float4::Load(params.startLevel) + x * Float4::Load(params.levelChange);
    const Float4 before = Float4::Load(value);
    // Only a segment with a time of 0 puts its change of output into the companion, limited to -1
    // to 1. For other segments the companion is 0.
    const Float4 zeroTime = Int4::Load(params.zeroTime).AsFloat4();
    // The operand order keeps the scalar clamp's results, signed zeros included.
    const Float4 jump = And(zeroTime, Min(Float4(1.0f), Max(Float4(-1.0f), v - before)));
    Select(progressMask, v, Select(holdMask, targets, before)).Store(value);
    Select(progressMask, jump, Select(holdMask, Float4(0.0f), Float4::Load(companion))).Store(companion);
    (Int4::Load(params.stepsDone) - progress).Store(params.stepsDone);
    // Cleared before stages change below, because BeginSegment may set the flag again for the next
    // step.
    Int4(0).Store(params.zeroTime);

    // Targets, and the segments that completed. A lane's stage change moves
    // only that lane's fields: the targets and the completions of all lanes
    // are taken at once, then the stages change in lane order.
    Select(progressMask, targets, Float4::Load(params.targetLevel)).Store(params.targetLevel);
    // A segment ends when either its steps or its phase run out. One of length 0 has done 1 step
    // by now and so completes at once.
    const Int4 running = CompareLess(Int4::Load(params.stepsDone), Int4::Load(params.segmentLength)) &
                         CompareLessUnsigned(Int4::Load(params.phase), phaseEnd);
    const std::uint32_t completed = ~running.SignBits() & progressing;
    for (int l = 0; l < 4; ++l) {
        if (((completed >> l) & 1u) != 0)
            AdvanceStage(data, params, l);
    }
}

} // namespace Quorvane
