/*
 * Moves a point between steps and writes it, with the joystick added, as two opposed pairs of
 * outputs. ApplyStep stores the start point and the index of the next step; the block methods then
 * interpolate between them by the gate progress, so they depend on ApplyStep or the release branch
 * of SetCurrentStep having filled both. ProcessBlock serves one voice lane, and ProcessBlockLanes
 * does the same for a set of lanes, using vector arithmetic when the target is constant for the
 * pass.
 */
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Modulation/ChannelValues.h"

namespace Quorvane {

namespace {

constexpr int kJoystickX = 16;
constexpr int kJoystickY = 17;
constexpr float kJoystickCentre = 64.0f;

// The joystick axes' places among the high-resolution controllers, known
// at compile time (ChannelValues::GetHighResolutionIndex).
constexpr int HighResolutionIndexOf(int controller)
{
    for (int i = 0; i < 3; ++i) {
        if (ChannelValues::kHighResolutionControllers[i] == controller)
            return i;
    }
    // No match gives -1, which the static_assert in Joystick turns into a build error instead of a
    // bad array index.
    return -1;
}

template <int kController>
float Joystick(const ChannelValues* channel)
{
    constexpr int kIndex = HighResolutionIndexOf(kController);
    static_assert(kIndex >= 0, "the joystick axes are high-resolution controllers");
    // Without channel values the centre is returned, which JoystickOffset turns into exactly 0, so
    // the point stays where the steps put it.
    if (channel == nullptr)
        return kJoystickCentre;
    return static_cast<float>(channel->highResolution[kIndex]);
}

// The joystick's share of a position: 1 adds −126, 64 nothing, 127 +127;
// below 1 the position is pushed past the left (or lower) edge.
float JoystickOffset(float joystick)
{
    // The factor is 127 ÷ 63, the travel from the centre to either end: a joystick at 96 adds 32 ×
    // 2.0158732, about 64.5. The constant for values below 1 lies just beyond -127, so a point at
    // 0 already takes the clamped branch of WriteAxis.
    return joystick < 1.0f ? -127.00001f : (joystick - kJoystickCentre) * 2.0158732f;
}

// `value` is the even index of the positive output; the negative one follows two places later, and
// the odd places between are zeroed.
void WriteAxis(ModulatorBaseSubRateParams& block, int lane, int value, float position)
{
    float plus;
    float minus;
    // Point and joystick together can leave the square, as with 100 + 127 = 227, so the outputs
    // are pinned to exactly ±1 here.
    if (position < -127.0f) {
        plus = -1.0f;
        minus = 1.0f;
    } else if (position > 127.0f) {
        plus = 1.0f;
        minus = -1.0f;
    } else {
        // The factor is 1 ÷ 127: a position of 63.5 gives about 0.5 and -0.5.
        plus = position * 0.007874016f;
        minus = -plus;
    }
    OutputValue(block, value, lane) = plus;
    OutputValue(block, value + 1, lane) = 0.0f;
    OutputValue(block, value + 2, lane) = minus;
    OutputValue(block, value + 3, lane) = 0.0f;
}

// WriteAxis for the voice lanes of `mask` (the others keep their outputs),
// the four positions at once.
inline void WriteAxisLanes(ModulatorBaseSubRateParams& block, int value, Float4 position, Float4 mask)
{
    const Float4 plus = Select(CompareLess(position, Float4(-127.0f)), Float4(-1.0f),
                               Select(CompareGreater(position, Float4(127.0f)), Float4(1.0f),
                                      position * Float4(0.007874016f)));
    // Two neighbouring output numbers share one Output, the even one in `value` and the odd one in
    // `companion`, each with four voice lanes. Start 0 therefore selects outputs 0 and 1, and
    // start 4 selects outputs 2 and 3.
    ModulatorBaseSubRateParams::Output& first = block.outputs[(value >> 1) & 3];
    ModulatorBaseSubRateParams::Output& second = block.outputs[((value + 2) >> 1) & 3];
    // Lanes outside the mask get their old contents written back, so a whole vector can be stored
    // without disturbing them.
    Select(mask, plus, Float4::Load(first.value)).Store(first.value);
    Select(mask, Float4(0.0f), Float4::Load(first.companion)).Store(first.companion);
    // The sign flipped, as the scalar negation does (zeros included).
    Select(mask, Xor(plus, Float4(-0.0f)), Float4::Load(second.value)).Store(second.value);
    Select(mask, Float4(0.0f), Float4::Load(second.companion)).Store(second.companion);
}

// WriteVectorOutputs, inline in the lane's block (it runs every block of
// every running envelope).
[[gnu::always_inline]] inline void WriteOutputs(const ModulationSourceData* voices, int lane,
                                                RhythmicStepGeneratorSubRateParams& state, float x, float y)
{
    const ChannelValues* channel = voices != nullptr ? voices->GetChannelValues() : nullptr;
    WriteAxis(state, lane, 0, x + JoystickOffset(Joystick<kJoystickX>(channel)));
    WriteAxis(state, lane, 4, y + JoystickOffset(Joystick<kJoystickY>(channel)));
}

} // namespace

VectorEGLane::VectorEGLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    GetStepList()->CreateChildObjectsDirectly(0, kDefaultStepCount);
}

void VectorEGLane::WriteVectorOutputs(const ModulationSourceData* voices, int lane,
                                      RhythmicStepGeneratorSubRateParams& state, float x, float y)
{
    WriteOutputs(voices, lane, state, x, y);
}

inline bool VectorEGLane::GetGlidePosition(const ModulationSourceData* voices, int lane,
                                           RhythmicStepGeneratorSubRateParams& state, float& x, float& y)
{
    // The index was stored by ApplyStep or SetCurrentStep. If it no longer names a step, the point
    // falls back to the centre rather than keeping its last position.
    VectorEGStep* next = GetSteps().GetStepAt(GetNextStep(GetRecord(state)));
    if (next == nullptr) {
        x = 0.0f;
        y = 0.0f;
        return false;
    }
    const float g = state.timing.gateProgress;
    const float x0 = state.vectorStart[0];
    const float y0 = state.vectorStart[1];
    // Linear interpolation: from -100 toward 100 at progress 0.25 gives -50. The target is read
    // anew on each call, so modulation of the next step bends a glide that is already under way.
    x = x0 + g * (next->GetXForLane(voices, lane) - x0);
    y = y0 + g * (next->GetYForLane(voices, lane) - y0);
    return true;
}

void VectorEGLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    VectorEGStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return;
    SequenceRecord& record = GetRecord(state);
    // The successor is chosen once at the step start and kept in the record, so the blocks that
    // follow glide toward one fixed step index.
    record.spare[0] = static_cast<std::uint32_t>(
        GetSequenceControl().PeekNextStep(record.step, voices, lane, state, &record.mapEntry, record));
    const float x = step->GetXForLane(voices, lane);
    const float y = step->GetYForLane(voices, lane);
    // The start point is stored without the joystick, which is added only on output; storing the
    // sum would count the joystick twice in the glide.
    state.vectorStart[0] = x;
    state.vectorStart[1] = y;
    WriteVectorOutputs(voices, lane, state, x, y);
}

void VectorEGLane::ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    float x;
    float y;
    // The result can be ignored because x and y are set in both cases; without a next step the
    // joystick alone shapes the outputs.
    GetGlidePosition(voices, lane, state, x, y);
    WriteOutputs(voices, lane, state, x, y);
}

void VectorEGLane::ProcessBlockLanes(const ModulationSourceData* voices, std::uint32_t lanes,
                                     RhythmicStepGeneratorSubRateParams& state)
{
    // What ProcessBlock does lane by lane: nothing it writes (the outputs)
    // moves the next step, the glide's start and progress or the joystick.
    const VectorEGStep* next = GetSteps().GetStepAt(GetNextStep(GetRecord(state)));
    const ChannelValues* channel = voices != nullptr ? voices->GetChannelValues() : nullptr;
    const float g = state.timing.gateProgress;
    const float x0 = state.vectorStart[0];
    const float y0 = state.vectorStart[1];
    // Positions held for the pass are read once for every lane; others lane
    // by lane, after the lanes before wrote their outputs.
    Float4 heldX;
    Float4 heldY;
    // False when there is no next step or when a position may differ within the pass; both cases
    // go to the loop below.
    const bool held = next != nullptr && next->GetPositionsForPass(voices, heldX, heldY);
    if (held) {
        // Lane by lane arithmetic, four lanes at a time.
        const Float4 x = Float4(x0) + Float4(g) * (heldX - Float4(x0));
        const Float4 y = Float4(y0) + Float4(g) * (heldY - Float4(y0));
        const Float4 mask = LaneMaskFromBits(lanes & 0xFu);
        WriteAxisLanes(state, 0, x + Float4(JoystickOffset(Joystick<kJoystickX>(channel))), mask);
        WriteAxisLanes(state, 4, y + Float4(JoystickOffset(Joystick<kJoystickY>(channel))), mask);
        return;
    }
    // Only lanes whose bit is set are handled: a mask of 5 runs lanes 0 and 2. Without a next step
    // they get the centre plus the joystick.
    for (int lane = 0; lane < 4; ++lane) {
        if ((lanes & (1u << lane)) == 0)
            continue;
        float x = 0.0f;
        float y = 0.0f;
        if (next != nullptr) {
            x = x0 + g * (next->GetXForLane(voices, lane) - x0);
            y = y0 + g * (next->GetYForLane(voices, lane) - y0);
        }
        WriteAxis(state, lane, 0, x + JoystickOffset(Joystick<kJoystickX>(channel)));
        WriteAxis(state, lane, 4, y + JoystickOffset(Joystick<kJoystickY>(channel)));
    }
}

void VectorEGLane::SetCurrentStep(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state, int step)
{
    SequenceControl& control = GetSequenceControl();
    // The end step is limited to the last step of the list, so it becomes -1 when the list is
    // empty.
    const int end = std::min(control.GetEndStep(voices, lane), GetStepCount() - 1);
    if (step != end) {
        RhythmicStepGeneratorLaneWithStepList::SetCurrentStep(voices, lane, state, step);
        return;
    }
    // The release jump: glide on from where the point is now.
    float x;
    float y;
    // This must come before the record and the start point are overwritten, since the position is
    // computed from both.
    GetGlidePosition(voices, lane, state, x, y);
    SequenceRecord& record = GetRecord(state);
    // The record moves to the end step, at least 0 for an empty list, and the same step becomes
    // the glide target below. The point thus travels to it instead of jumping as in ApplyStep.
    record.step = std::max(0, end);
    record.running = 0;
    record.spare[0] = static_cast<std::uint32_t>(step);
    // The start point is cut to whole units toward zero, so a glide caught at -12.7 continues from
    // -12.
    state.vectorStart[0] = std::trunc(x);
    state.vectorStart[1] = std::trunc(y);
}

void VectorEGLane::WriteToMessage(Message& message) const
{
    const_cast<VectorEGLane&>(*this).GetSteps().WriteSteps(*message.mutable_steps());
}

void VectorEGLane::ReadFromMessage(const Message& message)
{
    GetSteps().ReadSteps(message.steps());
    // The list is attached after reading, when its steps are already in place.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
