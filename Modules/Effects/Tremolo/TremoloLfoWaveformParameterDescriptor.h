#pragma once

#include "Parameter/Descriptors/EffectOwnLfoParameter/EffectOwnLfoParameterDescriptors.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {

// The Tremolo's LFO volume shapes, in the order of its list.
enum class TremoloLfoWaveform { Triangle = 0, Sine = 1, Vintage = 2, Up = 3, Down = 4 };

// "Tremolo LFO Waveform": "Triangle", "Sine", "Vintage", "Up", "Down",
// stored as the effect-own LFO waveforms WAVEFORM_TRI, _SIN, _VINTAGE, _UP
// and _DOWN (0, 1, 6, 7, 8); any other stored number reads as "Triangle".
// Not modulatable.
class TremoloLfoWaveformParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    static constexpr int kCount = 5;

    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::EffectOwnLfo_Waveform, TremoloLfoWaveform, kCount,
                                              0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_TRI,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_SIN,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_VINTAGE,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_UP,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_DOWN})
        {
        }
    };

    TremoloLfoWaveformParameterDescriptor();

private:
    StorageConverter mStorageConverter;
};

} // namespace Quorvane
