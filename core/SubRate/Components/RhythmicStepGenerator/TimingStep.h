#pragma once

#include "Parameter/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class RhythmicStepGeneratorDurationParameterDescriptor;

// One step of a timing lane: how long it lasts, how the crossfade into the
// next step runs, and whether it sounds ("Note"), stays silent ("Rest") or
// holds the sequence on itself ("Gate").
//
// Children after "Probability", in order: "Step Type" ("Step Types": Note,
// Rest, Gate), "Duration Note" ("Note Length" without "Off", 9 = "1/8"),
// "Duration Note Multiplier" (1 .. 32, 1), "Duration Time" (blocks of
// 1/750 s on the owning generator's step-duration descriptor, 250), "XFade
// Duration Note" ("Note Length" with "Off", 6 = "1/16"), "XFade Duration
// Note Multiplier" (1 .. 32, 1), "XFade Duration Time" (0 .. 7500 blocks,
// 50), "Fade-in Shape" and "Fade-out Shape" ("Crossfade Shape", -100 ..
// 100, 0). Enablement follows the lane's mode and crossfade type
// (RefreshEnablement).
//
// Stored as TimingStep: `step_type` carries the list position (Gate is
// written as 2; 2 and the declared 3 both read as Gate); the times as
// seconds. Reading prefers the older millisecond fields when present
// (ms × 750 to the nearest block, single precision, × 0.001, cut toward
// zero); an absent seconds field reads 0 s; "Probability" only when
// present.
//
// Threads: control side for edits and storage; the sub-rate side reads
// the values.
class TimingStep : public TypedStorableObjectBase<ZarnProtocolMessage::TimingStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::TimingStep;

    enum StepType : int {
        kNote = 0,
        kRest = 1,
        kGate = 2,
    };
    static constexpr int kDefaultDurationNote = 9;
    static constexpr int kDefaultDurationBlocks = 250;
    static constexpr int kDefaultCrossfadeNote = 6;
    static constexpr int kDefaultCrossfadeBlocks = 50;

    // `lane` is the owning timing lane (its step-duration descriptor is
    // taken when it is one); may be null.
    TimingStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    // Parameter enablement for the lane's mode and crossfade type (0 Off,
    // 1 Time, 2 Tempo).
    void RefreshEnablement(bool tempoMode, int crossfadeType);
    // "Duration Time" takes `descriptor` (value clipped to it).
    void SetDurationDescriptor(const RhythmicStepGeneratorDurationParameterDescriptor& descriptor);
    const RhythmicStepGeneratorDurationParameterDescriptor& GetDurationDescriptor() const
    {
        return *mDurationDescriptor;
    }

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    // A step alone (a copied step's bytes) is stored as its message too.
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

    IntParameter& GetStepType() { return mStepType; }
    IntParameter& GetDurationNote() { return mDurationNote; }
    IntParameter& GetDurationNoteMultiplier() { return mDurationNoteMultiplier; }
    IntParameter& GetDurationTime() { return mDurationTime; }
    IntParameter& GetCrossfadeNote() { return mCrossfadeNote; }
    IntParameter& GetCrossfadeNoteMultiplier() { return mCrossfadeNoteMultiplier; }
    IntParameter& GetCrossfadeTime() { return mCrossfadeTime; }
    IntParameter& GetFadeInShape() { return mFadeInShape; }
    IntParameter& GetFadeOutShape() { return mFadeOutShape; }

    // ----- Per voice lane, with the modulations (sub-rate side). -----

    int GetStepTypeValue() const { return mStepType.GetIntValue(); }
    // Ticks of "Duration Note" × its multiplier.
    double GetDurationTicks(const ModulationSourceData* voices, int lane) const;
    // "Duration Time" in blocks.
    double GetDurationBlocks(const ModulationSourceData* voices, int lane) const;
    // Ticks of "XFade Duration Note" × its multiplier (0 for "Off").
    double GetCrossfadeTicks(const ModulationSourceData* voices, int lane) const;
    // "XFade Duration Time" in blocks.
    double GetCrossfadeBlocks(const ModulationSourceData* voices, int lane) const;

private:
    const RhythmicStepGeneratorDurationParameterDescriptor* mDurationDescriptor;
    IntParameter mStepType;
    IntParameter mDurationNote;
    IntParameter mDurationNoteMultiplier;
    IntParameter mDurationTime;
    IntParameter mCrossfadeNote;
    IntParameter mCrossfadeNoteMultiplier;
    IntParameter mCrossfadeTime;
    IntParameter mFadeInShape;
    IntParameter mFadeOutShape;
};

} // namespace Quorvane
