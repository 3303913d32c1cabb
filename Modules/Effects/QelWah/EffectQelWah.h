#pragma once

#include "Effects/QelWah/QelWahEffect.pb.h"
#include "Modules/Effects/VintageCustomWah/ExpressionParameter.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// "QEL Wah": a pedal wah with the voicings W470 and W471, swept by the
// pedal-style "Manual" (Mode Manual) or by an envelope follower on the input
// (Mode Auto).
//
// Children after "Enable" and "Wet/Dry" (unipolar, 100 %, curved law):
// "Type", "Open Frequency", "Closed Frequency", "Mode", "Manual", "Manual
// Modulation Mode", "Auto Sensitivity", "Auto Attack", "Auto Polarity".
class EffectQelWah : public Effect<ZarnProtocolMessage::QelWahEffect> {
public:
    explicit EffectQelWah(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // A new start: the Overwrite law treats the next available modulation
    // as new.
    void OnCostCommitted() override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    void Store(ZarnProtocolMessage::QelWahEffect& message) const override;
    // An absent "Manual Modulation Mode" (or the default instance) reads as
    // Overwrite.
    void Recall(const ZarnProtocolMessage::QelWahEffect& message) override;

    IntParameter& GetType() { return mType; }
    IntParameter& GetOpenFrequency() { return mOpenFrequency; }
    IntParameter& GetClosedFrequency() { return mClosedFrequency; }
    IntParameter& GetMode() { return mMode; }
    ExpressionParameter& GetManual() { return mManual; }
    IntParameter& GetManualModulationMode() { return mManualModulationMode; }
    IntParameter& GetAutoSensitivity() { return mAutoSensitivity; }
    IntParameter& GetAutoAttack() { return mAutoAttack; }
    IntParameter& GetAutoPolarity() { return mAutoPolarity; }
    const ExpressionParameter::State& GetManualState() const { return mManualState; }

private:
    void ApplyAvailability();

    IntParameter mType;
    IntParameter mOpenFrequency;
    IntParameter mClosedFrequency;
    IntParameter mMode;
    ExpressionParameter mManual;
    IntParameter mManualModulationMode;
    IntParameter mAutoSensitivity;
    IntParameter mAutoAttack;
    IntParameter mAutoPolarity;
    ExpressionParameter::State mManualState;
};

} // namespace Quorvane
