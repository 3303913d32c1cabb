#include "SubRate/Components/Modulator/EG/EGBase.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "SubRate/Components/Modulator/EG/EGCurveTable.h"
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

std::uint32_t IncrementFor(int length)
{
    return length > 0 ? kPhaseEnd / static_cast<std::uint32_t>(length) : kPhaseEnd;
}

const char* const kTimeNames[4] = {"Attack Time", "Decay Time", "Slope Time", "Release Time"};
const char* const kCurveNames[4] = {"Attack Curve", "Decay Curve", "Slope Curve", "Release Curve"};
const char* const kLevelNames[4] = {"Attack Level", "Break Level", "Sustain Level", "Release Level"};

} // namespace

EGBase::EGBase(const char* name, ModulationContext* context, int stepInterval, bool bipolarLevels,
               bool atNoteOnOption)
    : ModulatorWithTriggerBase(name, context, stepInterval, atNoteOnOption),
      mBipolarLevels(bipolarLevels),
      mTimeDescriptor(stepInterval, 90.0f, 90.0f),
      mReleaseTimeDescriptor(stepInterval, 90.0f, 11.0f)
{
    auto& shared = const_cast<ModulatorEnvelopeDescriptors&>(GetModulatorEnvelopeDescriptors());
    ParameterDescriptor* level = bipolarLevels ? static_cast<ParameterDescriptor*>(&shared.egLevelBipolar)
                                               : static_cast<ParameterDescriptor*>(&shared.egUnipolarExtendedLevel);
    ParameterDescriptor* curve = &shared.egCurve;
    const int initialTimes[4] = {0, StepsOf(1.0), StepsOf(1.0), StepsOf(0.05)};
    const int initialLevels[4] = {100, 100, 100, 0};
    mStartLevel.Initialize("Start Level", level, Int(0), 1);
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
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] { mUsedAsBuiltIn.store(GetUsedAsBuiltInCount() + 1, std::memory_order_relaxed); });
}

void EGBase::DecrementUsedAsBuiltInModulation()
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        const std::uint32_t count = GetUsedAsBuiltInCount();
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
    return !trigger.HasAtNoteOnOption() || trigger.GetAtNoteOn().IsOn();
}

int EGBase::GetLaneCurve(const ModulationSourceData& data, int group, int lane)
{
    const int curve = GetCurve(group).GetRoundedModulatedValue(&data).GetLane(lane & 3);
    return std::min(std::max(curve, 0), EGCurveTable::kCurveCount - 1);
}

void EGBase::GetStageTimes(int stage, const ModulationSourceData& data, EGSubRateParams& params, std::uint32_t lanes,
                           std::int32_t* times)
{
    const int group = GroupOfStage(stage);
    EGTimeParameter& time = GetTime(group);
    const EGTimeParameterDescriptor& descriptor = GetTimeDescriptor(group);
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
    float sums[4];
    time.GetModulationSum(&data).Store(sums);
    for (int l = 0; l < 4; ++l) {
        if (((lanes >> l) & 1u) == 0)
            continue;
        float offset = segmentStage ? 0.0f : params.releaseTimeOffset[l];
        if (macros)
            offset = segmentStage ? macroOffset : Clamp(macroOffset + offset, -1.0f, 1.0f);
        const int steps = descriptor.GetScaledModulatedTime(time, fade, sums[l], offset);
        times[l] = segmentStage ? steps : AdjustReleaseTime(data, params, steps, l);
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
            const float base = o > 0.0f ? v + o * (high - v) : v + o * (v - low);
            // The operand order keeps the scalar clamp's results, signed zeros included.
            return Min(Float4(high), Max(Float4(low), Float4(base) + level.GetModulationSum(&data)));
        }
    }
    return level.GetClampedModulatedValue(&data);
}

float EGBase::GetStartLevel(const ModulationSourceData& data, int lane)
{
    return mStartLevel.GetClampedModulatedValue(&data).GetLane(lane & 3);
}

Float4 EGBase::GetAttackLevels(const ModulationSourceData& data)
{
    return GetLevel(kAttackGroup).GetClampedModulatedValue(&data);
}

// ----- Lane operations -----

void EGBase::BeginSegment(EGSubRateParams& params, int stageTime, int length, int curve, int lane,
                          float targetLevel)
{
    const int l = lane & 3;
    params.segmentLength[l] = length;
    params.stepsDone[l] = 0;
    params.phaseIncrement[l] = IncrementFor(length);
    params.phase[l] = 0;
    params.zeroTime[l] = stageTime == 0 ? kAllOnes : 0u;
    params.stageTime[l] = stageTime;
    params.curve[l] = curve;
    params.targetLevel[l] = targetLevel;
    params.startLevel[l] = params.outputs[0].value[l];
    params.levelChange[l] = targetLevel - params.startLevel[l];
}

void EGBase::EnterStage(const ModulationSourceData& data, EGSubRateParams& params, int group, int lane)
{
    const int stage = params.stage[lane & 3];
    const float level = GetStageLevel(stage, data, lane);
    const int steps = GetStageTime(stage, data, params, lane);
    BeginSegment(params, steps, steps, GetLaneCurve(data, group, lane), lane, level);
}

void EGBase::BeginRelease(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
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
    params.finishStamp[lane & 3] = GetBlockCount() + static_cast<std::uint32_t>(GetStepInterval());
    params.SetRunning(lane, false);
}

bool EGBase::IsLaneFinished(const EGSubRateParams& params, int lane) const
{
    const int l = lane & 3;
    return params.stage[l] == kFinished && static_cast<std::int32_t>(GetBlockCount() - params.finishStamp[l]) > 0;
}

void EGBase::StartLane(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    const int l = lane & 3;
    params.SetRunning(l, true);
    int stage = kAttack;
    int time = GetStageTime(stage, data, params, l);
    while (time == 0 && stage < kSustain) {
        ++stage;
        if (stage <= kSlope)
            time = GetStageTime(stage, data, params, l);
    }
    params.stage[l] = stage;
    // Where the skipped stages would have brought the output.
    const float initial = stage == kAttack ? GetStartLevel(data, l) : GetStageLevel(stage - 1, data, l);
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
    default:
        break;
    }
}

void EGBase::EnterSustain(const ModulationSourceData& data, EGSubRateParams& params, int lane)
{
    const int l = lane & 3;
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    const Voice* voice = vector != nullptr ? vector->GetVoice(l) : nullptr;
    if (voice != nullptr && (voice->IsReleasing() || !IsAtNoteOnEffective())) {
        BeginRelease(data, params, l);
        return;
    }
    params.stage[l] = kSustain;
}

void EGBase::ReleaseLane(Voice& voice, ModulatorBaseSubRateParams& params)
{
    SoundingVoiceVector* vector = voice.GetVector();
    if (vector == nullptr || voice.GetVectorLane() < 0 || !IsAtNoteOnEffective())
        return;
    BeginRelease(*vector, static_cast<EGSubRateParams&>(params), voice.GetVectorLane());
}

// ----- The per-block step -----

void EGBase::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& base, Float4 laneMask)
{
    EGSubRateParams& params = static_cast<EGSubRateParams&>(base);
    std::uint32_t mask = LaneMaskBits(laneMask);

    // Starts and release crossings.
    std::uint32_t eligible = 0xFu;
    if (!CanRetriggerInRelease()) {
        eligible = 0;
        for (int l = 0; l < 4; ++l)
            eligible |= (params.stage[l] < kRelease ? 1u : 0u) << l;
    }
    Float4 startMask;
    Float4 releaseMask;
    GetTrigger().CheckTriggerWithRelease(data, params.trigger, laneMask, startMask, releaseMask);
    const std::uint32_t starts = LaneMaskBits(startMask) & eligible;
    const std::uint32_t releases = LaneMaskBits(releaseMask);
    if ((starts | releases) != 0) {
        const bool channel = data.GetVoiceVector() == nullptr;
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t bit = 1u << l;
            if ((starts & bit) != 0) {
                StartLane(data, params, l);
                mask &= ~bit;
            } else if ((releases & bit) != 0 && channel) {
                BeginRelease(data, params, l);
                mask &= ~bit;
            }
        }
    }

    std::uint32_t running = 0;
    for (int l = 0; l < 4; ++l)
        running |= (params.IsRunning(l) ? 1u : 0u) << l;
    mask &= running;
    if (mask == 0)
        return;

    // The new targets; held and progressing lanes. Lanes in the same stage
    // share one four-lane read of its level.
    float target[4];
    std::uint32_t held = 0;
    int levelStage = -1;
    float levels[4];
    for (int l = 0; l < 4; ++l) {
        const std::uint32_t bit = 1u << l;
        const int stage = params.stage[l];
        if (stage == kFinished) {
            target[l] = params.targetLevel[l];
            held |= bit;
        } else if ((mask & bit) != 0) {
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
    const std::uint32_t progressing = mask & ~held;

    if (progressing != 0) {
        // Level and time changes act on the running segments.
        std::uint32_t levelChanged = 0;
        for (int l = 0; l < 4; ++l)
            levelChanged |= ((progressing >> l) & 1u) != 0 && target[l] != params.targetLevel[l] ? 1u << l : 0u;
        std::uint32_t timeChanged = 0;
        std::int32_t times[4] = {0, 0, 0, 0};
        if (levelChanged != 0xFu) {
            // Lanes in the same stage share one four-lane read of its time.
            std::uint32_t pending = progressing;
            for (int l = 0; l < 4; ++l) {
                if (((pending >> l) & 1u) == 0)
                    continue;
                const int stage = params.stage[l];
                std::uint32_t lanes = 0;
                for (int m = l; m < 4; ++m)
                    lanes |= ((pending >> m) & 1u) != 0 && params.stage[m] == stage ? 1u << m : 0u;
                GetStageTimes(stage, data, params, lanes, times);
                pending &= ~lanes;
            }
            for (int l = 0; l < 4; ++l) {
                if (((progressing >> l) & 1u) == 0)
                    continue;
                timeChanged |= times[l] != params.stageTime[l] ? 1u << l : 0u;
                params.stageTime[l] = times[l];
            }
        }
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t bit = 1u << l;
            if ((levelChanged & bit) != 0) {
                BeginSegment(params, params.stageTime[l], params.segmentLength[l] - params.stepsDone[l],
                             params.curve[l], l, target[l]);
            } else if ((timeChanged & bit) != 0) {
                // A segment of length 0 has made no progress to keep.
                const float done = params.segmentLength[l] != 0
                                       ? static_cast<float>(params.stepsDone[l]) /
                                             static_cast<float>(params.segmentLength[l])
                                       : 0.0f;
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
    for (int l = 0; l < 4; ++l) {
        const std::uint32_t progress = 0u - ((progressing >> l) & 1u);
        const std::uint32_t hold = 0u - ((held >> l) & 1u);
        const std::uint32_t sum = params.phase[l] + params.phaseIncrement[l];
        const std::uint32_t next = sum < kPhaseEnd ? sum : kPhaseEnd;
        const std::uint32_t phase = (next & progress) | (params.phase[l] & ~progress);
        const float x = EGCurveTable::Evaluate(params.curve[l] & static_cast<std::int32_t>(progress),
                                               phase & progress);
        const float v = params.startLevel[l] + x * params.levelChange[l];
        const float jump = params.zeroTime[l] != 0 ? Clamp(v - value[l], -1.0f, 1.0f) : 0.0f;
        params.phase[l] = phase;
        params.stepsDone[l] += static_cast<std::int32_t>(progress & 1u);
        value[l] = progress != 0 ? v : (hold != 0 ? target[l] : value[l]);
        companion[l] = progress != 0 ? jump : (hold != 0 ? 0.0f : companion[l]);
        params.zeroTime[l] = 0;
    }

    // Targets, and the segments that completed.
    for (int l = 0; l < 4; ++l) {
        if (((progressing >> l) & 1u) == 0)
            continue;
        params.targetLevel[l] = target[l];
        if (params.stepsDone[l] >= params.segmentLength[l] || params.phase[l] >= kPhaseEnd)
            AdvanceStage(data, params, l);
    }
}

} // namespace Quorvane
