#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>

namespace Quorvane {

class ScaleAndKey;

// The scale entries that have resolved their "Scale Id" through one scale
// table, so that the table can resolve them again when it loads anew. Shared
// by the table and its entries, so that either may go first: an entry joins
// when it first resolves and leaves in its destructor.
//
// ForEach walks the entries under the list's mutex: an entry that leaves
// meanwhile (its destructor, on another thread) waits until the walk is
// done, so the walk never meets a destroyed entry. The work must not join
// or leave.
//
// Threads: control side.
class ScaleTableEntries {
public:
    void Join(ScaleAndKey& entry);
    void Leave(ScaleAndKey& entry);
    void ForEach(const std::function<void(ScaleAndKey&)>& work);
    std::size_t GetCount() const;

private:
    mutable std::mutex mMutex;
    std::set<ScaleAndKey*> mEntries;
};

} // namespace Quorvane
