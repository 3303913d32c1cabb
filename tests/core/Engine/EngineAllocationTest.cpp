// Proves that the audio path allocates nothing: the test program links the
// counting operator new of the allocation-counter library.

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "TestSupport/AllocationCounter.h"
#include "core/Engine/RecordingStages.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

using AllocationCount = Testing::AllThreadsAllocationCount;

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

    // The notes are queued before the count begins, so the count covers the periods that take them
    // in, not the pushes.
    for (int i = 0; i < 64; ++i)
        schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(0x90, static_cast<std::uint8_t>(i), 100));
    stages.Clear();
    // Opened after Clear() and stopped before driver.Stop(), so only the 1000 periods are counted,
    // on all threads.
    AllocationCount count;
    driver.RunPeriods(1000);
    EXPECT_EQ(count.Stop(), 0u);
    driver.Stop();
    // Shows that the stages did run in the counted periods, since a loop that did nothing would
    // also allocate nothing.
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
        // Every third note is released, so the stealing runs with a mix of held and released
        // notes.
        if (note % 3 == 0)
            allocator.NoteOff(note, 40);
    }
    // Controller 64 at 127 is the sustain pedal pressed down, so the release below runs with the
    // pedal held.
    allocator.HandleMidiMessage(MidiMessage(0xB0, 64, 127));
    allocator.ReleaseAllNotes();
    for (int list = 0; list < VoicePatch::kListCount; ++list)
        fixture.pool.CompactVoiceVectors(fixture.patch.GetVoiceList(list));
    allocator.StopAllVoices();
    // Checked after the compaction and the full stop, so these paths count as well.
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace
} // namespace Quorvane
