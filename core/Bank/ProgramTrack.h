#pragma once

#include <cstdint>

namespace Quorvane {

class MixerPerformance;

// What a program asks of the instrument track it belongs to (a program in
// the pool belongs to none). The track implements it.
//
// Threads: control side, under the object-tree lock.
class ProgramTrack {
public:
    virtual ~ProgramTrack() = default;

    // The id of the track's "Program" node, which stands for the program in
    // the tree.
    virtual std::uint64_t GetProgramContainerId() = 0;
    // The patches of the programs of every track of the track's performance
    // (this program's own included).
    virtual int CountPerformancePatches() = 0;
    // The performance the track sounds in (null outside one): the program's
    // insert effects serve its mixer and count against its limit.
    virtual MixerPerformance* GetProgramTrackPerformance() = 0;
};

} // namespace Quorvane
