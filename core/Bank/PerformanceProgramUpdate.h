#pragma once

#include "Database/PerformanceProgramUpdater.h"

namespace Quorvane {

class Context;

// The update of one stored performance's programs over the context's
// performance pool (see PerformanceProgramUpdater), for the sound library.
class PerformanceProgramUpdate final : public PerformanceProgramUpdater {
public:
    explicit PerformanceProgramUpdate(Context& context) : mContext(context) {}
    // Leaves the library's hand when it is the installed updater.
    ~PerformanceProgramUpdate() override
    {
        if (Get() == this)
            Install(nullptr);
    }

    bool UpdatePerformance(long rowId, bool makeBackup, SoundLibraryBase::ProgramUpdate& update) override;

private:
    Context& mContext;
};

} // namespace Quorvane
