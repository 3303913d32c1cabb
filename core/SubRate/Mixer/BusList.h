#pragma once

#include <cstdint>
#include <mutex>

#include "SubRate/Mixer/Bus.h"
#include "SubRate/Mixer/PerformanceSignalList.h"

namespace Quorvane {

// A performance's "Buses": at most four buses, named by position, and the
// allocator of their bus numbers (a mask of the numbers in use, bits 0 to 3,
// and their count, under the list's own mutex).
class BusList : public PerformanceSignalList<Bus, 4> {
public:
    static constexpr int kMaxBuses = 4;

    explicit BusList(const char* name = "Buses") : PerformanceSignalList(name) {}
    // Deletes the buses while their number allocator still exists (each
    // gives its number back).
    ~BusList() override;

    Object* CreateChild(int index) override { return new Bus(GetDynamicChildName(index), this); }
    const char* GetChildStorageTypeName() override { return "Performance.Bus"; }

    // The lowest free number, now in use; Bus::kNoBusNumber (nothing
    // changed) when all four are taken.
    int AllocateBusNumber();
    // Gives a number in use back; any other number is ignored.
    void FreeBusNumber(int number);

    std::uint64_t GetAllocationMask() const;
    int GetAllocatedCount() const;

private:
    mutable std::mutex mMutex;
    std::uint64_t mMask = 0;
    int mCount = 0;
};

} // namespace Quorvane
