#pragma once

#include <cstdint>

namespace Quorvane {

class FixedCostFreer;

// What an insert-effect slot needs of the group that owns it: the two values
// it hands every effect it creates (the group's owner context and container
// information), how a cost failure is reported, and who frees fixed cost
// when no effect slot is left. The insert-effect group implements it.
class InsertEffectSlotOwner {
public:
    virtual ~InsertEffectSlotOwner() = default;

    virtual std::intptr_t GetOwnerContextValue() const = 0;
    virtual std::intptr_t GetContainerInfoValue() const = 0;
    // True: a cost failure goes to the owning track (ReportToTrack) instead
    // of switching the effect's "Enable" off.
    virtual bool ReportsFailureToTrack() const = 0;
    // Sub-rate side, allocates nothing: hands `message` (a static text) to
    // the owning track's failure report. False when it could not be queued
    // (the slot tries again in the next block); true also when the group has
    // no track.
    virtual bool ReportToTrack(const char* message) = 0;
    // The sounding-track manager's cost freer; null when there is none.
    virtual FixedCostFreer* GetFixedCostFreer() = 0;
};

} // namespace Quorvane
