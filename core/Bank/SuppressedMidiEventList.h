#pragma once

#include <cstdint>
#include <vector>

#include "MIDI/MidiMessageContext.h"

namespace Quorvane {

// What a performance holds back while its "Hold" is on: the note-offs of
// released keys (sent when the hold ends) and a deferred damper release,
// with the countdown that flushes them once an old performance has rung
// for the hold time.
//
// The room is reserved at construction (control side); Append never grows
// it, so the sub-rate pass that fills and reads the list allocates nothing.
// A note-off equal to one already held back adds nothing (sending it twice
// releases nothing more).
class SuppressedMidiEventList {
public:
    // Room for the held-back note-offs: every note of a few sources.
    static constexpr std::size_t kCapacity = 256;

    struct NoteOff {
        std::uint8_t note = 0;
        const MidiInputDevice* source = nullptr;
        MidiMessageSource kind = kMidiSourceLocal;
        bool direct = false;
        // The channel the key came in on, so that the note-off sent when the
        // hold ends meets the note it ends.
        std::uint8_t channel = 0;
        bool operator==(const NoteOff&) const = default;
    };

    struct DamperRelease {
        const MidiInputDevice* source = nullptr;
        MidiMessageSource kind = kMidiSourceLocal;
        bool direct = false;
        bool pending = false;
    };

    SuppressedMidiEventList() { mNoteOffs.reserve(kCapacity); }
    SuppressedMidiEventList(const SuppressedMidiEventList&) = delete;
    SuppressedMidiEventList& operator=(const SuppressedMidiEventList&) = delete;

    // Holds back a note-off; false when the room is full (it is dropped).
    bool Append(const NoteOff& noteOff)
    {
        for (const NoteOff& held : mNoteOffs)
            if (held == noteOff)
                return true;
        if (mNoteOffs.size() == mNoteOffs.capacity())
            return false;
        mNoteOffs.push_back(noteOff);
        return true;
    }
    const std::vector<NoteOff>& GetNoteOffs() const { return mNoteOffs; }
    bool IsEmpty() const { return mNoteOffs.empty() && !mDamperRelease.pending; }

    void SetDamperRelease(const MidiMessageContext& context)
    {
        mDamperRelease = DamperRelease{context.source, context.kind, context.direct, true};
    }
    const DamperRelease& GetDamperRelease() const { return mDamperRelease; }
    void ClearDamperRelease() { mDamperRelease = DamperRelease{}; }

    // Empties the note-offs and the damper release (the countdown stays).
    void Clear()
    {
        mNoteOffs.clear();
        mDamperRelease = DamperRelease{};
    }

    // The flush countdown, in blocks, and whether it runs.
    int countdown = 0;
    bool countdownRunning = false;

private:
    std::vector<NoteOff> mNoteOffs;
    DamperRelease mDamperRelease;
};

} // namespace Quorvane
