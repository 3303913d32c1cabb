#pragma once

namespace Quorvane {

class ModulationSource;

// What the voice components of a program patch offer the voice modulators'
// context: the voice model's own sources (built-in envelopes and lanes),
// four source ids each from 831 on. Audio side reads: no lock, no
// allocation.
class VoiceModelSources {
public:
    virtual ~VoiceModelSources() = default;

    virtual int GetVoiceModelSourceCount() const = 0;
    // Source `index` (0 .. count - 1); null, or a source without outputs,
    // when the components provide none.
    virtual ModulationSource* GetVoiceModelSource(int index) const = 0;
};

} // namespace Quorvane
