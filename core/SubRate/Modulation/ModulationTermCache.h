#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Storage/ObjectTreeEditCount.h"
#include "SubRate/Modulation/ModulationBase.h"

namespace Quorvane {

class ParameterBase;

// The modulations of a parameter as a compact list of terms, kept per
// thread for as long as the object tree is not edited (ObjectTreeEditCount):
// a modulation sum then reads one entry of the thread's table instead of
// the child list and every modulation's selectors and intensity, which lie
// on several cache lines of each modulation.
//
// A parameter has terms when it has modulations, at most kMaxTerms of them,
// and every one is a plain Modulation (its contribution tag) without an
// intensity modulation source, whose source id is Off or resolved to a
// source. A term is what the contribution reads of its modulation: the
// source, the source id (its output index) and the scaled intensity. The
// entry also keeps the bounds of the parameter's normalised domain, from
// its descriptor's intensity descriptor. Every
// one of them changes only with an edit that advances the count: a value
// change of Source, Intensity or Intensity Mod Source, a published source,
// a change of the parameter's child list, and a new descriptor or
// intensity range (the parameter's modulations take the intensity
// descriptor again, which recomputes their scaled intensities). What the
// sources hand out (their values, a voice modulator slot's category) and
// the parameter's own value are read at every sum, as without the terms.
//
// Audio side: no lock, no allocation, no system call. The table is the
// calling thread's own, zero-initialised thread storage.
class ModulationTermCache {
public:
    static constexpr int kMaxTerms = 2;

    // One modulation's contribution; a null source for an Off id (zeros).
    struct Term {
        const ModulationSource* source;
        float scaledIntensity;
        std::int32_t id;
    };
    // Plain members only: a table entry is never constructed. One cache
    // line each.
    struct alignas(64) Entry {
        const ParameterBase* parent;
        std::uint64_t editCount;
        // The bounds of the normalised domain (0 without an intensity
        // descriptor).
        float low;
        float high;
        std::uint8_t termCount;
        // False for modulations the terms do not hold: the sum walks them.
        bool compact;
        Term terms[kMaxTerms];
    };
    static_assert(sizeof(Entry) == 64);

    // The calling thread's entry for the modulations of `parent` (its child
    // list, which the caller has found not null), found or derived now; null
    // where a sum must walk them (they have no terms, or no entry was free).
    static const Entry* Find(const ParameterBase& parent)
    {
        const std::uint32_t slot = SlotOf(parent);
        const Entry* entry = &sEntries[slot];
        if (entry->parent != &parent)
            entry = &sEntries[slot ^ 1u];
        if (entry->parent == &parent && entry->editCount == ObjectTreeEditCount::Current()) [[likely]]
            return entry->compact ? entry : nullptr;
        return FindOrDerive(parent);
    }

    // The entry's terms added to zeros in order: bit for bit the modulation
    // sum of its parameter's modulations for `data` (ModulationSourceData,
    // or a SoundingVoiceVector known as one).
    template <class Data>
    [[gnu::always_inline]] static Float4 SumOfTerms(const Entry& entry, const Data& data)
    {
        static_assert(kMaxTerms == 2);
        Float4 sum(0.0f);
        if (entry.termCount > 0)
            sum += Contribution(entry.terms[0], data);
        if (entry.termCount > 1)
            sum += Contribution(entry.terms[1], data);
        return sum;
    }

private:
    // As Modulation's contribution with no intensity modulation source:
    // zeros for an Off id or a source that reads none.
    template <class Data>
    [[gnu::always_inline]] static Float4 Contribution(const Term& term, const Data& data)
    {
        Float4 value;
        if (term.source == nullptr || !ModulationBase::ReadSource(term.source, data, term.id, value))
            return Float4();
        return value * Float4(term.scaledIntensity);
    }

    static constexpr int kSlotBits = 8;
    static constexpr int kSlotCount = 1 << kSlotBits;

    // The first slot probed for `parent`; the other one of its pair is
    // probed next.
    static std::uint32_t SlotOf(const ParameterBase& parent)
    {
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&parent));
        return static_cast<std::uint32_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }
    // Find where neither slot of the pair holds `parent` as of this edit
    // count: an entry taken for it and derived.
    [[gnu::noinline]] static const Entry* FindOrDerive(const ParameterBase& parent);
    // Takes `entry` for `parent` and derives it, as of `editCount`.
    static void Derive(Entry& entry, const ParameterBase& parent, std::uint64_t editCount);

    // Constant-initialised (zeros), so that a read from another file needs
    // no initialisation check.
    static constinit thread_local Entry sEntries[kSlotCount];
};

} // namespace Quorvane
