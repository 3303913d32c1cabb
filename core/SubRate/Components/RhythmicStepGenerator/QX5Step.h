#pragma once

#include <atomic>
#include <cstdint>

#include "Bank/PCM/SampleStartUsageRecord.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ReadOnlyIntParameter.h"
#include "Parameter/UuidParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/PcmOsc/StartOffsetParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

class MultiSampleBase;

// A step of the Sample lane: which multisample plays in the step, and how.
//
// Children, after "Probability": "MultiSample" (UUID, null), "Channel
// Select" ("Stereo", "Left", "Right"; 0), "Start Offset" (the step's own
// StartOffsetParameterDescriptor; 0), "Reverse One-Shot" (off, disabled at
// first), "Octave" (-2 .. 2, modulatable), "Transpose" (-12 .. 12
// semitones), "Tune" (-99 .. 99 cents), "Trim" (tenths of a dB, -850 = minus
// infinity .. 0, modulatable), "Has Reverse Sample" (read-only, disabled)
// and "Fixed Pitch" ("Original", "Off", "On", "On + Pitch Lane"; 0).
//
// The multisample. "MultiSample" names a multisample of the sample banks;
// the step resolves it (none when its bank is not loaded) when it reads its
// message and whenever "MultiSample", "Start Offset" or "Reverse One-Shot"
// changes, and attaches it: the range of "Start Offset" follows it (a start
// offset it lacks becomes 0), "Start Offset" is enabled while the
// multisample has start offsets, "Reverse One-Shot" is off and it has a
// forward sample, "Channel Select" while it has a stereo sample to choose
// a channel of, and "Has Reverse Sample" tells whether it has a reverse
// sample. The step takes start-region references (the reference flag) only
// when the multisample's bank does not preload its start caches.
//
// Start regions. While the step belongs to an active program (an ancestor
// that is a SampleStartUsageOwner answers a usage record) it registers the
// region of its multisample's samples ("Start Offset", "Reverse One-Shot")
// there; a wave sequence can also register the step into a record of its
// own (RegisterSampleStarts). Once registered, the step belongs to that
// record: a change of the three values gives the old region back and
// registers the new one in the same record, until the step is unregistered
// (UnregisterSampleStarts), destroyed or the record goes. A step gives back
// exactly what it registered, whatever values the caller passes. Outside a
// record, a referenced step only prepares its region (a hint to the cache
// pool).
//
// Stored as QX5Step: `multisample` (`uuid`: the 16 bytes of "MultiSample";
// `channel_select`: "Channel Select"), `start_offset`, `reverse`, `octave`,
// `trim_db`, `probability_unsigned_percent`, `transpose_semitones`,
// `tune_cents`, `fixed_pitch_select` (an identity table; a number outside
// it reads as "Original"). The message's own `channel_select` (2) is never
// written nor read. Reading takes every field (absent: the default) but
// "Probability", which it takes only when present and never from the
// default instance; while reading, the step's own change handling is
// silent and it resolves and attaches once at the end.
//
// Threads: edits, storage and the multisample's resolution on the control
// side; resolution, attachment and release take the engine context's
// object-tree write lock themselves (recursive). The sub-rate side reads
// the values and the resolved multisample (FillOverrides, GetTrimGain).
class QX5Step : public TypedStorableObjectBase<ZarnProtocolMessage::QX5Step, RhythmicStepGeneratorStepBase>,
                private SampleStartUsageRecord::User {
public:
    using Message = ZarnProtocolMessage::QX5Step;
    using FixedPitchSelect = PcmOscInitOverrides::FixedPitchSelect;

    QX5Step(const char* name, RhythmicStepGeneratorLaneBase* lane);
    // ReleaseMultiSample with the current values and the final flag.
    ~QX5Step() override;

    UuidParameter& GetMultiSampleParameter() { return mMultiSample; }
    IntParameter& GetChannelSelect() { return mChannelSelect; }
    IntParameter& GetStartOffset() { return mStartOffset; }
    BoolParameter& GetReverse() { return mReverse; }
    IntParameter& GetOctave() { return mOctave; }
    IntParameter& GetTranspose() { return mTranspose; }
    IntParameter& GetTune() { return mTune; }
    IntParameter& GetTrim() { return mTrim; }
    ReadOnlyBoolParameter& GetHasReverseSampleParameter() { return mHasReverseSample; }
    IntParameter& GetFixedPitch() { return mFixedPitch; }
    StartOffsetParameterDescriptor& GetStartOffsetDescriptor() { return mStartOffsetDescriptor; }

    // ----- Sub-rate side. -----

    // The resolved multisample; null for none.
    const MultiSampleBase* GetMultiSample() const { return mResolved.load(std::memory_order_acquire); }
    // "Fixed Pitch".
    int GetFixedPitchValue() const { return mFixedPitch.GetIntValue(); }
    // "Trim" of the voice lane as modulated now, as a linear gain (0 at
    // -85.0 dB and below).
    float GetTrimGain(const ModulationSourceData* voices, int lane) const;
    // The overrides' fields that come from the step alone: multisample,
    // start offset, reverse, octave (modulated), transpose, tune, channel
    // ("Channel Select" while it is enabled, else 0) and fixed pitch. Gain
    // and pitch-lane offset are left as they are.
    void FillOverrides(const ModulationSourceData* voices, int lane, PcmOscInitOverrides& overrides) const;
    // The oscillator's pitch offset of the step in 16.16 semitones:
    // integer part of ((octave x 12 + transpose) + tune x 0.01) x 65536
    // (the sum of octave and transpose in single precision, the tune added
    // in double precision, the product taken to single precision).
    std::int32_t GetPitchOffset(const ModulationSourceData* voices, int lane) const;

    // ----- Control side. -----

    // The reference flag: the step takes start-region references.
    bool IsReferenced() const { return mReferenced; }
    bool HasReverseSample() const { return mHasReverseSample.GetRawValue(); }
    // The record the step's start regions belong to; null for none.
    SampleStartUsageRecord* GetUsageRecord() const { return mUsage; }

    // Looks "MultiSample" up in the sample banks and keeps the result (none
    // when any step of the look-up fails); the "Start Offset" descriptor
    // takes it.
    void ResolveMultiSample();
    // Updates the step from the resolved multisample (see the class
    // comment); then registers its start regions with the active program
    // (or the record the step belongs to), else, when referenced, prepares
    // them.
    void AttachMultiSample();
    // Gives back the start regions the step registered (with `final` it
    // then no longer belongs to their record), then forgets the
    // multisample; the "Start Offset" descriptor takes none. `startOffset`
    // and `reverse` are the values the regions were taken with.
    void ReleaseMultiSample(std::int32_t startOffset, bool reverse, bool final);
    // With a resolved multisample: every sample asks for its start region
    // ("Start Offset", "Start Offset", "Reverse One-Shot") to be kept or
    // loaded; nothing is held.
    void PrepareSampleStarts();
    // With a resolved multisample and the reference flag: every sample
    // registers its start region in `usage`, which the step belongs to from
    // now on (what it had registered before, there or elsewhere, is given
    // back first).
    void RegisterSampleStarts(SampleStartUsageRecord& usage);
    // Gives back what the step registered; it no longer belongs to the
    // record. The arguments are those of the caller's release (start
    // offset, reverse, final flag); the regions given back are the ones the
    // step registered.
    void UnregisterSampleStarts(std::int32_t startOffset, bool reverse, bool final);
    // Resolves and attaches again; with `forget` the old multisample and
    // its registrations are dropped first without giving anything back
    // (its bank may be gone).
    void RefreshMultiSample(bool forget);
    // The usage record of the active program above the step (an ancestor
    // that is a SampleStartUsageOwner and answers one); null otherwise.
    SampleStartUsageRecord* GetActiveProgram();

    // The change handling of "MultiSample", "Start Offset" and "Reverse
    // One-Shot" (silent while the step reads): before a change
    // ReleaseMultiSample with the current values; after it
    // RefreshMultiSample; a value only suggested prepares the start regions
    // when the step is referenced.
    void HandleChildValueAboutToChange(Object* child, ParameterValue& value) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void ChildValueSuggested(Object* child, const ParameterValue& value) override;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    bool IsMultiSampleChild(const Object* child) const;
    Uuid GetMultiSampleUuid() const { return mMultiSample.GetRawValue(); }
    void SampleStartUsageRecordGone(SampleStartUsageRecord& record) override;

    StartOffsetParameterDescriptor mStartOffsetDescriptor;
    UuidParameter mMultiSample;
    IntParameter mChannelSelect;
    IntParameter mStartOffset;
    BoolParameter mReverse;
    IntParameter mOctave;
    IntParameter mTranspose;
    IntParameter mTune;
    IntParameter mTrim;
    ReadOnlyBoolParameter mHasReverseSample;
    IntParameter mFixedPitch;

    std::atomic<MultiSampleBase*> mResolved{nullptr};
    bool mReferenced = false;
    bool mReading = false;
    SampleStartUsageRecord* mUsage = nullptr;
};

using QX5StepList = SequenceControlledStepListOf<QX5Step>;

} // namespace Quorvane
