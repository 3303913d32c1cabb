/*
 * Joins the waveform texts to the converter that turns list positions into stored waveform
 * numbers, so the texts must stay in the order of TremoloLfoWaveform's values.
 */
#include "Modules/Effects/Tremolo/TremoloLfoWaveformParameterDescriptor.h"

namespace Quorvane {

namespace {

const char* const kWaveformTexts[TremoloLfoWaveformParameterDescriptor::kCount] = {"Triangle", "Sine", "Vintage",
                                                                                      "Up", "Down"};

} // namespace

TremoloLfoWaveformParameterDescriptor::TremoloLfoWaveformParameterDescriptor()
    : FixedStringListParameterDescriptor("Tremolo LFO Waveform", kWaveformTexts, kCount, &mStorageConverter, false, 0)
{
}

} // namespace Quorvane
