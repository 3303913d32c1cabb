#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// The sources of the program macro modifiers, ids 268 .. 276 (274 names
// none): each reads the data's program macro modifiers, the copy that the
// per-channel flag chooses, the previous block's value where the data asks
// for it; zeros without modifiers. One set per process, created on first use
// (control side) and deleted by the shutdown registry; a program's context
// answers these ids from it.
class ProgramMacroModifierModulationSources final : public DeletedAtShutdown {
public:
    static ProgramMacroModifierModulationSources& GetInstance();
    // The source of id 268 .. 276; null for 274 and other ids.
    ModulationSource* GetSource(int id) const;

    ~ProgramMacroModifierModulationSources() override;

private:
    ProgramMacroModifierModulationSources();

    class ModifierSource;
    std::array<std::unique_ptr<ModifierSource>, 9> mSources;

    static std::atomic<ProgramMacroModifierModulationSources*> sInstance;
};

} // namespace Quorvane
