#pragma once

#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/EG/EG.pb.h"
#include "SubRate/Components/Modulator/EG/EGBase.h"

namespace Quorvane {

// The general envelope ("EG", modulator type 2): every stage of EGBase
// exposed. It starts at the Start Level, rises to the Attack Level, falls
// to the Break Level, slopes to the Sustain Level, holds, and releases to
// the Release Level (held while Finished), each segment with its own time
// and curve.
//
// Children: "Trigger", "Start Level", then time, curve and level of Attack
// ("Attack Level"), Decay ("Break Level"), Slope ("Sustain Level") and
// Release ("Release Level" only when the creator asks for it).
//
// Stored as the EG message: the start level and four stage entries (level,
// time, curve; the Release entry's level only when "Release Level" is a
// child), then the trigger. Reading restores the initial values; stages
// without an entry get time, curve and level 0 without modulations;
// entries after the fourth are ignored; an absent trigger reads as the
// empty one.
class GeneralEG : public TypedStorableObjectBase<ZarnProtocolMessage::EG, EGBase> {
public:
    GeneralEG(ModulationContext* context, int stepInterval, bool atNoteOnOption, const char* name = "EG",
              bool bipolarLevels = true, bool releaseLevelIsChild = true);

    // The EGBase values, then Attack Level 100, Break, Sustain and Release
    // Level 0.
    void SetDefaultValues() override;

    void WriteToMessage(ZarnProtocolMessage::EG& message);
    void ReadFromMessage(const ZarnProtocolMessage::EG& message);

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;
    void Store(ZarnProtocolMessage::EG& message) const override;
    void Recall(const ZarnProtocolMessage::EG& message) override;

    bool IsReleaseLevelChild() const { return mReleaseLevelIsChild; }

private:
    const bool mReleaseLevelIsChild;
};

} // namespace Quorvane
