/*
 * Times a sequence of steps for a voice: how long a step lasts, when its gate closes, and how its
 * level crossfades with the step before. StartLane resets the timing state and enters the first
 * step; ProcessStepTiming then runs once per pass, counts down, and calls GoToStep when a step has
 * run out. The per-voice numbers live in the TimingLaneState inside the sub-rate state, while the
 * lane object holds the parameters. Lengths are clock ticks in Tempo mode and blocks otherwise, so
 * the same countdowns serve both modes.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLaneClock.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr int kTimingLaneDataTypes[] = {Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE, 0};

// Indexed by the speed ratio, 0 to 10; entry 5 is the neutral 1.0. Step lengths are divided by the
// factor, so 2.0 halves them. The clamp in GetSpeedRatioFactor relies on there being eleven
// entries.
constexpr double kSpeedRatioFactors[] = {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 3.0, 4.0};
// Indexed by the swing resolution, 0 to 7. The values are half the swing grid: ApplySwing tests
// step ends against twice this number of ticks.
constexpr int kSwingResolutionTicks[] = {2, 3, 4, 6, 8, 12, 16, 24};

// A master countdown at or below this many ticks has run out.
constexpr double kMasterEndTicks = 0.017;
// The smallest clock movement (ticks) that moves the Tempo-mode gate
// progress.
constexpr double kGateProgressMovement = 1.0 / 48000.0;
// 2 to the power of 32: clock positions and advances carry 32 fractional bits, so 1.5 ticks arrive
// as 6442450944.
constexpr double kFixedPointOne = 4294967296.0;
// The crossfade is held this many blocks short of twice the shorter step.
constexpr double kCrossfadeMargin = 12.0;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

double Ticks(std::int64_t fixedPoint)
{
    return static_cast<double>(fixedPoint) / kFixedPointOne;
}

// The state's first seed moved on, read as a signed fraction in [-1, 1).
float Draw(RhythmicStepGeneratorSubRateParams& state)
{
    std::uint32_t& seed = state.RandomSeed();
    // The unsigned arithmetic wraps at 32 bits by definition, which the generator depends on. The
    // seed is changed in place, so a further draw from the same state continues the sequence.
    seed = seed * 196314165u + 907633515u;
    return static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
}

int LaneValue(const IntParameter& parameter, const ModulationSourceData* voices, int lane)
{
    return RhythmicStepGeneratorReadCache::RoundedLane(parameter, voices, lane);
}

} // namespace

double TimingLane::GetSpeedRatioFactor(int ratio)
{
    // Out-of-range ratios take the nearest end of the table: -1 gives 0.25 and 12 gives 4.0.
    return kSpeedRatioFactors[std::clamp(ratio, 0, 10)];
}

int TimingLane::GetSwingResolutionTicks(int resolution)
{
    return kSwingResolutionTicks[std::clamp(resolution, 0, 7)];
}

TimingLane::TimingLane(const char* name, bool loopOnly)
    : Base(name, kStateIndex, loopOnly), mStepDurationDescriptor(&GetRhythmicStepGeneratorDescriptors().stepTime)
{
    const RhythmicStepGeneratorDescriptors& descriptors = GetRhythmicStepGeneratorDescriptors();
    AddParameter(&mName, "Name", Mutable(GetSharedValueDescriptors().nameString), ParameterValue("Timing Lane"));
    AddParameter(&mMode, "Mode", Mutable(descriptors.sequenceModes), Int(kTempoMode));
    AddParameter(&mSwing, "Swing", Mutable(descriptors.swingPercent), Int(0));
    AddParameter(&mSwingResolution, "Swing Resolution", Mutable(descriptors.swingResolution),
                 Int(kDefaultSwingResolution));
    AddParameter(&mXFadeType, "XFade Type", Mutable(descriptors.crossfadeModes), Int(kXFadeTime));
    AddParameter(&mSpeed, "Speed", Mutable(descriptors.speedScaling), Int(kDefaultSpeed));
    AddParameter(&mSpeedRatio, "Speed Ratio", Mutable(descriptors.speedRatio), Int(kNormalSpeedRatio));
    // Brings the enabled flags into line with the initial mode, since adding the parameters does
    // not go through SetMode here.
    SetMode(kTempoMode);
}

const int* TimingLane::GetDatabaseTypes()
{
    return kTimingLaneDataTypes;
}

void TimingLane::SetStepDurationDescriptor(const RhythmicStepGeneratorDurationParameterDescriptor& descriptor)
{
    // Only the address is kept, so the descriptor has to outlive the lane. ReadFromMessage uses it
    // again for the steps it has just read.
    mStepDurationDescriptor = &descriptor;
    TimingStepList& steps = GetSteps();
    const int count = steps.GetNumChildren();
    for (int i = 0; i < count; ++i)
        static_cast<TimingStep*>(steps.GetChildObject(i))->SetDurationDescriptor(descriptor);
}

TimingLaneState& TimingLane::GetTimingState(RhythmicStepGeneratorSubRateParams& state)
{
    return state.timing;
}

inline int TimingLane::StepType(int index)
{
    return StepTypeOf(StepAt(index));
}

inline int TimingLane::StepTypeOf(const TimingStep* step)
{
    // A missing step counts as a note, so callers can pass an index that has no step behind it.
    return step != nullptr ? std::clamp(step->GetStepTypeValue(), 0, 2) : TimingStep::kNote;
}

double TimingLane::GetSpeedFactor(const ModulationSourceData* voices, int lane) const
{
    // The ratio table serves Tempo mode and the "Speed" percentage serves the block mode. GoToStep
    // divides by the result, so it has to stay above zero: the table has no zero entry, and the
    // other branch ends in a clamp from 0.01 to 100.
    if (IsTempoMode())
        return GetSpeedRatioFactor(LaneValue(mSpeedRatio, voices, lane));
    // "Speed" ÷ 100, multiplied by 2 to the power of its modulations (in
    // hundredths of the intensity, as the step times are modulated).
    double factor = mSpeed.GetIntValue() * 0.01;
    const float sum = RhythmicStepGeneratorReadCache::Sum(mSpeed, voices).GetLane(lane & 3);
    if (sum != 0.0f) {
        if (const ModulationIntensityParameterDescriptor* intensity =
                const_cast<IntParameter&>(mSpeed).GetParameterDescriptor()->GetModulationIntensityDescriptor()) {
            // The modulation is limited to the intensity's own range before it becomes an
            // exponent. With Speed 200, a magnitude of 100 and a sum of 1.0, x is 100 and the
            // factor is 2.0 * 2^1 = 4.0; a sum of -1.0 would give 1.0 if the range allows -100.
            const double x = std::clamp(static_cast<double>(intensity->GetMagnitude()) * sum,
                                        static_cast<double>(intensity->GetMinimumInt()),
                                        static_cast<double>(intensity->GetMaximumInt()));
            factor *= std::exp2(x * 0.01);
        }
    }
    return std::clamp(factor, 0.01, 100.0);
}

double TimingLane::GetNominalLength(int step, const ModulationSourceData* voices, int lane)
{
    // The result is the step's own length before speed, swing and crossfade are applied; callers
    // divide by the speed factor themselves. A missing step has length 0.
    const TimingStep* timingStep = StepAt(step);
    if (timingStep == nullptr)
        return 0.0;
    return IsTempoMode() ? timingStep->GetDurationTicks(voices, lane) : timingStep->GetDurationBlocks(voices, lane);
}

inline void TimingLane::CacheDurationKeys(TimingLaneState& timing, int step)
{
    TimingStep* timingStep = StepAt(step);
    if (timingStep == nullptr)
        return;
    // The keys are the parameter values read without the voices, so modulation moving by itself
    // does not look like an edited duration to DurationKeysChanged.
    timing.durationKey =
        IsTempoMode() ? timingStep->GetDurationNote().GetIntValue() : timingStep->GetDurationTime().GetIntValue();
    timing.multiplierKey = timingStep->GetDurationNoteMultiplier().GetIntValue();
}

inline bool TimingLane::DurationKeysChanged(const TimingLaneState& timing, TimingStep* timingStep)
{
    if (timingStep == nullptr)
        return false;
    // Must pick the same parameters as CacheDurationKeys. If the two differed, the step would seem
    // edited on each pass and its countdown would keep starting over.
    const int key =
        IsTempoMode() ? timingStep->GetDurationNote().GetIntValue() : timingStep->GetDurationTime().GetIntValue();
    return key != timing.durationKey || timingStep->GetDurationNoteMultiplier().GetIntValue() != timing.multiplierKey;
}

// ----- Lane operations. -----

void TimingLane::ResetSequence(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // Done once a note: the record stays started until the state's records
    // are reset for the next one.
    SequenceRecord& record = GetRecord(state);
    if (record.started)
        return;
    // The timing is cleared before the cursor and the first step are worked out, so nothing left
    // from the last note remains when StartSequence runs.
    state.timing.Clear();
    GetSequenceControl().StepCursor(voices, lane, state);
    GetSteps().StartSequence(voices, lane, state, record);
}

int TimingLane::StartLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                          bool restart, int handedOn)
{
    TimingLaneState& timing = state.timing;
    // A restart (the master resynchronising) keeps what the countdown left.
    const double countdown = timing.masterCountdown;
    // Saved before ResetSequence, which clears the timing state when the sequence has not been
    // started yet. On a restart both values are put back afterwards.
    const std::uint8_t resetDone = timing.resetDone;
    ResetSequence(voices, lane, state);
    if (restart) {
        timing.masterCountdown = countdown;
        timing.resetDone = resetDone;
    }

    // A fresh start of the step timing; the master countdown keeps what a
    // resynchronisation left of it.
    timing.stepRemaining = 0.0;
    timing.stepDuration = 0.0;
    timing.startDelay = 0.0;
    timing.swingCarry = 0.0f;
    timing.swingOffset = 0.0f;
    timing.crossfadeActive = 0;
    timing.crossfadeLength = 0;
    timing.preparedCrossfadeLength = 0;
    timing.crossfadeLeft = 0.0f;
    timing.outgoingLevel = 0.0f;
    timing.incomingLevel = 1.0f;
    // No step has been measured yet. GoToStep stores the real keys at its end, before the first
    // pass compares them.
    timing.durationKey = -1;
    timing.multiplierKey = -1;

    const RhythmicStepGeneratorMasterControl* master = mHost->GetMasterControl();
    if (IsTempoMode()) {
        // Added rather than assigned, so an overrun is made up for in the next round: a countdown
        // left at -0.25 plus a master length of 96 gives 95.75.
        if (master != nullptr)
            timing.masterCountdown += master->GetMasterDurationTicks(voices, lane);
        const double position = Ticks(ReadTimingLaneClock(voices).position);
        const double whole = std::floor(position);
        // The start is split into a whole tick and a fraction so that the float keeps its
        // precision at large positions. 1000.25 becomes 1000 and 0.25; floor keeps the fraction
        // non-negative, so -0.25 becomes -1 and 0.75.
        timing.clockStartTick = static_cast<std::int32_t>(whole);
        timing.clockStartFraction = static_cast<float>(position - whole);
    } else if (master != nullptr) {
        timing.masterCountdown += master->GetMasterDurationBlocks(voices, lane);
    }
    timing.masterLength = timing.masterCountdown;

    const int step = GetCurrentStep(voices, lane, state);
    bool sync = false;
    // Aligning to a master note is for a new note. A restart comes from the master itself and is
    // in step with it already.
    if (!restart)
        sync = mHost->GetSyncMasterState(state) != nullptr;
    GoToStep(step, voices, lane, state, sync);
    // Has to follow GoToStep, because the gate length is a share of the remaining step time set
    // there.
    StartStepGate(voices, lane, state);
    return step;
}

void TimingLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // Enters the current step without starting a new gate or telling the host; FinishStepChange
    // does those two for an ordinary step change.
    GoToStep(GetCurrentStep(voices, lane, state), voices, lane, state, false);
}

void TimingLane::StartStepGate(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    TimingLaneState& timing = state.timing;
    const int percent = std::clamp(mHost->GetGatePercent(voices, lane, state), 0, 100);
    // A share of the whole remaining time, including any start delay GoToStep added: 50 percent of
    // 24 ticks gives a gate of 12.
    timing.gateLength = static_cast<float>(percent * 0.01 * timing.stepRemaining);
    timing.gateRemaining = timing.gateLength;
    timing.gateProgress = 0.0f;
    // Zero keeps the release stage of ProcessStepTiming idle until the gate has ended.
    timing.gateReleaseFactor = 0.0f;
}

// ----- Step change. -----

void TimingLane::ApplySwing(TimingLaneState& timing, double length, double nextLength, double carry,
                            double ticksPerBlock, const ModulationSourceData* voices, int lane)
{
    // What the last step gained is taken back from this one. The offset applies to this step and
    // the carry to the next, so a swung pair keeps its total length.
    timing.swingOffset = timing.swingCarry;
    timing.swingCarry = 0.0f;
    const int swing = LaneValue(mSwing, voices, lane);
    if (swing != 0) {
        const int resolution = GetSwingResolutionTicks(LaneValue(mSwingResolution, voices, lane));
        const double start = timing.clockStartTick + static_cast<double>(timing.clockStartFraction);
        // Reckoned from where the step began: the clock position less what
        // the last step overran (its remaining time, 0 or below).
        const double overrun = std::min(0.0, timing.stepRemaining);
        // This is the step's end in ticks since the lane started, with crossfades taken out: a
        // step is cut short by half of its prepared crossfade, and adding that half gives the
        // unshifted boundary. The incoming offset cancels the last swing, so a step beginning at 7
        // with offset -1 and length 6 ends on 12.
        const double end = timing.lastClockPosition + overrun - start + timing.swingOffset +
                           0.5 * timing.preparedCrossfadeLength * ticksPerBlock + length + carry;
        // The end is built from fractional clock positions: it is tested as
        // the nearest whole tick.
        const long long wholeEnd = std::llround(end);
        // True when the end falls on an odd multiple of the resolution. With resolution 6, an end
        // at 6 gives 12 % 12 = 0 and is swung, while an end at 12 gives 18 % 12 = 6 and stays.
        // With swing 50 the amount is 50 * 6 / 300 = 1 tick: this step grows by 1 and the next
        // shrinks by 1.
        if ((wholeEnd + resolution) % (2LL * resolution) == 0) {
            const float amount = static_cast<float>(swing) * static_cast<float>(resolution) / 300.0f;
            timing.swingOffset += amount;
            timing.swingCarry = -amount;
        }
    }
    // No step below 1 tick: the shortfall moves to the other step.
    if (length + timing.swingOffset < 1.0) {
        // For length 3 and offset -3 the shortfall is 1: the offset becomes -2 and the carry drops
        // by 1. Both corrections leave the sum of offset and carry unchanged, so the steps after
        // this pair do not move.
        const float shortfall = static_cast<float>(1.0 - (length + timing.swingOffset));
        timing.swingOffset += shortfall;
        timing.swingCarry -= shortfall;
    }
    if (nextLength + timing.swingCarry < 1.0) {
        const float shortfall = static_cast<float>(1.0 - (nextLength + timing.swingCarry));
        timing.swingCarry += shortfall;
        timing.swingOffset -= shortfall;
    }
}

// Makes `step` the sounding one and sets up its length, its crossfade and the curves for the
// change after it. Time is added to stepRemaining rather than assigned, so callers that want a
// full fresh length clear it first. The gate is left to StartStepGate, which needs the remaining
// time worked out here.
void TimingLane::GoToStep(int step, const ModulationSourceData* voices, int lane,
                          RhythmicStepGeneratorSubRateParams& state, bool sync)
{
    TimingLaneState& timing = state.timing;
    // Counted before the checks below, so it also rises for a step that cannot be entered.
    // IsRestStep takes a count above 0 as the sign that soundingStep may be used.
    ++timing.stepCounter;
    TimingStepList& steps = GetSteps();
    const int count = steps.GetStepCount();
    if (count <= 0 || step < 0 || step >= count || StepAt(step) == nullptr)
        return;
    timing.soundingStep = step;

    const bool tempo = IsTempoMode();
    const double speed = GetSpeedFactor(voices, lane);
    SequenceControl& control = GetSequenceControl();
    SequenceRecord& record = GetRecord(state);

    // Look-ahead: the step that will follow, past at most two steps that
    // lose their probability draw; their lengths lengthen this step.
    double carry = 0.0;
    int following;
    if (control.GetSoloStepIndex() != -1) {
        // A soloed step is followed by the step the solo dictates, without a probability draw and
        // so without a carry.
        following = control.ApplySoloStep(record.step);
    } else {
        following = control.PeekNextStep(record.step, voices, lane, state, &record.mapEntry, record);
        for (int skipped = 0; skipped < 2 && record.running; ++skipped) {
            const int probability = steps.GetStepProbability(following, voices, lane);
            if (probability >= 100)
                break;
            const float r = Draw(state);
            // The draw becomes a whole number from 0 to 99, and the step stays when its
            // probability is at least that: r = 0 gives 49, so 50 passes and 40 loses. A
            // probability of 100 or more has left the loop above without using up a random number.
            if (probability >= static_cast<int>((r + 1.0f) * 49.9f))
                break;
            // The lost step's time goes to the step now starting: with steps of 12 ticks and one
            // lost draw, this one lasts 24. NextStep then moves the record past the lost step, so
            // the change at the end of this step lands on the one after it. From here record.step
            // can differ from soundingStep.
            carry += GetNominalLength(following, voices, lane);
            control.NextStep(voices, lane, state, record, &record.mapEntry);
            following = control.PeekNextStep(record.step, voices, lane, state, &record.mapEntry, record);
        }
    }
    carry /= speed;

    const SoundingSlotClock clock = tempo ? ReadTimingLaneClock(voices) : SoundingSlotClock{};
    // In block mode the unit is the block itself, so a factor of 1 lets the conversions below
    // serve both modes.
    const double ticksPerBlock = tempo ? clock.ticksPerBlock : 1.0;
    // With a clock that stands still nothing is converted between ticks and
    // blocks.
    const bool converts = !tempo || ticksPerBlock > 0.0;
    double length = GetNominalLength(step, voices, lane) / speed;
    double nextLength = GetNominalLength(following, voices, lane) / speed;
    if (tempo) {
        // Set before ApplySwing, which reckons the step's end from it. The gate stage later
        // compares against it to see whether the clock has moved since the step began.
        timing.lastClockPosition = Ticks(clock.position);
        ApplySwing(timing, length, nextLength, carry, ticksPerBlock, voices, lane);
        length += timing.swingOffset;
        nextLength += timing.swingCarry;
    }

    // The crossfade prepared at the last change becomes the running one.
    timing.crossfadeLength = timing.preparedCrossfadeLength;
    timing.fadeOutCurve = timing.preparedFadeOutCurve;
    timing.fadeInCurve = timing.preparedFadeInCurve;
    // There is something to fade out only if the last step was still audible. After a rest or a
    // completed gate release the incoming level is 0, and the outgoing one then stays 0 through
    // the crossfade.
    timing.outgoingLevel = timing.incomingLevel > 0.0f ? 1.0f : 0.0f;
    timing.incomingLevel = 0.0f;
    if (converts)
        timing.crossfadeTicksPerBlock = ticksPerBlock;

    TimingStep& current = *StepAt(step);
    const int crossfadeType = std::clamp(mXFadeType.GetIntValue(), 0, 2);
    if (converts) {
        const double lengthBlocks = length / ticksPerBlock;
        const double nextBlocks = nextLength / ticksPerBlock;
        // For steps of 20 and 30 blocks the limit is 2 * 20 - 12 = 28, so a running crossfade of
        // 40 is cut to 28. Two steps of 5 blocks would give -2, which the max turns into 0,
        // meaning no crossfade.
        const double limit = std::max(0.0, 2.0 * std::min(lengthBlocks, nextBlocks) - kCrossfadeMargin);
        timing.crossfadeLength = std::min(timing.crossfadeLength, static_cast<std::int32_t>(limit));
        double prepared = 0.0;
        if (crossfadeType == kXFadeTime)
            prepared = current.GetCrossfadeBlocks(voices, lane);
        else if (crossfadeType == kXFadeTempo)
            prepared = current.GetCrossfadeTicks(voices, lane) / ticksPerBlock;
        prepared /= speed;
        // The crossfade at the end of this step may take what the running one leaves of both
        // steps: 20 + 30 - 28 = 22 blocks at most in the example above.
        prepared = std::min(prepared, std::max(0.0, lengthBlocks + nextBlocks - timing.crossfadeLength));
        timing.preparedCrossfadeLength = static_cast<std::int32_t>(std::lround(prepared));
    }
    // These shapes belong to the change at the end of this step. The curves for the running
    // crossfade were copied from the prepared ones above, before being replaced here.
    timing.preparedFadeOutCurve = static_cast<float>(current.GetFadeOutShape().GetIntValue()) * 0.01f;
    timing.preparedFadeInCurve = static_cast<float>(current.GetFadeInShape().GetIntValue()) * 0.01f;

    if (timing.crossfadeLength <= 0) {
        timing.crossfadeActive = 0;
        timing.crossfadeLeft = 0.0f;
        timing.outgoingLevel = 0.0f;
        timing.incomingLevel = 1.0f;
    } else {
        timing.crossfadeActive = 1;
        timing.crossfadeLeft = static_cast<float>(timing.crossfadeLength);
    }

    // Crossfades are centred on the step boundary. The running one began half its length early,
    // which this step makes up, and the prepared one will again begin half its length early. With
    // 20 and 10 blocks at 0.5 ticks per block the shift is 0.5 * 10 * 0.5 = 2.5 ticks.
    const double crossfadeShift =
        converts ? 0.5 * (timing.crossfadeLength - timing.preparedCrossfadeLength) * ticksPerBlock : 0.0;
    // The last step's overrun is still in stepRemaining as zero or a negative number. Adding keeps
    // the sequence on the clock: -0.25 plus 12 gives 11.75, where an assignment would drift by up
    // to a pass per step.
    timing.stepRemaining += std::max(0.0, length + carry + crossfadeShift);
    timing.stepDuration = timing.stepRemaining;
    // The crossfade may not outlast the step, for instance when an overrun has shortened it.
    if (converts && timing.crossfadeLeft > timing.stepRemaining / ticksPerBlock)
        timing.crossfadeLeft = static_cast<float>(timing.stepRemaining / ticksPerBlock);

    if (tempo && sync) {
        if (RhythmicStepGeneratorSubRateParams* masterState = mHost->GetSyncMasterState(state)) {
            const TimingLaneState& master = masterState->timing;
            const double elapsed = timing.lastClockPosition -
                                   (master.clockStartTick + static_cast<double>(master.clockStartFraction));
            // Taking over the master's countdown makes this note resynchronise together with it,
            // however late it started.
            timing.masterCountdown = master.masterCountdown;
            timing.masterLength = master.masterLength;
            // The note is aligned to a grid of 12 ticks counted from the master's start. fmod
            // keeps the sign of its argument, so a negative elapsed time is lifted back into the
            // range.
            double modulo = std::fmod(elapsed, 12.0);
            if (modulo < 0.0)
                modulo += 12.0;
            const double t = 12.0 - modulo;
            // At 27 ticks elapsed the modulo is 3 and t is 9: a step of 24 loses 3 ticks and plays
            // 21, as if begun on the grid point just passed. At 33 ticks t is 3: the step waits 3
            // ticks, and its remaining time grows to 27 because the delay is counted down along
            // with it.
            if (t > 6.0 && timing.stepRemaining > t) {
                timing.startDelay = 0.0;
                timing.stepRemaining += t - 12.0;
                timing.stepDuration += t - 12.0;
            } else {
                timing.startDelay = t;
                timing.stepRemaining += t;
                timing.stepDuration += t;
                mHost->OnStartDelay(voices, lane, state, t);
            }
        }
    }
    // The keys now match this step, so the next pass does not mistake the step change for an
    // edited duration.
    CacheDurationKeys(timing, step);
}

void TimingLane::FinishStepChange(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    // The host hears of the change before StartStepGate asks it for the gate percentage, so the
    // percentage is read after the host has reacted.
    mHost->OnStepChanged(voices, lane, state);
    StartStepGate(voices, lane, state);
}

// ----- The pass. -----

int TimingLane::ProcessStepTiming(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    TimingLaneState& timing = state.timing;
    SequenceRecord& record = GetRecord(state);
    const int count = GetSteps().GetStepCount();
    // Nothing is counted without steps or before ResetSequence has started the record; the state
    // stays as it is.
    if (count <= 0 || !record.started)
        return TimingStep::kNote;

    const bool tempo = IsTempoMode();
    const SoundingSlotClock clock = tempo ? ReadTimingLaneClock(voices) : SoundingSlotClock{};
    // The time this pass consumes: the clock's movement in ticks, or one block. The countdowns for
    // master, step and gate subtract this same amount.
    const double advance = tempo ? Ticks(clock.advance) : 1.0;
    const double ticksPerBlock = tempo ? clock.ticksPerBlock : 1.0;
    const double position = Ticks(clock.position);

    // 1. The start delay of a note aligned to its master; a clock that
    // jumped back pulls the step's start with it.
    if (tempo) {
        if (timing.startDelay > 0.0) {
            // Both levels are held at 0 until the delay has run out, then the incoming one opens
            // fully. The step's own countdown runs on meanwhile, since it was lengthened by the
            // delay.
            timing.startDelay -= advance;
            if (timing.startDelay <= 0.0) {
                timing.incomingLevel = 1.0f;
            } else {
                timing.outgoingLevel = 0.0f;
                timing.incomingLevel = 0.0f;
            }
        }
        if (timing.lastClockPosition > position)
            timing.lastClockPosition = position;
    }

    // 2. The list shrank under the current step: go on from its last step.
    if (record.step >= count || timing.soundingStep >= count) {
        record.step = count - 1;
        // GoToStep adds to the remaining time, so what was left of the removed step would
        // otherwise lengthen the new one.
        timing.stepRemaining = 0.0;
        GoToStep(GetCurrentStep(voices, lane, state), voices, lane, state, false);
        FinishStepChange(voices, lane, state);
        return StepType(timing.soundingStep);
    }

    // 3. An edited duration restarts the step from its new length.
    const int current = timing.soundingStep;
    TimingStep* const currentStep = StepAt(current);
    if (DurationKeysChanged(timing, currentStep)) {
        timing.stepRemaining = GetNominalLength(current, voices, lane);
        const int percent = std::clamp(mHost->GetGatePercent(voices, lane, state), 0, 100);
        timing.gateLength = static_cast<float>(percent * timing.stepRemaining / 100.0);
        timing.gateRemaining = timing.gateLength;
        // Storing the new keys makes the restart happen once per edit instead of on the following
        // passes too.
        CacheDurationKeys(timing, current);
    }

    // 4. The master countdown.
    bool masterEndsInBlock = false;
    if (mHost->UsesMaster()) {
        const double before = timing.masterCountdown;
        timing.masterCountdown -= advance;
        if (tempo) {
            if (timing.masterCountdown <= kMasterEndTicks) {
                // The resync takes over the rest of the pass, so the function returns before the
                // step and gate countdowns are touched.
                mHost->MasterResync(voices, lane, state);
                return StepType(timing.soundingStep);
            }
            // True when another movement of the same size would use up the master countdown. With
            // 0.5 ticks per pass and 0.3 left, a step ending now is not advanced, because the
            // resync on the next pass is about to start a step anyway.
            masterEndsInBlock = advance > timing.masterCountdown;
        } else if (before <= 1.0) {
            mHost->MasterResync(voices, lane, state);
        }
    } else {
        timing.masterCountdown -= advance;
    }

    // 5. The end of the step.
    timing.stepRemaining -= advance;
    if (timing.stepRemaining <= 0.0 && !masterEndsInBlock) {
        // A held gate step does not move on. In Tempo mode it is given its full duration again and
        // stays on the clock; in block mode it rests at 0, so the next pass asks again and leaves
        // the step as soon as the hold ends.
        if (IsHeldAtGateStep(voices, lane, state)) {
            if (tempo)
                timing.stepRemaining += timing.stepDuration;
            else
                timing.stepRemaining = 0.0;
            return StepType(timing.soundingStep);
        }
        if (record.running) {
            SequenceControl& control = GetSequenceControl();
            int next;
            if (control.GetSoloStepIndex() != -1)
                next = control.ApplySoloStep(record.step);
            else
                next = control.NextStep(voices, lane, state, record, &record.mapEntry);
            mHost->ChooseMasterStep(voices, lane, state);
            // The remaining time is zero or negative here and is passed on to the next step by
            // GoToStep. No sync is asked for, since alignment to a master belongs to the start of
            // a note.
            GoToStep(next, voices, lane, state, false);
            FinishStepChange(voices, lane, state);
            return StepType(timing.soundingStep);
        }
        // The sequence has finished: the last step fades away.
        timing.outgoingLevel = 0.0f;
        // The level drops by a fixed amount per pass and stops at exactly 0; the test beforehand
        // keeps it from going negative.
        timing.incomingLevel =
            timing.incomingLevel < kGateReleaseStep ? 0.0f : timing.incomingLevel - kGateReleaseStep;
        return StepType(timing.soundingStep);
    }

    // 6. The gate.
    bool gateEndedNow = false;
    // A progress below 1 means the gate is still open. Once it is 1 this stage is skipped until
    // StartStepGate sets it back to 0.
    if (timing.gateProgress < 1.0f) {
        timing.gateRemaining -= static_cast<float>(advance);
        if (timing.gateRemaining <= 0.0f) {
            if (IsHeldAtGateStep(voices, lane, state)) {
                // While held, block mode pins the rest of the gate at 0, whereas Tempo mode lets
                // it run negative. Either way the gate ends on the first pass after the hold.
                // Returning here also leaves the crossfade and the step progress standing.
                if (!tempo)
                    timing.gateRemaining = 0.0f;
                return StepType(timing.soundingStep);
            }
            timing.gateProgress = 1.0f;
            // At 100 percent the gate lasts as long as the step, so the level is not released and
            // the step runs into the next one. Below that the host is told, and a running
            // crossfade is dropped because it would overwrite the release levels.
            if (mHost->GetGatePercent(voices, lane, state) <= 99) {
                mHost->GateEnd(voices, lane, state);
                timing.crossfadeActive = 0;
                timing.gateReleaseFactor = kGateReleaseFactor;
                timing.outgoingLevel *= kGateReleaseFactor;
                timing.incomingLevel *= kGateReleaseFactor;
                gateEndedNow = true;
            }
        } else if (timing.gateLength > 0.0f &&
                   (!tempo || position - timing.lastClockPosition > kGateProgressMovement)) {
            // With a gate of 12 ticks and 9 left the progress is 0.25. In Tempo mode it moves only
            // once the clock has passed the step's start.
            timing.gateProgress = 1.0f - timing.gateRemaining / timing.gateLength;
        }
    }

    // 7. The release after the gate, from the pass after the gate ended.
    if (!gateEndedNow && timing.gateProgress >= 1.0f && timing.gateReleaseFactor > 0.0f) {
        // The factor falls by a fixed step per pass and is multiplied into levels already reduced,
        // so the release gets steeper as it goes. At factor 0 the levels are 0 too, and the
        // condition above ends the stage.
        timing.gateReleaseFactor = timing.gateReleaseFactor < kGateReleaseStep
                                       ? 0.0f
                                       : timing.gateReleaseFactor - kGateReleaseStep;
        timing.outgoingLevel *= timing.gateReleaseFactor;
        timing.incomingLevel *= timing.gateReleaseFactor;
    }

    // 8. The crossfade.
    if (timing.crossfadeActive) {
        if (std::clamp(mXFadeType.GetIntValue(), 0, 2) == kXFadeTempo && ticksPerBlock > 0.0 &&
            timing.crossfadeTicksPerBlock > 0.0) {
            // A tempo crossfade keeps its length in ticks when the tempo changes: 20 blocks left
            // at 0.5 ticks per block become 10 blocks at 1.0.
            timing.crossfadeLeft =
                static_cast<float>(timing.crossfadeLeft * (timing.crossfadeTicksPerBlock / ticksPerBlock));
            timing.crossfadeTicksPerBlock = ticksPerBlock;
        }
        timing.crossfadeLeft -= 1.0f;
        if (timing.crossfadeLeft <= 1.0f || timing.crossfadeLength <= 0) {
            timing.crossfadeActive = 0;
            timing.outgoingLevel = 0.0f;
            timing.incomingLevel = 1.0f;
        } else {
            // c runs from 1 down to 0. Halfway, at c = 0.5, a curve of 0 gives 0.5 for both
            // levels, a curve of 1 gives 0.25 and a curve of -1 gives 0.75. An outgoing level that
            // began at 0 is not raised.
            const float c = timing.crossfadeLeft / static_cast<float>(timing.crossfadeLength);
            if (timing.outgoingLevel > 0.0f)
                timing.outgoingLevel = ((c - 1.0f) * timing.fadeOutCurve + 1.0f) * c;
            timing.incomingLevel = (1.0f - c * timing.fadeInCurve) * (1.0f - c);
        }
    }

    // 9. Progress through the step.
    timing.stepProgress =
        timing.stepDuration != 0.0 ? static_cast<float>(1.0 - timing.stepRemaining / timing.stepDuration) : 1.0f;

    // 10. A rest step stays silent. The step list does not change within
    // the pass: the step looked up above is the one playing unless a step
    // change since made another current.
    const int type = timing.soundingStep == current ? StepTypeOf(currentStep) : StepType(timing.soundingStep);
    // Silenced after the crossfade stage, which may just have raised the level. The outgoing step
    // can still fade, and the 0 left here tells GoToStep that the rest has nothing to fade out.
    if (type == TimingStep::kRest)
        timing.incomingLevel = 0.0f;
    return type;
}

bool TimingLane::IsHeldAtGateStep(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    const int count = GetSteps().GetStepCount();
    const int step = state.timing.soundingStep;
    if (count <= 0 || step < 0 || step >= count || StepType(step) != TimingStep::kGate)
        return false;
    SequenceRecord& record = GetRecord(state);
    // A peek leaves the sequence where it is, so this test can be repeated on each pass of a hold.
    // The host makes the final decision and is told whether the sequence would come back to the
    // same step.
    const int next =
        GetSequenceControl().PeekNextStep(record.step, voices, lane, state, &record.mapEntry, record);
    return mHost->HoldsGateStep(voices, lane, state, next == step);
}

bool TimingLane::IsRestStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // Once the timing has made a step current, that is the step playing
    // (the record may have moved past steps that lost their draw).
    const int step = state.timing.stepCounter > 0 ? state.timing.soundingStep : GetCurrentStep(voices, lane, state);
    return StepAt(step) != nullptr && StepType(step) == TimingStep::kRest;
}

bool TimingLane::IsCurrentStepRest(const ModulationSourceData* voices, int lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    // Starts the sequence if this note has not done so yet, so the question can be asked ahead of
    // StartLane. The answer comes from the record, as no step may have been made current by then.
    ResetSequence(voices, lane, state);
    const int step = GetRecord(state).step;
    return StepAt(step) != nullptr && StepType(step) == TimingStep::kRest;
}

// ----- Control side. -----

void TimingLane::SetMode(int mode)
{
    // Sets the enabled flags and leaves mMode alone. RefreshStepEnablement reads mMode itself, so
    // the parameter must already hold the mode passed in.
    const bool tempo = mode == kTempoMode;
    mSwing.SetEnabled(tempo);
    mSwingResolution.SetEnabled(tempo);
    mSpeedRatio.SetEnabled(tempo);
    mSpeed.SetEnabled(!tempo);
    RefreshStepEnablement();
}

void TimingLane::RefreshStepEnablement()
{
    const bool tempo = IsTempoMode();
    const int crossfadeType = std::clamp(mXFadeType.GetIntValue(), 0, 2);
    TimingStepList& steps = GetSteps();
    const int count = steps.GetNumChildren();
    for (int i = 0; i < count; ++i)
        static_cast<TimingStep*>(steps.GetChildObject(i))->RefreshEnablement(tempo, crossfadeType);
}

void TimingLane::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mMode) {
        // The parameter has its new value by now, so the flags are brought up to date before the
        // host and then the base class hear of the change.
        SetMode(mMode.GetIntValue());
        mHost->TimingModeChanged(IsTempoMode());
    }
    else if (child == &mXFadeType)
        RefreshStepEnablement();
    Base::HandleChildValueChanged(child, changeType);
}

void TimingLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<TimingLane&>(*this);
    const ParameterValue name = self.mName.GetValue();
    // A name value that is not a string is stored as an empty name.
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
    self.GetSteps().WriteSteps(*message.mutable_steps());
    self.mMode.StoreValue(*message.mutable_mode());
    self.mSwing.StoreValue(*message.mutable_swing_signed_percent());
    self.mSwingResolution.StoreValue(*message.mutable_swing_resolution());
    self.mXFadeType.StoreValue(*message.mutable_crossfade_type());
    self.mSpeed.StoreValue(*message.mutable_speed_multiplier());
    self.mSpeedRatio.StoreValue(*message.mutable_speed_ratio());
    self.GetSequenceControl().WriteToMessage(*message.mutable_sequence_control());
}

void TimingLane::ReadFromMessage(const Message& message)
{
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
    mMode.RecallValue(message.mode());
    mSwing.RecallValue(message.swing_signed_percent());
    mSwingResolution.RecallValue(message.swing_resolution());
    mXFadeType.RecallValue(message.crossfade_type());
    // Without the field "Speed" keeps its present value, whereas a missing speed ratio below is
    // set to the normal one.
    if (message.has_speed_multiplier())
        mSpeed.RecallValue(message.speed_multiplier());
    if (message.has_speed_ratio())
        mSpeedRatio.RecallValue(message.speed_ratio());
    else
        mSpeedRatio.SetValue(Int(kNormalSpeedRatio), DIRECT);
    TimingStepList& steps = GetSteps();
    steps.ReadSteps(message.steps());
    // The list is attached after its steps have been read and before the sequence control recalls
    // its own settings at the end.
    GetSequenceControl().AttachStepList(&steps);
    const int count = steps.GetNumChildren();
    for (int i = 0; i < count; ++i)
        static_cast<TimingStep*>(steps.GetChildObject(i))->SetDurationDescriptor(*mStepDurationDescriptor);
    // Comes after the steps are in place, because it also sets the enabled flags of the steps just
    // read.
    SetMode(mMode.GetIntValue());
    GetSequenceControl().ReadFromMessage(message.sequence_control());
}

} // namespace Quorvane
