#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvane {

class MidiInputDevice;
class Track;

// The notes a performance sent to its tracks, so that each note-off reaches
// the track its note-on reached, with the channel and the transposition the
// note-on had, whatever changed since (a new "Transpose", another zone).
//
// Entries stay sorted by incoming note; a new entry goes after those of the
// same note, so the oldest of equal entries is met first.
//
// The room is reserved at construction (control side) for every key of one
// source held on every track of a performance; Insert never grows it. A
// note-on beyond that room is refused and counted (its note then ends with
// the track's own all-notes-off or release), so the sub-rate pass that fills
// and empties the table never allocates.
class ActiveNoteTable {
public:
    // Every key (128) on every track (4).
    static constexpr std::size_t kCapacity = 128 * 4;

    struct Entry {
        // The note number as it came in (before transposition).
        int note = 0;
        // The MIDI source that sent it (null: the engine's own).
        const MidiInputDevice* source = nullptr;
        // The incoming channel (0..15), kSystemChannel for a system message.
        int channel = 0;
        // The track that received the note-on.
        Track* track = nullptr;
        // The channel the note-on was sent with.
        int outChannel = 0;
        // The total transposition that was applied.
        int transpose = 0;
    };

    static constexpr int kSystemChannel = 255;

    ActiveNoteTable();
    ActiveNoteTable(const ActiveNoteTable&) = delete;
    ActiveNoteTable& operator=(const ActiveNoteTable&) = delete;

    // Inserts after the entries of the same note; false (and counted) when
    // the room is full.
    bool Insert(const Entry& entry);
    // Removes the entry at `index`.
    void RemoveAt(std::size_t index);
    // Removes every entry that names `track`; returns how many.
    std::size_t RemoveTrack(const Track* track);
    // Index of the first entry of `note` (the table's size when none).
    std::size_t FindFirst(int note) const;

    const Entry& operator[](std::size_t index) const { return mEntries[index]; }
    std::size_t GetSize() const { return mEntries.size(); }
    bool IsEmpty() const { return mEntries.empty(); }
    std::size_t GetCapacity() const { return kCapacity; }
    void Clear() { mEntries.clear(); }

    // Note-ons refused because the room was full, since construction.
    std::uint32_t GetRefusedCount() const { return mRefused; }

private:
    std::vector<Entry> mEntries;
    std::uint32_t mRefused = 0;
};

} // namespace Quorvane
