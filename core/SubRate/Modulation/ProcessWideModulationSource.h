#pragma once

#include <atomic>
#include <mutex>

#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// The base of the process-wide sources (Off, Tempo, the performance counts,
// poly legato, the performance vector envelope and physics, the patch voice
// count): one instance of T, created on first use and registered with the
// shutdown registry; its destruction clears the global pointer, so the next
// GetInstance creates a new one.
//
// GetInstance creates on the control side (every ModulationContext creates
// the process-wide sources when it is built); the audio side only finds
// them (Find never creates and never locks).
template <class T>
class ProcessWideModulationSource : public ModulationSource, public DeletedAtShutdown {
public:
    static T& GetInstance()
    {
        if (T* instance = sInstance.load(std::memory_order_acquire))
            return *instance;
        static std::mutex creation;
        std::lock_guard<std::mutex> lock(creation);
        T* instance = sInstance.load(std::memory_order_acquire);
        if (instance == nullptr) {
            instance = new T();
            sInstance.store(instance, std::memory_order_release);
        }
        return *instance;
    }
    // The instance, or null when there is none (audio side).
    static T* Find() { return sInstance.load(std::memory_order_acquire); }

protected:
    explicit ProcessWideModulationSource(const char* name) : ModulationSource(name) {}
    ~ProcessWideModulationSource() override { sInstance.store(nullptr, std::memory_order_release); }

private:
    static inline std::atomic<T*> sInstance{nullptr};
};

} // namespace Quorvane
