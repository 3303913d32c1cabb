#pragma once

#include <vector>

namespace Quorvane {

class MixerPerformance;
class MixerSignalSelector;

// What the effects of an insert-effect group know of the rack they sit in:
// its kind (1 for a track's rack, 3 for an audio output's racks), the
// side-chain selectors of its effects, and whether an effect that cannot get
// its fixed cost is reported to the owning track (track racks) instead of
// switching itself off. An effect's creation record carries a pointer to it.
//
// Threads: control side under the object-tree lock.
class InsertEffectContainerInfo {
public:
    static constexpr int kTrackRackKind = 1;
    static constexpr int kOutputRackKind = 3;

    InsertEffectContainerInfo(int kind, bool reportToTrack) : mKind(kind), mReportToTrack(reportToTrack) {}
    virtual ~InsertEffectContainerInfo() = default;

    int GetKind() const { return mKind; }
    bool ReportsToTrack() const { return mReportToTrack; }

    // Appends the selector unless it is present already.
    void AddSelector(MixerSignalSelector* selector);
    // Removes its first occurrence, keeping the order of the others.
    void RemoveSelector(MixerSignalSelector* selector);
    // Moves every selector, in order, to `performance` (null: none).
    void SetSelectorsContext(MixerPerformance* performance);
    const std::vector<MixerSignalSelector*>& GetSelectors() const { return mSelectors; }

private:
    const int mKind;
    std::vector<MixerSignalSelector*> mSelectors;
    const bool mReportToTrack;
};

} // namespace Quorvane
