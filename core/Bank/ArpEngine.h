#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Bank/ArpStep.h"

namespace Quorvane {

class Arpeggiator;

// What a note on tells the arpeggiator slot.
struct ArpNoteOnResult {
    bool letThrough = false;  // the key goes to the track directly
    bool restart = false;     // the phrase restarted (the slot zeroes its tick accumulator)
};

// The note list, key states and step logic of an arpeggiator engine. Part
// of its Arpeggiator, whose applied settings it reads and whose event pool
// it queues into.
class ArpEngine {
public:
    static constexpr int kMaxNotes = 128;
    // Blocks after construction during which a note on does not drop the
    // latched notes.
    static constexpr std::int32_t kLatchGraceBlocks = 37;
    static constexpr std::uint8_t kReleasedBit = 0x80;
    static constexpr std::uint8_t kNeverPressed = 0xFF;

    enum Mode : std::uint16_t { kUp = 0, kDown = 1, kAlt1 = 2, kAlt2 = 3, kRandom = 4 };

    ArpEngine(Arpeggiator& owner, std::uint32_t creationBlock);
    virtual ~ArpEngine() = default;
    ArpEngine(const ArpEngine&) = delete;
    ArpEngine& operator=(const ArpEngine&) = delete;

    int GetNoteCount() const { return mNoteCount; }
    std::uint8_t GetNote(int index) const { return mNotes[static_cast<std::size_t>(index)]; }
    std::uint8_t GetKeyState(int note) const { return mKeyStates[static_cast<std::size_t>(note & 0x7F)]; }
    int GetHeldCount() const { return mHeldCount; }
    int GetPassThroughCount(int note) const { return mPassThrough[static_cast<std::size_t>(note & 0x7F)]; }
    std::int32_t GetOctave() const { return mOctave; }
    std::int32_t GetDirection() const { return mDirection; }
    const ArpStep& GetStep() const { return mStep; }

private:
    friend class Arpeggiator;

    bool IsHeld(int note) const { return (mKeyStates[static_cast<std::size_t>(note)] & kReleasedBit) == 0; }
    void ClearList();
    void DropReleased();
    void RemoveNote(int note);
    bool Contains(int note) const;
    void InsertNote(int note, bool sort);
    void CountPassThrough(int note);
    void ResetPhrase();

    ArpNoteOnResult NoteOn(int note, int velocity, int slot, double* syncCorrection);
    // `drain` tells whether the caller drains the events before answering.
    bool NoteOff(int note, int releaseVelocity, bool& drain);
    void Advance(std::int32_t ticks);
    void PlayStep(std::int32_t time);
    // The mode's choice for the step: false when the list is empty. May
    // restart the cycle, which moves `time` to the new origin.
    bool ChooseNote(std::int32_t& time, int& index, int& octave);
    void RestartCycle(std::int32_t& time, std::int32_t span);
    void MoveOctave(int top);

    Arpeggiator& mOwner;
    std::array<std::uint8_t, kMaxNotes> mNotes{};
    int mNoteCount = 0;
    std::array<std::uint8_t, 128> mKeyStates{};
    int mHeldCount = 0;
    std::array<std::uint8_t, 128> mPassThrough{};
    std::int32_t mOctave = 0;
    std::int32_t mDirection = 0;
    bool mRestartPending = false;
    bool mLatchSeen = false;
    std::uint32_t mCreationBlock;
    ArpStep mStep;
};

} // namespace Quorvane
