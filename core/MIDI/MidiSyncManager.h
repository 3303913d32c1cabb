#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace Quorvane {

class MidiClockOutput;
class MidiTempoSource;

// The tempo clocks of the two performance slots. Each block (64 frames at
// 48 kHz) the sounding performances hand in their tempo ("Tempo" x 0.01 BPM,
// at activation and every block) and the engine advances the clocks once;
// the clocks count MIDI clocks (24 to the quarter note) in 32.32 fixed
// point.
//
// The tempo of a slot is stored as MIDI clocks per block, so that the tempo
// in BPM is the stored value x 1875 (48000 / 64 blocks per second,
// 24 clocks per beat, 60 s per minute). While the sync state is above 1 and
// a clock source is set, GetTempo reads the clock source instead.
//
// While clock sending is on and a clock output is set, AdvanceBlock hands
// the output one timing clock for every whole MIDI clock that slot 0's clock
// passes in the block, due at its place within the block (a block lasts
// kBlockNanoseconds).
//
// Audio side: nothing here blocks, allocates or makes a system call; reads
// from other threads are safe.
class MidiSyncManager {
public:
    static constexpr int kSlotCount = 2;
    static constexpr int kClocksPerQuarterNote = 24;
    // BPM of one MIDI clock per block.
    static constexpr double kTempoPerClockPerBlock = 1875.0;
    // One block: 64 frames at 48 kHz.
    static constexpr std::int64_t kBlockNanoseconds = 4000000 / 3;

    // Sync states, numbered like the "Midi Clock Source" preference: above
    // kSyncInternal the clock source (if any) sets the tempo.
    enum SyncState : int {
        kSyncOff = 0,
        kSyncInternal = 1,
        kSyncExternal = 2,
        kSyncAuto = 3,
    };

    struct SlotClock {
        std::int64_t position = 0;  // MIDI clocks, 32.32
        std::int64_t advance = 0;   // MIDI clocks per block, 32.32
        double tempo = 0.0;         // BPM
    };

    MidiSyncManager();

    // The slot's tempo in BPM (negative reads as 0). A slot outside 0..1 is
    // ignored.
    void SetSlotTempo(int slot, double beatsPerMinute);
    // The stored tempo of a slot: MIDI clocks per block (index outside 0..1
    // reads as 0).
    double GetStoredTempo(int index) const;

    // The tempo in BPM of index 0 or 1 (any other index reads as 0): the
    // clock source's while the sync state is above 1 and a clock source is
    // set, else the stored value x 1875.
    double GetTempo(int index) const;

    // Once per block, after the slots' tempos were set: each slot's clock
    // takes its advance from GetTempo and moves on by it.
    void AdvanceBlock();

    SlotClock GetSlotClock(int slot) const;
    // The slot's advance of the current block (32.32 MIDI clocks).
    std::int64_t GetBlockTickAdvance(int slot) const;
    // Puts a slot's clock back to position 0.
    void ResetSlotClock(int slot);

    void SetSyncState(int state) { mSyncState.store(state, std::memory_order_relaxed); }
    int GetSyncState() const { return mSyncState.load(std::memory_order_relaxed); }

    // The clock-source object followed in sync states above 1; null for none.
    // It must outlive its use here (clear it before destroying it).
    void SetClockSource(const MidiTempoSource* source) { mClockSource.store(source, std::memory_order_release); }
    const MidiTempoSource* GetClockSource() const { return mClockSource.load(std::memory_order_acquire); }

    // Where AdvanceBlock sends the internal clock; null for nowhere. It must
    // outlive its use here (clear it before destroying it).
    void SetClockOutput(MidiClockOutput* output) { mClockOutput.store(output, std::memory_order_release); }
    // Whether AdvanceBlock sends the internal clock (the sync state's owner
    // decides; off at first).
    void SetClockSending(bool on) { mClockSending.store(on, std::memory_order_relaxed); }
    bool IsClockSending() const { return mClockSending.load(std::memory_order_relaxed); }

    // 32.32 MIDI clocks per block of a tempo in BPM.
    static std::int64_t TempoToAdvance(double beatsPerMinute);

private:
    static int ToIndex(int index) { return index == 1 ? 1 : 0; }
    void SendClocks(std::int64_t position, std::int64_t advance);

    struct Slot {
        std::atomic<double> stored{0.0};
        std::atomic<std::int64_t> position{0};
        std::atomic<std::int64_t> advance{0};
        std::atomic<double> tempo{0.0};
    };

    std::array<Slot, kSlotCount> mSlots;
    std::atomic<int> mSyncState{kSyncOff};
    std::atomic<const MidiTempoSource*> mClockSource{nullptr};
    std::atomic<MidiClockOutput*> mClockOutput{nullptr};
    std::atomic<bool> mClockSending{false};
};

} // namespace Quorvane
