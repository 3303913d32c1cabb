#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// A process-wide count of the object-tree edits the audio side can see: it
// advances after every change of a server object's child list (a child
// added, removed or replaced, the object destroyed), after every rename
// (Object::Rename: a path through the object leads elsewhere) and after
// every change of a modulation source selector's published source. An audio-side reader
// that derives an answer from such structure may keep it for as long as the
// count stays the same: read the count (before the structure), derive, and
// compare the count read at the next use.
//
// Both operations are lock-free (no lock, no allocation, no system call).
namespace ObjectTreeEditCount {

inline std::atomic<std::uint64_t> gCount{0};

// After a change: later readers that see the new count see the change.
inline void Advance()
{
    gCount.fetch_add(1, std::memory_order_acq_rel);
}

inline std::uint64_t Current()
{
    return gCount.load(std::memory_order_acquire);
}

} // namespace ObjectTreeEditCount

} // namespace Quorvane
