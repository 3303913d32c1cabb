#pragma once

#include <atomic>

namespace Quorvane {

class Context;
class GlobalScaleSettings;

// Where the sounding tracks find the system preferences' scale: the
// GlobalScaleSettings in effect, or none. A component of the engine context
// (added with the scale table's wiring, before any settings are built). The
// settings put themselves in when they are built and take themselves out
// before they go, both on the sub-rate side between two passes, so a reader
// on the audio side never meets settings that are gone; a reader loads the
// pointer at each use and keeps it no longer.
//
// Threads: Get is a lock-free read for the sub-rate pass and the synthesis
// threads; Set on the sub-rate side (or while the audio side is idle).
class GlobalScaleSlot {
public:
    const GlobalScaleSettings* Get() const { return mSettings.load(std::memory_order_acquire); }
    void Set(const GlobalScaleSettings* settings) { mSettings.store(settings, std::memory_order_release); }

    // The context's slot; null when it has none.
    static GlobalScaleSlot* Find(Context& context);

private:
    std::atomic<const GlobalScaleSettings*> mSettings{nullptr};
};

} // namespace Quorvane
