#pragma once

#include <memory>

namespace Quorvane {

class ServerObject;

// The performance that sounds now, as the server reads its modulated values
// and modulation sources for clients (GetModulatedValuesAndSources). The
// performances implement it; without one nothing counts as sounding.
//
// Everything that finds voices, vectors or sources runs in the Prepare
// operations, on an RPC worker under the object-tree read lock; the readers
// they return only copy a number on the sub-rate side.
class SoundingPerformance {
public:
    // One number, read on the sub-rate side ("Main Audio").
    class ValueReader {
    public:
        virtual ~ValueReader() = default;
        // Must not allocate, lock or make a system call.
        virtual float Read() noexcept = 0;
    };

    virtual ~SoundingPerformance() = default;

    // Whether a performance sounds (its state count is positive).
    virtual bool IsSounding() = 0;
    // The modulated value of `parameter` (a parameter whose descriptor has
    // modulated values), as its parent computes it for the voice the
    // parameter sounds with; null when that voice has no voice vector (the
    // value reads as 0).
    virtual std::unique_ptr<ValueReader> PrepareModulatedValue(ServerObject& parameter) = 0;
    // The output of the modulation source numbered `modSource` in the
    // modulation context of `reference`, for the voice `reference` sounds
    // with; null when there is no such source or no voice vector (0).
    virtual std::unique_ptr<ValueReader> PrepareModulationSource(ServerObject& reference, int modSource) = 0;
};

} // namespace Quorvane
