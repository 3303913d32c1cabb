#pragma once

#include <cstdint>

#include "Bank/Loading/ProgressItem.h"

namespace Quorvane {

// A progress item that clients can watch: while global progress reporting
// is on (the default), it is the last child of its engine context's
// ProgressList ("|Progress") from its construction to its destruction. With
// reporting off, or in a context without a ProgressList, it stays alone.
// Construction and destruction take the object-tree write lock.
class GlobalProgressItem : public ProgressItem {
public:
    GlobalProgressItem(const char* name, std::int64_t total);
    ~GlobalProgressItem() override;

    // Applies to items constructed afterwards. Any thread.
    static void SetGlobalReportingEnabled(bool enabled);
    static bool IsGlobalReportingEnabled();
};

} // namespace Quorvane
