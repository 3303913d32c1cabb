/*
 * Builds the shared descriptors for oscillator pitch and portamento, and two constant blocks of
 * samples. Each is a function-local static, built on the first call of its getter and returned by
 * const reference.
 */
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"

#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

constexpr const char* kPortamentoTypeTexts[] = {"Constant Rate", "Constant Time"};

OscillatorBlock FilledBlock(std::uint32_t word)
{
    // The array's elements are indeterminate until fill sets all 64 of them.
    OscillatorBlock block;
    block.fill(word);
    return block;
}

} // namespace

PitchModParamDescriptors::TransposeOctaveParameterDescriptor::TransposeOctaveParameterDescriptor(
    const char* name, int minimum, int maximum, bool withModulationIntensity)
    : BasicParameterDescriptor(name, minimum, maximum, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                               NUMERIC_INT, nullptr, withModulationIntensity)
{
}

PitchModParamDescriptors::TuneParameterDescriptor::ControlTaper::ControlTaper(
    const BasicParameterDescriptor& descriptor)
{
    // The breakpoints run outward from the centre and give small detunings most of the travel:
    // with a maximum of 1200, the first 20 cents take 0.4 of the spread and the last 500 cents
    // only 0.1. The maximum must stay above 700 to keep them in ascending order.
    AddSymmetricBreakpoints(20, 0.4f, 0.0f);
    AddSymmetricBreakpoints(100, 0.6f, 0.0f);
    AddSymmetricBreakpoints(400, 0.75f, 0.02f);
    AddSymmetricBreakpoints(500, 0.82f, 0.02f);
    AddSymmetricBreakpoints(700, 0.9f, 0.02f);
    AddSymmetricBreakpoints(descriptor.GetMaximumInt(), 1.0f, 0.0f);
}

// The base is complete before mTaper is built, so the taper's constructor can already read the
// maximum from this descriptor.
PitchModParamDescriptors::TuneParameterDescriptor::TuneParameterDescriptor()
    : PitchTuneParameterDescriptorTemplate<1>("Pitch Mod Tune", true, -1200, 1200, -7200, 7200), mTaper(*this)
{
}

// The final false leaves out the modulation intensity, a choice the octave descriptor passes on to
// its caller.
PitchBendRangeSemitonesParameterDescriptor::PitchBendRangeSemitonesParameterDescriptor(const char* name, int minimum,
                                                                                       int maximum)
    : BasicParameterDescriptor(name, minimum, maximum, &IntegerNumberParameterTextConverter<true>::GetInstance(),
                               NUMERIC_INT, nullptr, false)
{
}

OscillatorPitchDescriptors::OscillatorPitchDescriptors()
    : freqOffset("QX-5 Freq Offset", true, -10.0f, 10.0f),
      pitchOctave("Pitch Octave", -2, 2, true),
      pitchTranspose("Pitch Transpose", -12, 12, true),
      pitchModTune(),
      pitchSlope("Pitch Slope", nullptr, true, -1.0f, 2.0f),
      pitchBendRange("Pitch Bend Range", -60, 60),
      // CONSTANT_RATE, CONSTANT_TIME.
      portamentoType("Portamento Type", kPortamentoTypeTexts, {0, 1})
{
}

const OscillatorPitchDescriptors& GetOscillatorPitchDescriptors()
{
    static const OscillatorPitchDescriptors descriptors;
    return descriptors;
}

const OscillatorBlock& GetOscillatorSilentBlock()
{
    static const OscillatorBlock block = FilledBlock(0);
    return block;
}

const OscillatorBlock& GetOscillatorPatternBlock()
{
    static const OscillatorBlock block = FilledBlock(0x69AD69ADu);
    return block;
}

} // namespace Quorvane
