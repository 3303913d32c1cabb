/*
 * Passes the amplitude envelope's output to modulations through a function pointer that the voice
 * model installs, so nothing here depends on the layout of the voice block.
 */
#include "SubRate/Modulation/Descriptors/ModulationSourceTessal8AmpEG.h"

#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

std::atomic<ModulationSourceTessal8AmpEG::EnvelopeReader> ModulationSourceTessal8AmpEG::sReader{nullptr};

Float4 ModulationSourceTessal8AmpEG::GetValue(const ModulationSourceData& data, int outputIndex) const
{
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    // Loaded once into a local, so the pointer tested below is the one called, even if
    // SetEnvelopeReader stores null in between.
    const EnvelopeReader reader = sReader.load(std::memory_order_relaxed);
    if (vector == nullptr || reader == nullptr || outputIndex != 0)
        return Float4(0.0f);
    return reader(*vector);
}

void ModulationSourceTessal8AmpEG::SetEnvelopeReader(EnvelopeReader reader)
{
    sReader.store(reader, std::memory_order_relaxed);
}

ModulationSourceTessal8AmpEG::EnvelopeReader ModulationSourceTessal8AmpEG::GetEnvelopeReader()
{
    return sReader.load(std::memory_order_relaxed);
}

} // namespace Quorvane
