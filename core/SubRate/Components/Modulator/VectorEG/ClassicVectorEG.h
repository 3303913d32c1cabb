#pragma once

#include <cstdint>

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

namespace ZarnProtocolMessage {
class Modulator;
}

namespace Quorvane {

class TimingLane;

// The classic vector envelope: a point in the X/Y plane moving through five
// points (steps 0 to 4), looping inside 0 .. 3 while the note is held and
// going to point 4 at note-off. A step generator (RhythmicStepGenerator,
// GetClassicVectorEGModel) whose one default value lane is the Vector EG
// lane with five steps, timed by the generator's timing lane. The same
// class serves as modulator type "Vector EG" of the slots and as the
// performance's own vector envelope.
//
// Children after the generator's: "Name" (""), "Time/Tempo Mode" ("Time",
// "Tempo"; Time), "Loop Type" ("0->3", "1->3", "2->3", "0<->3", "1<->3";
// "0->3"), "Loop Repeat Count" (0 .. 127, "Off" .. "Inf"; 0), "Volume
// Control" (off) and "Volume Mode" ("Loud", "Smooth"; Loud). Their changes
// are applied to the timing lane and the vector lane: the mode to the
// timing lane's "Mode", the loop type as the sequence controls' loop type
// and loop start (forward from 0, 1 or 2; forward and backward from 0 or
// 1), the repeat count to both controls (127, "Inf", and the counts the
// controls cannot hold repeat without end). Volume Control and Volume Mode
// are kept, stored and recalled; they do not change the sound.
//
// Identity: "Classic Vector EG", source category EG, fixed cost 1000, four
// outputs " X+", " X-", " Y+", " Y-" (the vector lane's output values 0,
// 2, 4, 6), sound-database data type 11, generator kind 1, step times on
// the 60 s "RSG Step Time".
//
// Note-off (ReleaseLane, or ReleaseVoiceLane for the performance): every
// lane of the voice lane goes to step 4 and the timing lane starts that
// step's gate.
//
// The object is also a sound-database record's settings: it keeps the id of
// the record it was copied from and a modified mark that every edit sets
// and a read clears.
//
// Stored as ClassicVectorEG: `name`, the five settings (always), the
// generator and `copied_from_uuid` (the null id as an empty field).
// Reading: the name, the generator (absent: from the empty message), then
// mode, loop type and repeat count, Volume Control, Volume Mode (absent: 0,
// no modulations; a number outside a list reads 0), then the copied-from
// id (any length but 16 bytes clears it); the settings are applied to the
// lanes again after the generator was read. The superseded
// `trigger_at_note_on` and `threshold_signed_percent` are neither written
// nor read.
//
// Threads: parameters and storage on the control side; the release and
// every per-voice operation run on the sub-rate side without allocation,
// lock or system call.
class ClassicVectorEG : public TypedStorableObjectBase<ZarnProtocolMessage::ClassicVectorEG, RhythmicStepGenerator> {
public:
    using StoredMessage = ZarnProtocolMessage::ClassicVectorEG;

    static constexpr int kPointCount = 5;
    static constexpr int kReleaseStep = 4;
    static constexpr int kLoopEndStep = 3;
    static constexpr int kEndlessRepeatCount = 127;

    enum LoopType : int {
        kLoop0To3Forward = 0,
        kLoop1To3Forward = 1,
        kLoop2To3Forward = 2,
        kLoop0To3ForwardBackward = 3,
        kLoop1To3ForwardBackward = 4,
    };

    explicit ClassicVectorEG(ModulationContext* context);

    const char* GetTypeName() const override { return "Classic Vector EG"; }
    const char* GetDisplayName() const override { return "Classic Vector EG"; }
    int GetSourceCategory() const override { return kSourceCategoryEG; }
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < 4; }
    const char* GetOutputName(int outputIndex) const override;
    // DATA_TYPE_CLASSIC_VECTOR_EG, then the end mark.
    const int* GetDatabaseTypes() override;
    int GetDatabaseDataType() const { return 11; }

    // Note-off of the voice's lane.
    void ReleaseLane(Voice& voice, ModulatorBaseSubRateParams& params) override;
    // The release of one lane of a params block: nothing unless the lane
    // runs; else every lane to step 4, then the timing lane's gate.
    void ReleaseVoiceLane(const ModulationSourceData* voices, Params& state, int lane);

    Uuid GetCopiedFromDatabaseUuid() override { return mCopiedFrom; }
    void SetCopiedFromDatabaseUuid(const Uuid& uuid) override;
    bool IsModified() const { return mModified; }
    void SetModified(bool modified) { mModified = modified; }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void WriteToMessage(StoredMessage& message) const;
    void ReadFromMessage(const StoredMessage& message);
    void Store(StoredMessage& message) const override { WriteToMessage(message); }
    void Recall(const StoredMessage& message) override { ReadFromMessage(message); }
    // The member `classic_vector_eg` of a slot's Modulator message.
    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    // The first slot's lane of the Vector EG kind; null when there is none.
    RhythmicStepGeneratorLaneBase* GetVectorLane() { return FindLaneOfType(kLaneTypeVectorEG); }

    StringParameter& GetNameParameter() { return mName; }
    IntParameter& GetTimeTempoMode() { return mMode; }
    IntParameter& GetLoopType() { return mLoopType; }
    IntParameter& GetLoopRepeatCount() { return mLoopRepeatCount; }
    BoolParameter& GetVolumeControl() { return mVolumeControl; }
    IntParameter& GetVolumeMode() { return mVolumeMode; }

private:
    // The lanes the settings act on: the timing lane, then the vector lane.
    template <class F>
    void ForTimingAndVectorLane(F&& visit);
    void SetUpLoop(RhythmicStepGeneratorLaneBase& lane);
    void ApplyMode();
    void ApplyLoopType();
    void ApplyLoopRepeatCount();

    StringParameter mName;
    IntParameter mMode;
    IntParameter mLoopType;
    IntParameter mLoopRepeatCount;
    BoolParameter mVolumeControl;
    IntParameter mVolumeMode;

    // The timing lane as the generator built it (null when it is a plain
    // frame).
    TimingLane* mTiming = nullptr;
    Uuid mCopiedFrom;
    bool mModified = false;
    bool mReading = false;
};

} // namespace Quorvane
