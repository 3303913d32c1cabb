#include "Bank/WaveTable/WaveMotionDataPool.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ObjectPoolNames.h"
#include "System/FileSystem.h"

namespace Quorvane {

namespace {

std::mutex sInstanceMutex;
std::atomic<WaveMotionDataPool*> sInstance{nullptr};

} // namespace

WaveMotionDataPool::WaveMotionDataPool(DynamicObjectPoolManager& manager)
    : DynamicObjectPool<WaveMotionData>(ObjectPoolNames::kWaveMotionData, manager)
{
}

WaveMotionDataPool::~WaveMotionDataPool()
{
    std::lock_guard lock(sInstanceMutex);
    if (sInstance.load() == this)
        sInstance.store(nullptr);
}

WaveMotionDataPool* WaveMotionDataPool::GetInstance()
{
    WaveMotionDataPool* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard lock(sInstanceMutex);
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance != nullptr)
        return instance;
    Context* context = Context::sContext;
    DynamicObjectPoolManager* manager =
        context != nullptr ? context->GetComponents().Find<DynamicObjectPoolManager>() : nullptr;
    if (manager == nullptr) {
        std::fprintf(stderr, "ERROR: WaveMotionDataPool: no engine context with a pool manager to make the pool in\n");
        return nullptr;
    }
    instance = new WaveMotionDataPool(*manager);
    sInstance.store(instance, std::memory_order_release);
    return instance;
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
