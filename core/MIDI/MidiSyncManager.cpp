/*
 * Keeps one running MIDI clock position per slot and turns it into timing clocks for an output.
 * SetSlotTempo stores a tempo, AdvanceBlock reads it back through GetTempo (or takes the clock
 * source's), converts it to a fixed-point step and moves the position, and SendClocks derives the
 * due times from slot 0's step. The fields are separate relaxed atomics, so a reader can see a
 * position and an advance from different blocks.
 */
#include "MIDI/MidiSyncManager.h"

#include "MIDI/MidiClockOutput.h"
#include "MIDI/MidiTempoSource.h"

#include <cmath>

namespace Quorvane {

namespace {

constexpr double kFixedPointOne = 4294967296.0;  // 2^32
// Keeps a 32.32 advance far from overflow whatever a tempo source reports.
constexpr double kMaxTempo = 1.0e6;

} // namespace

MidiSyncManager::MidiSyncManager() = default;

std::int64_t MidiSyncManager::TempoToAdvance(double beatsPerMinute)
{
    // Written as a negated comparison so that NaN also gives 0, as zero and negative tempos do.
    if (!(beatsPerMinute > 0.0))
        return 0;
    const double tempo = std::fmin(beatsPerMinute, kMaxTempo);
    // For 120 BPM, 120 / 1875 = 0.064 clocks per block, which times 2^32 rounds to 274877907.
    return std::llround(tempo / kTempoPerClockPerBlock * kFixedPointOne);
}

void MidiSyncManager::SetSlotTempo(int slot, double beatsPerMinute)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    // NaN fails the comparison too and is stored as 0.
    const double tempo = beatsPerMinute > 0.0 ? std::fmin(beatsPerMinute, kMaxTempo) : 0.0;
    mSlots[static_cast<std::size_t>(slot)].stored.store(tempo / kTempoPerClockPerBlock, std::memory_order_relaxed);
}

double MidiSyncManager::GetStoredTempo(int index) const
{
    return mSlots[static_cast<std::size_t>(ToIndex(index))].stored.load(std::memory_order_relaxed);
}

double MidiSyncManager::GetTempo(int index) const
{
    const MidiTempoSource* source = GetClockSource();
    if (GetSyncState() > kSyncInternal && source != nullptr)
        return source->GetTempo();
    return GetStoredTempo(index) * kTempoPerClockPerBlock;
}

void MidiSyncManager::AdvanceBlock()
{
    for (int index = 0; index < kSlotCount; ++index) {
        Slot& slot = mSlots[static_cast<std::size_t>(index)];
        const double tempo = GetTempo(index);
        const std::int64_t advance = TempoToAdvance(tempo);
        const std::int64_t position = slot.position.load(std::memory_order_relaxed);
        slot.tempo.store(tempo, std::memory_order_relaxed);
        slot.advance.store(advance, std::memory_order_relaxed);
        slot.position.store(position + advance, std::memory_order_relaxed);
        // SendClocks gets the position from before this block's step, because it measures each
        // clock from the start of the block.
        if (index == 0)
            SendClocks(position, advance);
    }
}

void MidiSyncManager::SendClocks(std::int64_t position, std::int64_t advance)
{
    MidiClockOutput* const output = mClockOutput.load(std::memory_order_acquire);
    if (output == nullptr || !IsClockSending() || advance <= 0)
        return;
    // Every whole clock in (position, position + advance], at its share of
    // the block.
    constexpr std::int64_t kOne = std::int64_t{1} << 32;
    // A clock lying exactly on position belonged to the previous block, so counting starts at the
    // next whole one.
    std::int64_t clock = (position >> 32) + 1;
    const std::int64_t last = (position + advance) >> 32;
    for (; clock <= last; ++clock) {
        // From position 0.99 with an advance of 0.064, clock 1 lies 0.01 / 0.064 = 0.156 into the
        // block, about 208333 ns after its start.
        const double share = static_cast<double>(clock * kOne - position) / static_cast<double>(advance);
        output->ScheduleClockAfter(std::llround(share * static_cast<double>(kBlockNanoseconds)));
    }
}

MidiSyncManager::SlotClock MidiSyncManager::GetSlotClock(int slot) const
{
    if (slot < 0 || slot >= kSlotCount)
        return {};
    const Slot& entry = mSlots[static_cast<std::size_t>(slot)];
    return {entry.position.load(std::memory_order_relaxed), entry.advance.load(std::memory_order_relaxed),
            entry.tempo.load(std::memory_order_relaxed)};
}

std::int64_t MidiSyncManager::GetBlockTickAdvance(int slot) const
{
    return GetSlotClock(slot).advance;
}

void MidiSyncManager::ResetSlotClock(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    mSlots[static_cast<std::size_t>(slot)].position.store(0, std::memory_order_relaxed);
}

} // namespace Quorvane
