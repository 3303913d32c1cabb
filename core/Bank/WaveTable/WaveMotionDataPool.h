#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Bank/WaveTable/WaveMotionData.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

class DynamicObjectPoolManager;

// The pool of wave-motion data ("WaveMotionData Pool"), keyed by wave-motion
// data id, with the map from id to file name: a name is resolved against
// the "WaveMotion" folder of the data root's "Internal" folder, and an id
// without a name has no file.
//
// The process has one (GetInstance), created on first use with the pool
// manager of the calling thread's engine context and deleted in the
// shutdown order; tests make pools of their own over a manager of theirs.
//
// Threads: the map has its own mutex, any control thread; the pool's rules
// are those of every object pool.
class WaveMotionDataPool : public DynamicObjectPool<WaveMotionData>, public DeletedAtShutdown {
public:
    static constexpr const char* kFolderName = "WaveMotion";

    explicit WaveMotionDataPool(DynamicObjectPoolManager& manager);
    ~WaveMotionDataPool() override;

    // The process's pool; null, with an "ERROR: " line, when it does not
    // exist yet and the calling thread has no engine context with a pool
    // manager.
    static WaveMotionDataPool* GetInstance();

    // Names `fileName` (inside the wave-motion folder) as the file of `id`;
    // an empty name removes the entry.
    void SetFileName(std::int64_t id, const std::string& fileName);
    std::string GetFileName(std::int64_t id) const;
    // The full path of the file of `id`; "" for an id without a name.
    std::string GetFilePath(std::int64_t id) const;
    // The sum of the sizes of every file the map names; a file that cannot
    // be examined counts 0.
    std::int64_t GetTotalDataSize() const;

    static std::string GetFolderPath();

private:
    mutable std::mutex mMapMutex;
    std::map<std::int64_t, std::string> mFileNames;  // guarded by mMapMutex
};

} // namespace Quorvane
