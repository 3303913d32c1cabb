// Proves that the audio path allocates nothing: operator new is replaced for
// this test program by one that counts calls while counting is switched on.

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "core/Engine/RecordingStages.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::uint64_t> gAllocations{0};

void* CountedAllocate(std::size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace Quorvane {
namespace {

class AllocationCount {
public:
    AllocationCount()
    {
        gAllocations.store(0);
        gCounting.store(true);
    }
    ~AllocationCount() { gCounting.store(false); }
    std::uint64_t Stop()
    {
        gCounting.store(false);
        return gAllocations.load();
    }
};

TEST(EngineAllocationTest, PeriodsAllocateNothingAfterWarmUp)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    Testing::RecordingStages stages;
    schedule.SetStages(stages.GetStages());
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    driver.RunPeriods(100);  // warm-up

    for (int i = 0; i < 64; ++i)
        schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(0x90, static_cast<std::uint8_t>(i), 100));
    stages.Clear();
    AllocationCount count;
    driver.RunPeriods(1000);
    EXPECT_EQ(count.Stop(), 0u);
    driver.Stop();
    EXPECT_GT(stages.GetCount(), 1000u);
}

TEST(EngineAllocationTest, NotesThroughTheVoiceAllocatorAllocateNothing)
{
    Testing::VoiceFixture fixture(64);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    // Warm-up: every record has been used once.
    for (int round = 0; round < 2; ++round) {
        for (int note = 0; note < 80; ++note)
            allocator.NoteOn(0, note, 100);
        allocator.StopAllVoices();
    }

    AllocationCount count;
    for (int note = 0; note < 100; ++note) {
        allocator.NoteOn(0, note, 90);  // beyond 64 voices: steals
        fixture.Advance();
        if (note % 3 == 0)
            allocator.NoteOff(note, 40);
    }
    allocator.HandleMidiMessage(MidiMessage(0xB0, 64, 127));
    allocator.ReleaseAllNotes();
    for (int list = 0; list < VoicePatch::kListCount; ++list)
        fixture.pool.CompactVoiceVectors(fixture.patch.GetVoiceList(list));
    allocator.StopAllVoices();
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace
} // namespace Quorvane
