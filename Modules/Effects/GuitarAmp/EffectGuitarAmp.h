#pragma once

#include "Effects/GuitarAmp/GuitarAmpEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include <memory>
#include "Storage/ServerObject.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {


// The Guitar Amp's effect object: a mono amplifier with sixteen models, a
// tone stack with cut or presence, a four-band parametric equalizer and ten
// cabinets. Children after "Enable" and "Wet/Dry" (unipolar, 100 %, linear
// law): "Amp Type", "Drive", "Volume", "Tone Bass", "Tone Middle", "Tone
// Treble", "Tone Mode" (read-only: "Cut" or "Presence" by the model),
// "Tone Cut/Presence", "Parametric EQ On/Off", "EQ Band 1" .. "EQ Band 4",
// "Cabinet On/Off", "Cabinet Type" and "Air". Stored as
// ZarnProtocolMessage::GuitarAmpEffect ("Tone Mode" is not stored).
//
// The bands are available while the equalizer is on, "Cabinet Type" and
// "Air" while the cabinet is on.
class EffectGuitarAmp : public Effect<ZarnProtocolMessage::GuitarAmpEffect> {
public:
    // One equalizer band: "Frequency" (Hz), "Q" (tenths) and "Gain" (tenths
    // of a dB), stored in a GuitarAmpPeq.
    class PeqParameters : public ServerObject {
    public:
        // The defaults in Hz, Q and dB, rounded to the parameters' steps.
        PeqParameters(const char* name, ParameterDescriptor* frequencyDescriptor, float hertz, float q, float db);

        void Store(ZarnProtocolMessage::GuitarAmpEffect_GuitarAmpPeq& message);
        void Recall(const ZarnProtocolMessage::GuitarAmpEffect_GuitarAmpPeq& message);

        IntParameter frequency;
        IntParameter q;
        IntParameter gain;
    };

    explicit EffectGuitarAmp(const EffectCreationRecord& record);

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    // Fills a GuitarAmpAudioRateParams from the first lane's modulated values.
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    using EffectBase::ComputeAudioRateParams;

    // An absent field reads as its empty wrapper (the stored value 0); an
    // absent band or cabinet message as its default instance.
    void Store(ZarnProtocolMessage::GuitarAmpEffect& message) const override;
    void Recall(const ZarnProtocolMessage::GuitarAmpEffect& message) override;

    // Keeps the availability of the bands, "Cabinet Type" and "Air" and the
    // "Tone Mode" text in step.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    StringParameter& GetToneMode() { return mToneMode; }
    PeqParameters& GetBand(int index) { return *mBands[index]; }
    IntParameter& GetCabinetType() { return mCabinetType; }
    IntParameter& GetAir() { return mAir; }

private:
    void ApplyToneModeRule();
    void ApplyEqualizerRule();
    void ApplyCabinetRule();

    IntParameter mAmpType;
    IntParameter mDrive;
    IntParameter mVolume;
    IntParameter mBass;
    IntParameter mMiddle;
    IntParameter mTreble;
    ReadOnlyStringParameter mToneMode;
    IntParameter mCutPresence;
    BoolParameter mEqualizerOn;
    std::unique_ptr<PeqParameters> mBands[4];
    BoolParameter mCabinetOn;
    IntParameter mCabinetType;
    IntParameter mAir;
};

} // namespace Quorvane
