#pragma once

#include "Modules/Effects/EffectListParameterDescriptor.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Catalogue/MinusInfinityGainDecibelParameterDescriptor.h"

namespace Quorvane {

// "L/R Mix", "L Only", "R Only", "L/R Dual Mono".
class CompressorEnvelopeTypeParameterDescriptor : public EffectListParameterDescriptor<4> {
public:
    using EffectListParameterDescriptor<4>::EffectListParameterDescriptor;
};

// "Low Pass", "Band Pass", "High Pass", "Band Reject".
class CompressorSideEqTypeParameterDescriptor : public EffectListParameterDescriptor<4> {
public:
    using EffectListParameterDescriptor<4>::EffectListParameterDescriptor;
};

// "RMS", "Peak".
class EnvelopeDetectionModeParameterDescriptor : public EffectListParameterDescriptor<2> {
public:
    using EffectListParameterDescriptor<2>::EffectListParameterDescriptor;
};

// The Modern Compressor's descriptors, in the order the unit builds them.
struct ModernCompressorDescriptors {
    ModernCompressorDescriptors();

    CompressorEnvelopeTypeParameterDescriptor envelopeSelect;
    CompressorSideEqTypeParameterDescriptor sideEqType;
    EnvelopeDetectionModeParameterDescriptor envelopeDetectionMode;
    // -40.0 .. 0.0 dB in tenths.
    GainDecibelParameterDescriptor threshold;
    // 0.0 .. 30.0 dB in tenths.
    GainDecibelParameterDescriptor softKnee;
    // -Inf .. +24.0 dB.
    MinusInfinityGainDecibelParameterDescriptor gainAdjust;
    // 20 .. 20000 Hz.
    LinearFrequencyParameterDescriptor<1> frequency;
};

// Built with every other effect descriptor, in their fixed order.
const ModernCompressorDescriptors& GetModernCompressorDescriptors();

} // namespace Quorvane
