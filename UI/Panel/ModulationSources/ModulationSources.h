#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quorvane::CommonPanel {

// One row of a source list: a modulation source id and its display name.
struct ModulationSourceEntry {
    std::int32_t id = 0;
    std::string name;

    bool operator==(const ModulationSourceEntry&) const = default;
};
using ModulationSourceList = std::vector<ModulationSourceEntry>;

// The table of modulation sources as the panel presents them: the display
// name of a source id, and the ordered lists of sources, group by group,
// that the modulation pages offer. This class holds the names every product
// has and the rules for MIDI control changes (ids 4 .. 123 unipolar, control
// change id - 4; ids 124 .. 242 bipolar, control change id - 123); a product
// adds its names and implements its groups.
//
// Every list operation takes the list and a clear flag: set, the list is
// emptied first; clear, the entries are appended behind what it holds.
//
// Immutable after construction; no lock. Built with its owner (the front
// panel, or the desktop updater's application context).
class ModulationSources {
public:
    ModulationSources();
    virtual ~ModulationSources() = default;

    // ----- In their order. -----
    // The common order: the envelope, LFO, key-tracking, modulation-
    // processor and step-sequencer groups, then the global sources.
    virtual void AddAllSources(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts, bool clear);
    // The product's groups.
    virtual void AddControllerSources(ModulationSourceList& list, bool clear) = 0;
    virtual void AddKnobSources(ModulationSourceList& list, bool clear) = 0;
    virtual void AddLfoSources(ModulationSourceList& list, bool clear) = 0;
    virtual void AddEnvelopeSources(ModulationSourceList& list, bool clear) = 0;
    virtual void AddKeyTrackSources(ModulationSourceList& list, bool clear) = 0;
    virtual void AddModProcessorSources(ModulationSourceList& list, bool clear) = 0;
    virtual void AddStepSequencerSources(ModulationSourceList& list, bool clear) = 0;

    // The name of the map; else "CC n (+)" for ids 4 .. 123, "CC n (+/-)" for
    // 124 .. 242, and "Bug- please report" for any other id.
    std::string GetName(std::int32_t id) const;
    ModulationSourceEntry MakeSourceEntry(std::int32_t id) const { return {id, GetName(id)}; }
    // 1, 2, 3; then 250 and 251 with the program counts; then 309 with poly
    // legato.
    void AddGlobalSources(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts, bool clear) const;
    // 440, 441, 439, 442: A, B, C, D.
    void AddVectorEnvelopeSources(ModulationSourceList& list, bool clear) const;
    // 5 .. 123 (control changes 1 .. 119, unipolar).
    void AddUnipolarControlChangeSources(ModulationSourceList& list, bool clear) const;
    // 124 .. 242 (control changes 1 .. 119, bipolar).
    void AddBipolarControlChangeSources(ModulationSourceList& list, bool clear) const;

    // The names the product pages use for the same operations.
    std::string GetSourceName(std::int32_t id) const { return GetName(id); }
    void AddInternalSources(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts, bool clear)
    {
        AddAllSources(list, withPolyLegato, withProgramCounts, clear);
    }
    void AddSourceRange(ModulationSourceList& list, bool withPolyLegato, bool withProgramCounts, bool clear) const
    {
        AddGlobalSources(list, withPolyLegato, withProgramCounts, clear);
    }
    void AddUnipolarCCSources(ModulationSourceList& list, bool clear) const { AddUnipolarControlChangeSources(list, clear); }
    void AddBipolarCCSources(ModulationSourceList& list, bool clear) const { AddBipolarControlChangeSources(list, clear); }

    const std::map<std::int32_t, std::string>& GetNames() const { return mNames; }

protected:
    // For the product's constructor: a later name of an id replaces it.
    void SetName(std::int32_t id, std::string name) { mNames[id] = std::move(name); }
    // Appends the entries of `ids`, after emptying the list when asked.
    void Append(ModulationSourceList& list, std::initializer_list<std::int32_t> ids, bool clear) const;

private:
    std::map<std::int32_t, std::string> mNames;
};

} // namespace Quorvane::CommonPanel
