#pragma once

#include <cstdint>
#include <vector>

#include "Bank/ArpEventPool.h"
#include "Bank/Arpeggiator.h"
#include "Bank/ArpeggiatorOwner.h"
#include "Engine/Context/SubrateBlockCount.h"

namespace Quorvane::Testing {

// Records every note the engine sends, with the clock tick it came at.
class RecordingArpOwner : public ArpeggiatorOwner {
public:
    struct Event {
        std::int64_t tick;
        bool on;
        int note;
        int velocity;
        bool operator==(const Event&) const = default;
    };

    explicit RecordingArpOwner(const std::int64_t& clock) : mClock(clock) { events.reserve(4096); }

    void NoteOn(int note, int velocity) override { events.push_back({mClock, true, note, velocity}); }
    void NoteOff(int note, int velocity) override { events.push_back({mClock, false, note, velocity}); }
    double GetPendingSyncCorrection() const override { return 0.0; }

    std::vector<int> OnNotes() const
    {
        std::vector<int> notes;
        for (const Event& e : events) {
            if (e.on)
                notes.push_back(e.note);
        }
        return notes;
    }
    std::vector<Event> Ons() const
    {
        std::vector<Event> ons;
        for (const Event& e : events) {
            if (e.on)
                ons.push_back(e);
        }
        return ons;
    }

    std::vector<Event> events;

private:
    const std::int64_t& mClock;
};

// Drives an engine as its arpeggiator slot does: the clock one tick at a
// time, an advance with every tick owed once they reach the engine's answer
// (the settings marked changed before each, as the slot does every block),
// and the owed ticks dropped when a note on restarts the phrase.
struct ArpRig {
    explicit ArpRig(const WaveSequencerSubRateParamsPool* syncPool = nullptr) : arp(pool, blocks, syncPool)
    {
        arp.AttachOutput(&out);
    }

    // Settings changed and applied (the engine applies them at an advance).
    template <class Edit>
    void Configure(Edit edit)
    {
        edit(arp.GetSettings());
        arp.GetSettings().changed = 1;
        if (!arp.IsRunning())
            arp.Advance(0);
    }

    Arpeggiator::NoteOnResult Press(int note, int velocity = 100, double* correction = nullptr)
    {
        const Arpeggiator::NoteOnResult result = arp.NoteOn(note, velocity, 0, correction);
        if (result.restart) {
            owed = 0;
            pending = 0;
        }
        return result;
    }
    bool Release(int note, int velocity = 64) { return arp.NoteOff(note, velocity); }

    void Run(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            ++tick;
            ++owed;
            if (owed >= pending) {
                arp.GetSettings().changed = 1;
                pending = arp.Advance(owed);
                owed = 0;
            }
        }
    }

    // Past the latch grace after the engine's creation.
    void PassLatchGrace()
    {
        for (int i = 0; i <= ArpEngine::kLatchGraceBlocks; ++i)
            blocks.Advance();
    }

    ArpEventPool pool;
    SubrateBlockCount blocks{5000};
    std::int64_t tick = 0;
    RecordingArpOwner out{tick};
    Arpeggiator arp;
    int owed = 0;
    int pending = 0;
};

} // namespace Quorvane::Testing
