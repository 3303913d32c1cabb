#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Quorvane {

// A step of the Volume lane: its level. Children, after "Probability":
// "Volume" (tenths of a dB, −850 = minus infinity … +60, default 0,
// modulatable). Stored as VolumeStep: `volume_db` in dB (−1000.0 for minus
// infinity; absent: 0 dB), `probability_unsigned_percent` only when
// present.
//
// Threads: control side for edits and storage; the sub-rate side reads the
// gain.
class VolumeStep : public TypedStorableObjectBase<ZarnProtocolMessage::VolumeStep, RhythmicStepGeneratorStepBase> {
public:
    using Message = ZarnProtocolMessage::VolumeStep;

    VolumeStep(const char* name, RhythmicStepGeneratorLaneBase* lane);

    IntParameter& GetVolume() { return mVolume; }
    // The linear gain of "Volume" for the voice lane as modulated now:
    // 10^(tenths ÷ 200); 0 at −85.0 dB and below.
    float GetGainForLane(const ModulationSourceData* voices, int lane) const;

    void WriteToMessage(Message& message) const;
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override { WriteToMessage(message); }
    void Recall(const Message& message) override { ReadFromMessage(message); }

private:
    IntParameter mVolume;
};

using VolumeStepList = SequenceControlledStepListOf<VolumeStep>;

} // namespace Quorvane
