#pragma once

#include "Database/SoundLibraryBase.h"

namespace Quorvane {

// Brings one stored performance's programs up to date: the performance
// layer installs it (it owns the performance pool); the sound library runs
// it for every performance of an update (UpdateProgramInPerformance).
class PerformanceProgramUpdater {
public:
    virtual ~PerformanceProgramUpdater() = default;

    // Loads the performance of the row from the pool, stores a backup named
    // with "_bak" first when asked, replaces the program of every instrument
    // track by its stored version and writes the performance back under its
    // row and UUID, filling `update`. False, with nothing written, when the
    // row is not a performance or its performance does not load. The caller
    // holds the object-tree write lock.
    virtual bool UpdatePerformance(long rowId, bool makeBackup, SoundLibraryBase::ProgramUpdate& update) = 0;

    // The installed updater (null: none); set by the layer that has one.
    static void Install(PerformanceProgramUpdater* updater);
    static PerformanceProgramUpdater* Get();
};

} // namespace Quorvane
