#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Parameter/Catalogue/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Catalogue/PitchTuneParameterDescriptorTemplate.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "Parameter/Catalogue/TableListParameterDescriptor.h"

namespace Quorvane {

namespace PitchModParamDescriptors {
// Octaves with a sign; unit "octaves".
class TransposeOctaveParameterDescriptor : public BasicParameterDescriptor {
public:
    TransposeOctaveParameterDescriptor(const char* name, int minimum, int maximum, bool withModulationIntensity);
    std::string GetUnitText() const override { return "octaves"; }
};

// The voice's fine tune: ±12 semitones in cents, modulated over ±72.
class TuneParameterDescriptor : public PitchTuneParameterDescriptorTemplate<1> {
public:
    // Piecewise linear through ±20 cents at spread 0.4, ±100 at 0.6, ±400
    // at 0.75, ±500 at 0.82 and ±700 at 0.9 (the last three with detent
    // 0.02) and the descriptor's ±maximum at the ends; no quantisation
    // steps of its own.
    class ControlTaper : public PiecewiseLinearParameterControlTaper {
    public:
        explicit ControlTaper(const BasicParameterDescriptor& descriptor);
    };

    TuneParameterDescriptor();

    ParameterControlTaper* GetControlTaper() const override { return &mTaper; }

private:
    mutable ControlTaper mTaper;
};
} // namespace PitchModParamDescriptors

// A slope from -1.00 to +2.00 in hundredths; no unit.
class SlopeParameterDescriptor : public ScaledValueParameterDescriptor<100> {
public:
    using ScaledValueParameterDescriptor<100>::ScaledValueParameterDescriptor;
};

// A bend range in semitones with a sign.
class PitchBendRangeSemitonesParameterDescriptor : public BasicParameterDescriptor {
public:
    PitchBendRangeSemitonesParameterDescriptor(const char* name, int minimum, int maximum);
    std::string GetUnitText() const override { return "semitones"; }
};

using ParameterDescriptorPortamentoType = TableListParameterDescriptor<2, 0>;

// The oscillator's frequency offset, voice pitch and portamento. The tune
// and its intensity carry knob tapers of their own.
struct OscillatorPitchDescriptors {
    OscillatorPitchDescriptors();

    LinearFrequencyParameterDescriptor<10> freqOffset;
    PitchModParamDescriptors::TransposeOctaveParameterDescriptor pitchOctave;
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor pitchTranspose;
    PitchModParamDescriptors::TuneParameterDescriptor pitchModTune;
    SlopeParameterDescriptor pitchSlope;
    PitchBendRangeSemitonesParameterDescriptor pitchBendRange;
    ParameterDescriptorPortamentoType portamentoType;
};

const OscillatorPitchDescriptors& GetOscillatorPitchDescriptors();

// 64 32-bit samples each, read by the sample oscillator's block readers: all
// zeros, and all 0x69AD69AD. Filled before main, never written.
using OscillatorBlock = std::array<std::uint32_t, 64>;
const OscillatorBlock& GetOscillatorSilentBlock();
const OscillatorBlock& GetOscillatorPatternBlock();

} // namespace Quorvane
