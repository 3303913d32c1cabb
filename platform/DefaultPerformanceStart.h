#pragma once

#include <cstdint>

namespace Quorvane {

class EngineContext;

// The performance the program starts with, until the product layer's
// start-up selection exists: the performance without a record (row id 0),
// which builds itself from "Performance.defaults" when the defaults folders
// hold one, else from the built-in default (Performance::RecallDefaultSettings
// through its background load).
//
// Called once the engine has started: installs the performance selector
// "Current Performance" under the server root when the context has none, and
// queues on "Engine BG Task", behind the sound-data preload that the engine's
// start handed to that thread, the selection of row id 0 through the
// selector's "Select" (taken under the object-tree write lock). The selector
// then loads and installs it as any selection.
//
// Threads: the thread that starts the engine.
class DefaultPerformanceStart {
public:
    // The row id of the performance without a record.
    static constexpr std::int64_t kDefaultRowId = 0;

    DefaultPerformanceStart() = delete;

    static void Start(EngineContext& context);
    // The selection itself: "Select" := kDefaultRowId under the object-tree
    // write lock (what the queued task runs).
    static void SelectDefaultPerformance(EngineContext& context);
};

} // namespace Quorvane
