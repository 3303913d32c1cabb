/*
 * Supplies modulation values that come from the shared engine state handed in with each read, not
 * from the source objects, which keep no values of their own. GetValue takes what it needs from
 * the data or from its owner data, and gives a default Float4 where the owner data is missing.
 * CreateProcessWideModulationSources brings the instances into being, and has to run before
 * readers that only look them up can find them.
 */
#include "SubRate/Modulation/ProcessWideModulationSources.h"

#include <algorithm>

#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "SubRate/Modulation/ProgramMacroModifierModulationSources.h"

namespace Quorvane {

namespace {

// Each count beyond the first adds 0.01, so 0 and 1 both give 0, 5 gives 0.04 and 101 gives 1.
// There is no upper limit.
Float4 CountValue(int count)
{
    return Float4(0.01f * static_cast<float>(std::max(count - 1, 0)));
}

// Keeps an index within the four outputs, which also makes it a legal subscript for the suffix
// tables below.
int ClampOutput(int outputIndex)
{
    return std::clamp(outputIndex, 0, 3);
}

} // namespace

ModulationSourceOff::ModulationSourceOff() : ProcessWideModulationSource("Off") {}

bool ModulationSourceOff::IsAvailable(const ModulationSourceData&) const
{
    return false;
}

int ModulationSourceOff::GetCategory() const
{
    return CATEGORY_OFF;
}

ModulationSourceTempo::ModulationSourceTempo() : ProcessWideModulationSource("Tempo") {}

Float4 ModulationSourceTempo::GetValue(const ModulationSourceData& data, int) const
{
    // The tempo goes out as it is, without scaling to a 0 to 1 range.
    return Float4(static_cast<float>(data.GetTempo()));
}

ModulationSourceNoteCount::ModulationSourceNoteCount() : ProcessWideModulationSource("Performance Note Count") {}

Float4 ModulationSourceNoteCount::GetValue(const ModulationSourceData& data, int) const
{
    const ChannelOwnerData* owner = data.GetOwnerData();
    if (owner == nullptr)
        return Float4();
    return CountValue(owner->GetPerformanceHeldNoteCount(data.GetPerChannelFlag() ? 1 : 0));
}

ModulationSourceVoiceCount::ModulationSourceVoiceCount() : ProcessWideModulationSource("Performance Voice Count") {}

Float4 ModulationSourceVoiceCount::GetValue(const ModulationSourceData& data, int) const
{
    const ChannelOwnerData* owner = data.GetOwnerData();
    return owner != nullptr ? CountValue(owner->GetPerformanceVoiceCount()) : Float4();
}

ModulationSourcePolyLegato::ModulationSourcePolyLegato() : ProcessWideModulationSource("Poly Legato") {}

Float4 ModulationSourcePolyLegato::GetValue(const ModulationSourceData& data, int) const
{
    // Legato is a per-voice state, so data that is not a voice vector yields the default value
    // before the mask is touched.
    if (!data.IsVoiceVector())
        return Float4();
    // Masking the bits of 1.0 leaves 1.0 in lanes whose mask bits are all set and 0.0 in lanes
    // whose bits are clear, with no branch per voice.
    return And(data.GetLegatoMask().AsFloat4(), Float4(1.0f));
}

PatchVoiceCount::PatchVoiceCount() : ProcessWideModulationSource("Patch Voice Count") {}

Float4 PatchVoiceCount::GetValue(const ModulationSourceData& data, int) const
{
    return CountValue(data.GetPatchVoiceCount());
}

ModulationSourcePerformanceVectorEG::ModulationSourcePerformanceVectorEG()
    : ProcessWideModulationSource("Performance Vector EG")
{
}

Float4 ModulationSourcePerformanceVectorEG::GetValue(const ModulationSourceData& data, int outputIndex) const
{
    const ChannelOwnerData* owner = data.GetOwnerData();
    return owner != nullptr ? owner->GetPerformanceVectorEGOutput(ClampOutput(outputIndex)) : Float4();
}

bool ModulationSourcePerformanceVectorEG::HasOutput(int outputIndex) const
{
    // Stricter than GetValue, which clamps: index 4 is reported as absent here, though reading it
    // would return output 3.
    return outputIndex >= 0 && outputIndex < 4;
}

std::string ModulationSourcePerformanceVectorEG::GetName(int sourceId) const
{
    static constexpr const char* kSuffixes[4] = {" X+", " X-", " Y+", " Y-"};
    // Ids 439 to 442 map to the four suffixes in order: 441 gives index 2, " Y+". Ids outside that
    // range take the nearest end.
    return std::string(ModulationSource::GetName()) + kSuffixes[ClampOutput(sourceId - 439)];
}

ModulationSourcePerformanceGryzePhysics::ModulationSourcePerformanceGryzePhysics()
    : ProcessWideModulationSource("Performance Gryze Physics")
{
}

Float4 ModulationSourcePerformanceGryzePhysics::GetValue(const ModulationSourceData& data, int outputIndex) const
{
    const ChannelOwnerData* owner = data.GetOwnerData();
    return owner != nullptr ? owner->GetPerformanceGryzePhysicsOutput(ClampOutput(outputIndex)) : Float4();
}

bool ModulationSourcePerformanceGryzePhysics::HasOutput(int outputIndex) const
{
    return outputIndex >= 0 && outputIndex < 4;
}

std::string ModulationSourcePerformanceGryzePhysics::GetName(int sourceId) const
{
    static constexpr const char* kSuffixes[4] = {" X", " Y", " R", " Theta"};
    // The same scheme starting at 443, right after the vector outputs: 445 gives index 2, " R",
    // and 446 gives " Theta".
    return std::string(ModulationSource::GetName()) + kSuffixes[ClampOutput(sourceId - 443)];
}

void CreateProcessWideModulationSources()
{
    // The returned references are dropped because the calls matter only for creating the
    // instances. Running this again for a further context finds the existing ones.
    ModulationSourceOff::GetInstance();
    ModulationSourceTempo::GetInstance();
    ModulationSourceNoteCount::GetInstance();
    ModulationSourceVoiceCount::GetInstance();
    ModulationSourcePolyLegato::GetInstance();
    PatchVoiceCount::GetInstance();
    ModulationSourcePerformanceVectorEG::GetInstance();
    ModulationSourcePerformanceGryzePhysics::GetInstance();
    ChannelModulationSources::GetInstance();
    ProgramMacroModifierModulationSources::GetInstance();
}

} // namespace Quorvane
