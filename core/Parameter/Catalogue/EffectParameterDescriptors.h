#pragma once

#include "Parameter/Catalogue/BalanceParameterDescriptor.h"
#include "Parameter/Catalogue/CompressionRatioParameterDescriptor.h"
#include "Parameter/Catalogue/EnvelopeFollowerParameterDescriptor.h"
#include "Parameter/Catalogue/ExpressionModulationModeParameterDescriptor.h"
#include "Parameter/Catalogue/ExpressionParameterDescriptor.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/Catalogue/ScalableLinearLfoFrequencyParameterDescriptor.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "Parameter/Catalogue/SwitchModulationModeParameterDescriptor.h"
#include "Parameter/Descriptors/EffectOSCParameter/EffectOSCParameterDescriptors.h"
#include "Parameter/Descriptors/EffectOwnLfoParameter/EffectOwnLfoParameterDescriptors.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "Parameter/Descriptors/TwoAlgorithmEQParameter/TwoAlgorithmEQParameterDescriptors.h"

namespace Quorvane {

// The parameter kinds the insert effects share (knobs, LFO rates and
// waveforms, envelope times, the two-band EQ's gain and corners, balance and
// switch modes), built in this order; each registers the next descriptor id.
// The ordered builder of the effect descriptors holds the program's instance;
// the effects reach it through GetEffectParameterDescriptors().
struct EffectParameterDescriptors {
    // The first one built becomes the program's instance until it is
    // destroyed; later ones (a test's own) are plain sets.
    EffectParameterDescriptors();
    ~EffectParameterDescriptors();
    EffectParameterDescriptors(const EffectParameterDescriptors&) = delete;
    EffectParameterDescriptors& operator=(const EffectParameterDescriptors&) = delete;

    // Tenths of the ratio 10..600, 600 meaning infinite.
    CompressionRatioParameterDescriptor compressionRatio{"Compression Ratio"};
    // Tenths, 0.0 to 10.0 and -10.0 to +10.0.
    ScaledValueParameterDescriptor<10> vq4UnsignedKnob{"VQ-4 Unsigned Knob", nullptr, true, 0.0f, 10.0f};
    ScaledValueParameterDescriptor<10> vq4SignedKnob{"VQ-4 Signed Knob", nullptr, true, -10.0f, 10.0f};
    // Thousandths of a hertz 100..10000, stored as float Hz.
    ScalableLinearLfoFrequencyParameterDescriptor<1000> epEffectLfoFrequency{"EP Effect LFO Frequency", true, 0.1f,
                                                                             10.0f};
    ScaledValueParameterDescriptor<1> epEffectKnob{"EP Effect Knob", nullptr, true, 0.0f, 100.0f};
    EffectOSCParameterDescriptors::OSCModeParameterDescriptor oscillatorMode{"Effect Oscillator Mode"};
    // The own LFOs' rates, waveforms, sweep mode and common-LFO choice.
    EffectOwnLfoDescriptors ownLfo;
    // Hundredths of a millisecond 45..50000.
    EnvelopeAttackParameterDescriptor envelopeAttack{"Envelope Follower Attack", 0.45f, 500.0f};
    // Tenths of a millisecond 5..50000.
    EnvelopeReleaseParameterDescriptor envelopeRelease{"Envelope Follower Release", 0.5f, 5000.0f};
    // Thousandths of a second 50..10000.
    EnvelopeFollowerLargeRangeParameterDescriptor envelopeLargeRange{"Envelope Follower Large Range Parameter",
                                                                     nullptr, true, 0.05f, 10.0f};
    ExpressionParameterDescriptor expression{"Expression", nullptr, true, 0.0f, 100.0f};
    ExpressionModulationModeParameterDescriptor expressionModulationMode{"Expression Modulation Mode"};
    // Tenths of a decibel -150..150.
    GainDecibelParameterDescriptor twoAlgorithmEqGain{"Two Algorithm EQ Gain", nullptr, true, -15.0f, 15.0f};
    TwoAlgorithmEQParameterDescriptors::LEQTypeParameterDescriptor twoAlgorithmLeqType{"Two Algorithm LEQ Type"};
    TwoAlgorithmEQParameterDescriptors::HEQTypeParameterDescriptor twoAlgorithmHeqType{"Two Algorithm HEQ Type"};
    // The right side's share 0..100, shown "L70:R30".
    BalanceParameterDescriptor lrBalance{"LR Balance", 'L', 'R'};
    SwitchModulationModeParameterDescriptor switchModulationMode{"Switch Modulation Mode"};
    // The shared "Phase" (-180..180 degrees), which the catalogue builds.
    const PhaseDegreesParameterDescriptorTemplate<1>& phase{GetPhaseDescriptor()};
};

// The program's instance. Throws std::logic_error when none has been built:
// an effect made before the descriptors exist is a start-up order fault.
const EffectParameterDescriptors& GetEffectParameterDescriptors();

} // namespace Quorvane
