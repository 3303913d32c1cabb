#pragma once

#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/EG/ADSR.pb.h"
#include "SubRate/Components/Modulator/EG/EGBase.h"

namespace Quorvane {

// The attack-decay-sustain-release envelope ("ADSR", modulator type 3; the
// voice model's amplitude envelope derives from it): the envelope of EGBase
// whose decay falls to the sustain level and whose slope stage is never
// used. Children: "Trigger", "Attack Time", "Attack Curve", "Decay Time",
// "Decay Curve", "Sustain Level", "Release Time", "Release Curve"; the
// other parameters keep fixed values (Start Level 0, Attack Level 100,
// Break Level 50, Slope Time 0, Slope Curve 0, Release Level 0).
//
// Stored as the ADSR message: the seven children's values (times in
// seconds, the level in percent, curves as numbers, each with its
// modulations) and the trigger. Reading restores the initial values first,
// reads an absent field as 0 and keeps the trigger when the message has
// none.
class AdsrEG : public TypedStorableObjectBase<ZarnProtocolMessage::ADSR, EGBase> {
public:
    AdsrEG(const char* name, ModulationContext* context, int stepInterval, bool bipolarLevels, bool atNoteOnOption);

    const char* GetTypeName() const override { return "ADSR"; }
    std::uint32_t GetFixedCost() const override { return 800; }

    // Attack Time and Decay Time 20 steps, Release Time 40 steps, Sustain
    // Level 50 %, curves attack 3, decay 6, release 6, and the fixed values.
    void SetDefaultValues() override;
    // The decay falls to the sustain level.
    Float4 GetStageLevels(int stage, const ModulationSourceData& data) override;
    // The end of Decay goes to Sustain at once.
    void AdvanceStage(const ModulationSourceData& data, EGSubRateParams& params, int lane) override;

    void WriteToMessage(ZarnProtocolMessage::ADSR& message);
    void ReadFromMessage(const ZarnProtocolMessage::ADSR& message);

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;
    void Store(ZarnProtocolMessage::ADSR& message) const override;
    void Recall(const ZarnProtocolMessage::ADSR& message) override;
};

} // namespace Quorvane
