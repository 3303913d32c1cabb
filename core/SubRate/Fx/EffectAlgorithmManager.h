#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Storage/Uuid.h"
#include "SubRate/Fx/Descriptors/EffectAlgorithmRegistry.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"

namespace Quorvane {

class Context;

// The registry of the insert-effect algorithms, an engine-context component.
// Entry 0 is always the bypass algorithm (type 0, "Off"); the others follow
// in registration order, their position being their registry index (the
// value of "Effect Type"). The manager owns the algorithms and deletes them,
// the last entry first.
//
// Installed with Install, it is also the process's EffectAlgorithmRegistry
// (what "Effect Type" reads) until it is destroyed with its context.
//
// Threads: filled at start-up before the audio threads run; afterwards only
// read, without locks, by every thread.
class EffectAlgorithmManager : public EffectAlgorithmRegistry {
public:
    struct Entry {
        EffectAlgorithmBase* algorithm;
        bool hidden;
    };

    EffectAlgorithmManager();
    ~EffectAlgorithmManager() override;
    EffectAlgorithmManager(const EffectAlgorithmManager&) = delete;
    EffectAlgorithmManager& operator=(const EffectAlgorithmManager&) = delete;

    // The context's manager, added (and made the registry instance) when it
    // has none yet.
    static EffectAlgorithmManager& Install(Context& context);
    static EffectAlgorithmManager* Find(const Context& context);

    // Takes ownership. False (and the algorithm is deleted, the registry
    // unchanged) when its type number is registered already or it is null.
    bool Register(std::unique_ptr<EffectAlgorithmBase> algorithm, bool hidden);

    // The first algorithm whose UUID equals `uuid`; the bypass algorithm when
    // none does.
    const EffectAlgorithmBase& FindByUuid(const Uuid& uuid) const;
    // The registry index of a type number; -1 when it is not registered
    // (type 0 gives 0).
    int FindIndexOfType(std::uint32_t typeNumber) const;

    std::size_t GetEntryCount() const { return mEntries.size(); }
    // Throws std::out_of_range at or beyond the count.
    const Entry& GetEntry(std::size_t index) const { return mEntries.at(index); }
    const EffectAlgorithmBase& GetAlgorithm(std::size_t index) const { return *mEntries.at(index).algorithm; }

    // The type UUID of a stored effect that names its type by the field
    // number of its settings (the legacy table; type 0 when not listed).
    static Uuid GetLegacyTypeUuid(std::uint32_t fieldNumber);

    // ----- EffectAlgorithmRegistry (by registry index) -----
    int GetAlgorithmCount() const override { return static_cast<int>(mEntries.size()); }
    std::string GetAlgorithmDisplayName(int index) const override;
    Uuid GetAlgorithmUuid(int index) const override;
    bool IsAlgorithmSelectable(int index) const override;

private:
    std::vector<Entry> mEntries;
    std::map<std::uint32_t, std::size_t> mIndexByType;
};

} // namespace Quorvane
