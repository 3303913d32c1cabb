#pragma once

#include <cstdint>
#include <string>

#include "Database/SoundLibraryServices.h"

namespace Quorvane {

class Context;
class DynamicObjectPoolBase;
class SoundLibrary;

// The engine's pools as the sound library sees them: after the library has
// rewritten a record's stored file, ReloadPooledObject brings the pooled copy
// of that record up to date, so that a later save of the copy does not undo
// the rewrite; and the wave-motion data pool's total file size.
//
// Reload, by the record's storage type name: "Program" looks in the
// context's "Programs" pool, "Performance" in its "Performances" pool,
// "WaveTable" in the process's "Wave Tables" pool (every variant of the row);
// any other name does nothing, and so does a row whose object is not in its
// pool (nothing is made or loaded for it). A pooled object found keeps the
// row as its database row id, becomes not loaded and is queued for loading
// again at the back of the pool's loader (the background loader), except a
// performance whose sound transition is active (it sounds), which is left as
// it is. All of it under the object-tree write lock (recursively: the library
// caller may hold it already).
//
// An engine context component: it installs itself as the library's pools on
// construction and takes the entry out again when it goes (the other
// entries stay as they are). The pools it reads must outlive it (add it
// after them).
//
// Threads: the library caller's thread (an RPC worker or the library's own
// task), on the control side.
class EngineSoundLibraryPools final : public SoundLibraryPools {
public:
    EngineSoundLibraryPools(Context& context, SoundLibrary& library);
    ~EngineSoundLibraryPools() override;
    EngineSoundLibraryPools(const EngineSoundLibraryPools&) = delete;
    EngineSoundLibraryPools& operator=(const EngineSoundLibraryPools&) = delete;

    void ReloadPooledObject(long rowId, const std::string& storageTypeName) override;
    // The sum of the sizes of the files the wave-motion data pool names (the
    // pool is made over the context's pool manager when there is none yet);
    // 0 when it cannot be had.
    std::uint64_t GetTotalWaveMotionDataSize() override;

private:
    // Reloads the object of `id` in `pool` (see the class comment); `rowId`
    // is its database row.
    static void Reload(DynamicObjectPoolBase& pool, std::int64_t id, std::int64_t rowId);

    Context& mContext;
    SoundLibrary& mLibrary;
};

} // namespace Quorvane
