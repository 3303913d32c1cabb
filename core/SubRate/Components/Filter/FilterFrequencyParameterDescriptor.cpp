/*
 * Turns a cutoff in hundredths of a semitone into hertz and puts that frequency in front of the
 * default converter's text.
 */
#include "SubRate/Components/Filter/FilterFrequencyParameterDescriptor.h"

#include <cmath>
#include <cstdio>

namespace Quorvane {

FilterFrequencyParameterDescriptor::FilterFrequencyParameterDescriptor(float minimumSemitones,
                                                                       float maximumSemitones)
    : ExtendedModulationScaledValueParameterDescriptor<100>("Filter Frequency", nullptr, true, minimumSemitones,
                                                            maximumSemitones, kModulationMinimum,
                                                            kModulationMaximum)
{
}

double FilterFrequencyParameterDescriptor::FrequencyInHertz(int value)
{
    // For 6000: 60 - 69 = -9 semitones, -9 / 12 = -0.75 octave, and 440 × 2^-0.75 is about 261.63
    // Hz.
    return 440.0 * std::exp2((value / 100.0 - 69.0) / 12.0);
}

std::string FilterFrequencyParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const int number = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    char hertz[48];
    // At 13800 the text is about 23680 Hz and fits easily; snprintf would cut a longer one at 47
    // characters.
    std::snprintf(hertz, sizeof hertz, "(%.2f Hz)  ", FrequencyInHertz(number));
    return hertz + GetDefaultTextConverter().ConvertValueToText(number);
}

} // namespace Quorvane
