#pragma once

#include <atomic>

#include "SubRate/Modulation/Descriptors/ModulationSource.h"

namespace Quorvane {

class SoundingVoiceVector;

// The modulation source "Amp EG" that the product's program patch hands out
// for the voice's amplitude envelope: one process-wide object shared by every
// patch of the product's voice model. Its value in a lane is the envelope's
// output of that lane, read from the voice vector's sub-rate block through
// the reader the voice model installs (the block's layout is the model's);
// source data without a voice vector (channel data), or no reader, gives 0 in
// every lane. Category "EG". It is not a descriptor and takes no descriptor
// id.
//
// Threads: GetValue on the audio side (a relaxed load and the reader, which
// must not allocate, lock or make a system call); SetEnvelopeReader on the
// control side before the engine runs.
class ModulationSourceTessal8AmpEG final : public ModulationSource {
public:
    // The envelope's output of the vector's four lanes; the vector is one
    // whose patch offers this source.
    using EnvelopeReader = Float4 (*)(const SoundingVoiceVector& vector);

    ModulationSourceTessal8AmpEG() : ModulationSource("Amp EG") {}

    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    int GetCategory() const override { return CATEGORY_EG; }

    // Null removes the reader.
    static void SetEnvelopeReader(EnvelopeReader reader);
    static EnvelopeReader GetEnvelopeReader();

private:
    static std::atomic<EnvelopeReader> sReader;
};

} // namespace Quorvane
