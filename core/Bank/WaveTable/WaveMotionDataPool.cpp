/*
 * Keeps the map from wave-motion data id to file name and turns its entries into paths and sizes
 * on disk. Names are stored bare and joined to the folder only when a path is asked for. The map's
 * mutex is held just for the lookup, change or copy, not during file access.
 */
#include "Bank/WaveTable/WaveMotionDataPool.h"

#include <filesystem>
#include <system_error>

#include "Bank/WaveTable/ProcessPoolInstance.h"
#include "Storage/ObjectPoolNames.h"
#include "System/FileSystem.h"

namespace Quorvane {

WaveMotionDataPool::WaveMotionDataPool(DynamicObjectPoolManager& manager)
    : DynamicObjectPool<WaveMotionData>(ObjectPoolNames::kWaveMotionData, manager)
{
}

WaveMotionDataPool::~WaveMotionDataPool()
{
    // Forget compares pointers, so a separate pool going away leaves the process's pool
    // registered.
    ProcessPoolInstance<WaveMotionDataPool>::Forget(this);
}

WaveMotionDataPool* WaveMotionDataPool::GetInstance()
{
    return ProcessPoolInstance<WaveMotionDataPool>::Get("WaveMotionDataPool");
}

void WaveMotionDataPool::SetFileName(std::int64_t id, const std::string& fileName)
{
    std::lock_guard lock(mMapMutex);
    if (fileName.empty())
        mFileNames.erase(id);
    else
        mFileNames[id] = fileName;
}

std::string WaveMotionDataPool::GetFileName(std::int64_t id) const
{
    std::lock_guard lock(mMapMutex);
    const auto found = mFileNames.find(id);
    return found != mFileNames.end() ? found->second : std::string();
}

std::string WaveMotionDataPool::GetFilePath(std::int64_t id) const
{
    // GetFileName takes mMapMutex itself; holding it here as well would deadlock, as std::mutex is
    // not recursive.
    const std::string name = GetFileName(id);
    if (name.empty())
        return name;
    return (std::filesystem::path(GetFolderPath()) / name).string();
}

std::int64_t WaveMotionDataPool::GetTotalDataSize() const
{
    std::map<std::int64_t, std::string> names;
    {
        std::lock_guard lock(mMapMutex);
        // Sizes are read from a copy, so slow disk access does not block SetFileName.
        names = mFileNames;
    }
    const std::filesystem::path folder = GetFolderPath();
    std::int64_t total = 0;
    for (const auto& [id, name] : names) {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder / name, error);
        if (!error)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

std::string WaveMotionDataPool::GetFolderPath()
{
    return (std::filesystem::path(FileSystem::GetInstance()->GetInternalPath()) / kFolderName).string();
}

} // namespace Quorvane
