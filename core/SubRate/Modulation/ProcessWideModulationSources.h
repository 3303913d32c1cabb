#pragma once

#include "SubRate/Modulation/ProcessWideModulationSource.h"

namespace Quorvane {

// The process-wide sources. Values are four lanes; counts read
// 0.01 × max(count - 1, 0).

// Id 0 "Off": zeros, never available, category Off.
class ModulationSourceOff final : public ProcessWideModulationSource<ModulationSourceOff> {
public:
    bool IsAvailable(const ModulationSourceData& data) const override;
    int GetCategory() const override;

private:
    friend class ProcessWideModulationSource<ModulationSourceOff>;
    ModulationSourceOff();
};

// Id 1 "Tempo": the data's tempo in beats per minute, unscaled.
class ModulationSourceTempo final : public ProcessWideModulationSource<ModulationSourceTempo> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;

private:
    friend class ProcessWideModulationSource<ModulationSourceTempo>;
    ModulationSourceTempo();
};

// Id 2 "Performance Note Count": held notes of the owner's held-note list
// that the per-channel flag chooses; 0 without owner data.
class ModulationSourceNoteCount final : public ProcessWideModulationSource<ModulationSourceNoteCount> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;

private:
    friend class ProcessWideModulationSource<ModulationSourceNoteCount>;
    ModulationSourceNoteCount();
};

// Id 3 "Performance Voice Count": the owner's performance voices.
class ModulationSourceVoiceCount final : public ProcessWideModulationSource<ModulationSourceVoiceCount> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;

private:
    friend class ProcessWideModulationSource<ModulationSourceVoiceCount>;
    ModulationSourceVoiceCount();
};

// Id 309 "Poly Legato": 1 in the lanes whose voice took its note legato;
// zeros on channel data.
class ModulationSourcePolyLegato final : public ProcessWideModulationSource<ModulationSourcePolyLegato> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;

private:
    friend class ProcessWideModulationSource<ModulationSourcePolyLegato>;
    ModulationSourcePolyLegato();
};

// Id 310 "Patch Voice Count": the data's patch voices (the voice contexts
// hand it out).
class PatchVoiceCount final : public ProcessWideModulationSource<PatchVoiceCount> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;

private:
    friend class ProcessWideModulationSource<PatchVoiceCount>;
    PatchVoiceCount();
};

// Ids 439..442 "Performance Vector EG" X+, X-, Y+, Y-: the owner's vector
// envelope output; four outputs.
class ModulationSourcePerformanceVectorEG final
    : public ProcessWideModulationSource<ModulationSourcePerformanceVectorEG> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    bool HasOutput(int outputIndex) const override;
    std::string GetName(int sourceId) const override;

private:
    friend class ProcessWideModulationSource<ModulationSourcePerformanceVectorEG>;
    ModulationSourcePerformanceVectorEG();
};

// Ids 443..446 "Performance Gryze Physics" X, Y, R, Theta: the owner's
// physics output; four outputs.
class ModulationSourcePerformanceGryzePhysics final
    : public ProcessWideModulationSource<ModulationSourcePerformanceGryzePhysics> {
public:
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    bool HasOutput(int outputIndex) const override;
    std::string GetName(int sourceId) const override;

private:
    friend class ProcessWideModulationSource<ModulationSourcePerformanceGryzePhysics>;
    ModulationSourcePerformanceGryzePhysics();
};

// Creates every process-wide source, the channel set and the program macro
// modifier sources (control side).
void CreateProcessWideModulationSources();

} // namespace Quorvane
