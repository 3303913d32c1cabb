#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorus.pb.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusAudioRateParams.h"
#include "SubRate/Components/RB7VibratoChorus/RB7VibratoChorusBase.h"

namespace Quorvane {

class ModulationSourceData;

// The scanner vibrato/chorus of a tonewheel organ as a component: "Trim",
// "Mode" ("Preset" or "Custom"), "Preset" (V1, C1, V2, C2, V3, C3) and the
// custom "Custom Mix", "Custom Depth" and "Custom Speed". "Preset" is
// enabled in Preset mode, the three custom parameters in Custom mode. Each
// block it turns them into the scanner's two gains, its depth and its rate.
//
// Stored as ZarnProtocolMessage::RB7VibratoChorus, fields 3 to 8; the
// keyboard-half switches (fields 1 and 2) are neither written nor read. An
// absent Trim, Mode or Preset reads as its zero value (Trim 0 %, which
// silences the scanner path); an absent custom field reads as its default,
// and an empty message sets all three custom parameters to their defaults.
// Recalled defaults lose their modulations.
class RB7VibratoChorus : public TypedStorableObjectBase<ZarnProtocolMessage::RB7VibratoChorus, RB7VibratoChorusBase> {
public:
    enum Mode { kPreset = 0, kCustom = 1 };
    enum Preset { kV1 = 0, kC1 = 1, kV2 = 2, kC2 = 3, kV3 = 4, kC3 = 5 };

    static constexpr int kDefaultCustomMix = 100;
    static constexpr int kDefaultCustomDepth = 84;
    static constexpr int kDefaultCustomSpeed = 6910;
    // 6.910 Hz as a phase step per sample.
    static constexpr std::uint32_t kPresetRate = 618296;

    RB7VibratoChorus();

    // Availability when Mode changes.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    void Store(ZarnProtocolMessage::RB7VibratoChorus& message) const override;
    void Recall(const ZarnProtocolMessage::RB7VibratoChorus& message) override;

    // The scanner's record for this block (first lane of `voices`; null: no
    // modulation). Sub-rate side: no lock, no allocation.
    void ComputeAudioRateParams(const ModulationSourceData* voices, RB7VibratoChorusAudioRateParams& record) const;

    IntParameter& GetTrim() { return mTrim; }
    IntParameter& GetMode() { return mMode; }
    IntParameter& GetPreset() { return mPreset; }
    IntParameter& GetCustomMix() { return mCustomMix; }
    IntParameter& GetCustomDepth() { return mCustomDepth; }
    IntParameter& GetCustomSpeed() { return mCustomSpeed; }

private:
    void UpdateAvailability();

    IntParameter mTrim;
    IntParameter mMode;
    IntParameter mPreset;
    IntParameter mCustomMix;
    IntParameter mCustomDepth;
    IntParameter mCustomSpeed;
};

} // namespace Quorvane
