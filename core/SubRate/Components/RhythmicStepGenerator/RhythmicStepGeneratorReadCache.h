#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Context/Float4.h"
#include "Parameter/ModulatableIntParameterBase.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

class DynamicVoiceModulator;
class ModulationSource;
struct VoiceModulatorRecords;
class MultiplicativelyModulatedQuantizedTimeParameterDescriptor;
struct ModulatorBaseSubRateParams;

// The modulated parameter values one per-block pass of a step generator
// reads, each computed once for the four lanes of the pass's voice vector.
// The pass reads the same parameters again and again (every lane of the
// vector, and a sequence control's step indexes several times for one step
// change), and a modulated value is the same every time within the pass:
// its sources (controllers, macros, other modulator slots, the vector's
// notes and velocities) do not move while the generator runs.
//
// The one exception is a value whose sum may read what this pass writes: a
// modulation whose source (or intensity modulation source) is the
// generator's own slot for the vector, a source of unknown kind, or a
// modulation the sum does not know. Such a parameter is read anew at every
// read, as without the cache, so every read answers exactly what the
// parameter's own operation answers at that moment.
//
// A cache lives on the stack of the pass and installs itself for the calling
// thread; the static reads below go through the thread's cache when it
// serves the same source data, and straight to the parameter otherwise
// (another thread, another vector, no pass running). Parameters without
// modulations are read directly.
//
// Audio side: no lock, no allocation, no system call.
class RhythmicStepGeneratorReadCache {
public:
    // Installs the cache for reads of `voices` within the pass over `state`
    // (the generator's per-voice block, whose outputs the pass writes).
    RhythmicStepGeneratorReadCache(const ModulationSourceData& voices, const ModulatorBaseSubRateParams& state);
    // Installs a cache for a run of passes over one state after another
    // (RhythmicStepGeneratorLanePass), serving no data until Bind: the
    // reads go straight to the parameters, as with no cache installed.
    struct ForRun {};
    explicit RhythmicStepGeneratorReadCache(ForRun);
    // Puts back the cache that was installed before.
    ~RhythmicStepGeneratorReadCache();
    // The installed run cache serves reads of `voices` within the pass over
    // `state` from now on, as a cache constructed for them would; until
    // Unbind, which keeps nothing of that pass (as a cache's end), and the
    // cache serves no data again. Much less work than a cache of its own
    // for each pass of the run.
    void Bind(const ModulationSourceData& voices, const ModulatorBaseSubRateParams& state);
    void Unbind();
    RhythmicStepGeneratorReadCache(const RhythmicStepGeneratorReadCache&) = delete;
    RhythmicStepGeneratorReadCache& operator=(const RhythmicStepGeneratorReadCache&) = delete;

    // parameter.GetRoundedModulatedValue(voices).
    static Int4 Rounded(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
    {
        const ServerObject::ChildList* children = parameter.GetChildList();
        if (children == nullptr || children->empty())
            return Int4(parameter.GetIntValue());
        const Table& table = sTable;
        const Entry& entry = table.entries[SlotOf(parameter)];
        if (entry.parameter == &parameter && entry.generation == table.generation && voices == table.voices &&
            (entry.flags & kHasRounded) != 0)
            return Int4(entry.rounded);
        return RoundedModulated(parameter, voices);
    }
    // Rounded into `value`, and whether that value holds for the whole pass:
    // true for a parameter without modulations and for one the installed
    // cache serving `voices` keeps; false for one read anew at every read
    // (or read with no cache to keep it).
    static bool RoundedForPass(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                               Int4& value);
    // Lane `lane` (0 .. 3) of Rounded, a kept value read from its lane.
    static int RoundedLane(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices, int lane)
    {
        const ServerObject::ChildList* children = parameter.GetChildList();
        if (children == nullptr || children->empty())
            return parameter.GetIntValue();
        const Table& table = sTable;
        const Entry& entry = table.entries[SlotOf(parameter)];
        if (entry.parameter == &parameter && entry.generation == table.generation && voices == table.voices &&
            (entry.flags & kHasRounded) != 0)
            return LaneOf(entry.rounded, lane);
        return RoundedModulated(parameter, voices).GetLane(lane & 3);
    }
    // parameter.GetModulationSum(voices).
    static Float4 Sum(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
    {
        const ServerObject::ChildList* children = parameter.GetChildList();
        if (children == nullptr || children->empty())
            return Float4(0.0f);
        const Table& table = sTable;
        const Entry& entry = table.entries[SlotOf(parameter)];
        if (entry.parameter == &parameter && entry.generation == table.generation && voices == table.voices &&
            (entry.flags & kHasSum) != 0)
            return Float4(entry.sum);
        return ModulatedSum(parameter, voices);
    }
    // descriptor.GetModulatedTime(parameter, voices, lane).
    static int ModulatedTime(const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor,
                             const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices,
                             int lane);

private:
    static constexpr int kSlotBits = 7;
    static constexpr int kSlotCount = 1 << kSlotBits;
    // Entries beyond this many are not kept: the table stays sparse.
    static constexpr int kMaxEntries = kSlotCount / 2;

    enum : std::uint8_t {
        kHasRounded = 1,
        kHasSum = 2,
        // The value may depend on this pass's outputs: never kept.
        kReadEveryTime = 4,
    };

    // What MayReadPassOutputs learns from a parameter's modulations. An
    // entry keeps it beyond its pass for as long as the object tree is not
    // edited (ObjectTreeEditCount): the next pass that claims the entry for
    // the same parameter (the passes read their parameters in the same
    // order, so they land on the same entries) uses it without walking the
    // modulations again. The voice modulator sources are kept, not their
    // slot indexes, whose records each pass checks for its own state.
    static constexpr int kMaxMemoSources = 6;
    // One contribution of the compact layout: the modulation's scaled
    // intensity (a change of it advances the edit count as well), its source
    // and the source's kind, and the output the source id selects; a null
    // source stands for a modulation whose id is Off (zeros).
    struct Term {
        const ModulationSource* source;
        float scaledIntensity;
        std::int16_t outputIndex;
        std::uint8_t kind;
        // Where the source's reads stood in the last pass that took them
        // (the passes read their sources in the same order): looked at
        // first, before the reads are searched.
        std::uint8_t readHint;
    };
    static constexpr int kMaxTerms = 4;
    struct Memo {
        std::uint64_t editCount;
        // A source of unknown kind or not resolved, a modulation the sum
        // does not know, or more voice modulator sources than are kept.
        bool always;
        std::uint8_t sourceCount;
        // The modulations as one contiguous list of terms, where every one
        // is a plain Modulation without an intensity modulation source whose
        // source is of a kind the terms read (a controller, a macro, a voice
        // modulator slot), at most kMaxTerms of them; the sum then walks the
        // terms instead of the child list.
        bool compact;
        std::uint8_t termCount;
        const DynamicVoiceModulator* sources[kMaxMemoSources];
        Term terms[kMaxTerms];
    };
    static void Derive(const ModulatableIntParameterBase& parameter, Memo& memo);

    // Plain members only: the thread's table is zero-initialised thread
    // storage, with no constructor to run at a first access. One cache line
    // each: a read that finds its value touches that line alone.
    struct alignas(64) Entry {
        Int4Native rounded;
        Float4Native sum;
        const ModulatableIntParameterBase* parameter;
        std::uint32_t generation;
        std::uint8_t flags;
        // The entry's memo (Table::memos, at the same index) is valid while
        // its edit count is the current one and this is set (an entry never
        // claimed has none).
        bool memoValid;
    };
    // A source's four lanes for one output as the pass read them: every
    // term of the pass with that source and output takes them (the sources
    // the terms read do not move within the pass; a parameter whose terms
    // may read the pass's own outputs never reaches them). `reads` false: the
    // source read nothing (zeros for the contribution).
    static constexpr int kMaxSourceValues = 8;
    struct SourceValue {
        Float4Native value;
        const ModulationSource* source;
        std::int32_t outputIndex;
        bool reads;
    };
    // Entries of another generation are empty: a new pass starts a new
    // generation, so nothing needs clearing.
    struct Table {
        Entry entries[kSlotCount];
        // Apart from the entries: only a first read in a pass looks at them.
        Memo memos[kSlotCount];
        // The installed cache and the data it serves; null while none is.
        // `vector` is the same data when its layout is a voice vector's,
        // else null.
        RhythmicStepGeneratorReadCache* installed;
        const ModulationSourceData* voices;
        const SoundingVoiceVector* vector;
        std::uint32_t generation;
        int used;
        // This generation's source reads, `sourceValueCount` of them.
        int sourceValueCount;
        SourceValue sourceValues[kMaxSourceValues];
    };
    static thread_local Table sTable;

    // The modulation sum of a compact memo's terms for data of type `Data`
    // (ModulationSourceData, or a SoundingVoiceVector known as one): bit for
    // bit the sum the modulation layer computes over the child list.
    template <class Data>
    static Float4 SumOfTerms(Table& table, Memo& memo, const Data& voices);
    // One term's contribution, its source's value taken from the pass's
    // reads (read and kept at its first use).
    template <class Data>
    static Float4 TermContribution(Table& table, Term& term, const Data& voices);

    // The memo kept for the entry.
    static Memo& MemoOf(Table& table, const Entry& entry) { return table.memos[&entry - table.entries]; }
    // Lane `lane` (0 .. 3) of `value`, read from its place in memory.
    static std::int32_t LaneOf(const Int4Native& value, int lane)
    {
        std::int32_t word;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(&value) + 4 * (lane & 3), sizeof(word));
        return word;
    }
    // The first slot probed for `parameter`.
    static std::uint32_t SlotOf(const ModulatableIntParameterBase& parameter)
    {
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&parameter));
        return static_cast<std::uint32_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }
    static Int4 RoundedModulated(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices);
    static Float4 ModulatedSum(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices);
    // The entry of `parameter` for the pass over `voices` holding `value`
    // (kHasRounded or kHasSum), found or made and that value computed where
    // it was not; null for a parameter read anew at every read and where
    // there is no entry to use.
    static Entry* PassEntry(Table& table, const ModulatableIntParameterBase& parameter,
                            const ModulationSourceData* voices, std::uint8_t value);
    // The entry of `parameter` in the thread's table when its installed
    // cache serves `voices` (found or made); null when there is none to use.
    static Entry* Find(Table& table, const ModulatableIntParameterBase& parameter,
                       const ModulationSourceData* voices);
    // Claims the empty `entry` for `parameter` in this generation: its memo
    // kept or derived anew, its flags set; null once the table holds as many
    // entries as it keeps.
    static Entry* Claim(Table& table, Entry& entry, const ModulatableIntParameterBase& parameter);
    // Whether a modulation sum with these modulations may read what the pass
    // writes.
    bool MayReadPassOutputs(const Memo& memo);
    // The vector's voice modulator records, looked up at the first need;
    // null when there are none. The pass's own slot is the one whose record
    // holds the pass's state as its block: a source's slot is told so by its
    // own record, with no search of the others.
    const VoiceModulatorRecords* Records();
    // parameter.GetModulationSum(voices) for a parameter with modulations
    // that the modulation layer's sum knows, all of them (its memo is not
    // `always`): that sum called directly.
    static Float4 KnownSum(Table& table, const ModulatableIntParameterBase& parameter,
                           const ModulationSourceData& voices, Memo& memo);
    static void StartGeneration();
    [[gnu::noinline]] static void WrapGeneration(Table& table);

    // Null while a run cache serves no data.
    const ModulationSourceData* mVoices;
    const ModulatorBaseSubRateParams* mState;
    RhythmicStepGeneratorReadCache* mPrevious;
    const VoiceModulatorRecords* mRecords = nullptr;
    bool mRecordsKnown = false;
};

} // namespace Quorvane
