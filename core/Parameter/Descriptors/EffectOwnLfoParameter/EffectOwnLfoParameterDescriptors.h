#pragma once

#include "Parameter/Catalogue/ScalableLinearLfoFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/EffectOwnLfoParameter/EffectOwnLfoParameterDescriptors.pb.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {
namespace EffectOwnLfoParameterDescriptors {

// "Triangle", "Sine", "Step-Tri", "Step-Sin", "Random", stored as
// EffectOwnLfo.Waveform 0 .. 4 (another stored number reads as "Triangle").
// Always converts with the five-entry table and shows the first `count`
// texts. Not modulatable.
class WaveformParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::EffectOwnLfo_Waveform, int, 5, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_TRI,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_SIN,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_STEP_TRI,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_STEP_SIN,
                                            ZarnProtocolMessage::EffectOwnLfo_Waveform_WAVEFORM_RANDOM})
        {
        }
    };

    // `count` is taken into 1 .. 5.
    WaveformParameterDescriptor(const char* name, int count);

private:
    // The base only keeps its address; nothing reads it before it is built.
    StorageConverter mStorageConverter;
};

// What moves an effect's sweep: "LFO", "EG", "Mod", stored as
// EffectOwnLfo.SweepMode (another stored number reads as "LFO"). Not
// modulatable.
class SweepModeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::EffectOwnLfo_SweepMode, int, 3, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::EffectOwnLfo_SweepMode_SWEEP_MODE_LFO,
                                            ZarnProtocolMessage::EffectOwnLfo_SweepMode_SWEEP_MODE_EG,
                                            ZarnProtocolMessage::EffectOwnLfo_SweepMode_SWEEP_MODE_MOD})
        {
        }
    };

    explicit SweepModeParameterDescriptor(const char* name);

private:
    StorageConverter mStorageConverter;
};

// "Off", "Common1", "Common2", stored as EffectOwnLfo.LfoType (another
// stored number reads as "Off"). Not modulatable.
class TypeParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::EffectOwnLfo_LfoType, int, 3, 0> {
    public:
        StorageConverter()
            : TableMappingStorageConverter({ZarnProtocolMessage::EffectOwnLfo_LfoType_LFOTYPE_INDIVIDUAL,
                                            ZarnProtocolMessage::EffectOwnLfo_LfoType_LFOTYPE_COMMON_1,
                                            ZarnProtocolMessage::EffectOwnLfo_LfoType_LFOTYPE_COMMON_2})
        {
        }
    };

    explicit TypeParameterDescriptor(const char* name);

private:
    StorageConverter mStorageConverter;
};

} // namespace EffectOwnLfoParameterDescriptors

// The descriptors of the effects' own LFOs and sweeps, built in this order.
struct EffectOwnLfoDescriptors {
    // Thousandths of a hertz 20..20000, stored as float Hz.
    ScalableLinearLfoFrequencyParameterDescriptor<1000> frequency{"Effect Own LFO Frequency", true, 0.02f, 20.0f};
    // Thousandths of a hertz 50..50000, stored as float Hz.
    ScalableLinearLfoFrequencyParameterDescriptor<1000> stepFrequency{"Effect Own LFO Step Frequency", true, 0.05f,
                                                                      50.0f};
    EffectOwnLfoParameterDescriptors::WaveformParameterDescriptor waveTriangleOrSine{
        "Effect Own LFO Wave Triangle or Sin", 2};
    EffectOwnLfoParameterDescriptors::WaveformParameterDescriptor waveWithStepAndRandom{
        "Effect Own LFO Wave with Step and Random", 5};
    EffectOwnLfoParameterDescriptors::SweepModeParameterDescriptor sweepMode{"Effect Own LFO Sweep Mode"};
    EffectOwnLfoParameterDescriptors::TypeParameterDescriptor lfoType{"Effect LFO Type"};
};

} // namespace Quorvane
