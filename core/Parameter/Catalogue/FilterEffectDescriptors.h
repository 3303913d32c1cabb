#pragma once

#include <cstdint>

#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Catalogue/MidiKeyParameterDescriptor.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"
#include "SubRate/Fx/Descriptors/ParameterDescriptorEffectType.h"

namespace Quorvane {

class Object;

using FilterInternalGainParameterDescriptor = TableListParameterDescriptor<4, 2>;
using ParameterDescriptorKeybedSize = TableListParameterDescriptor<3, 0>;
using ParameterDescriptorOutputSelect = TableListParameterDescriptor<4, 0>;

namespace EQMajorParameterDescriptors {
// A Q from 0.5 to 10.0 in tenths.
class QParameterDescriptor : public ScaledValueParameterDescriptor<10> {
public:
    using ScaledValueParameterDescriptor<10>::ScaledValueParameterDescriptor;
};
} // namespace EQMajorParameterDescriptors

// Descriptors of equalizers, filter gain, the piano model and the insert
// effect's type.
struct FilterEffectDescriptors {
    FilterEffectDescriptors();

    LinearFrequencyParameterDescriptor<1> threeBandEQMidFreq;
    LinearFrequencyParameterDescriptor<1> threeBandEQMidFreqNonMod;
    FilterInternalGainParameterDescriptor filterInternalGain;
    ParameterDescriptorKeybedSize keybedSize;
    ParameterDescriptorOutputSelect pianoOutputSelect;
    GainDecibelParameterDescriptor pianoTrim;
    MidiKeyParameterDescriptor lastDamperNote;
    ParameterDescriptorEffectType effectType;
    MinusInfinityGainDecibelParameterDescriptor eqTrim;
    EQMajorParameterDescriptors::QParameterDescriptor eqQ;
    GainDecibelParameterDescriptor eqGain;
    LinearFrequencyParameterDescriptor<1> eqFrequency;
    MinusInfinityGainDecibelParameterDescriptor eqTrimNonMod;
    EQMajorParameterDescriptors::QParameterDescriptor eqQNonMod;
    GainDecibelParameterDescriptor eqGainNonMod;
    LinearFrequencyParameterDescriptor<1> eqFrequencyNonMod;
};

const FilterEffectDescriptors& GetFilterEffectDescriptors();

// Whether piano types may be edited; false at start. Safe from any thread.
bool GetPianoTypeEditEnabled();
// Setting the current value again does nothing (and takes no lock).
// Otherwise, under the registry's mutex, the value is stored and every
// registered piano-type object is enabled or disabled with it, in
// registration order.
void SetPianoTypeEditEnabled(bool enabled);
// The process-wide registry of piano-type objects that the switch enables
// and disables. An object is registered at most once and must be
// unregistered before it is destroyed.
void RegisterPianoTypeEditObject(Object* object);
void UnregisterPianoTypeEditObject(Object* object);

} // namespace Quorvane
