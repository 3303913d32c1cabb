#pragma once

// The tests' track and program for wave-sequence notes, on the
// OscillatorVoiceTrack stand-in and its voice chain:
// - WaveSequenceVoiceProgram: while it has a wave sequence (the note owner
//   of the oscillator's wave-sequence zone), every note-on acquires a
//   per-note state from the context's WaveSequencerSubRateParamsPool, sets
//   it waiting for voices in the note's sounding slot and asks for two
//   voices whose initial states it attaches as holders 0 and 1; without
//   one, a note-on asks for one voice, as OneVoiceProgram does.
// - WaveSequenceVoiceTrack: the track playing that program through a
//   WaveSequenceVoiceOscillator, which it sets as the patch's wave-sequence
//   blocks. Its performance pass runs the pool's per-note step for its
//   sounding slot; an initial state released with a link to a per-note
//   state is detached from it (so the state goes back to the pool when the
//   note's last voice ends).
//
// The oscillator's zone starts each voice: it attaches the voice to its
// note and plays the sequence's current step (PcmOsc::StartVoice).
//
// Sub-rate pass, except construction and destruction (control side, the
// engine stopped); nothing here allocates once built.

#include <cstdint>

#include "Engine/Context/Context.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "SubRate/Components/PcmOsc/WaveSequenceZoneContent.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "core/SubRate/Components/OscillatorVoiceTrack.h"
#include "core/SubRate/Components/WaveSequenceVoiceOscillator.h"

namespace Quorvane::Testing {

class WaveSequenceVoiceProgram : public VoiceProgram {
public:
    using NoteState = WaveSequencerSubRateParams;

    WaveSequenceVoiceProgram(VoicePatch& patch, WaveSequencerSubRateParamsPool& notes) : mPatch(patch), mNotes(notes)
    {
        templateState.patch = &patch;
    }

    // The note owner of the oscillator's first wave-sequence zone that has
    // one (its content, or the content's tree object, is the owner); null.
    // Control side.
    static WaveSequencerNoteOwner* FindWaveSequence(PcmOsc& oscillator)
    {
        MultiSampleSet& set = oscillator.GetMultiSampleSet();
        for (int index = 0;; ++index) {
            DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, index);
            if (slot == nullptr)
                return nullptr;
            const auto* zone = dynamic_cast<const WaveSequenceVelocityZone*>(slot->GetZone());
            WaveSequenceZoneContent* content = zone != nullptr ? zone->GetContent() : nullptr;
            if (content == nullptr)
                continue;
            if (auto* owner = dynamic_cast<WaveSequencerNoteOwner*>(&content->GetObject()))
                return owner;
            if (auto* owner = dynamic_cast<WaveSequencerNoteOwner*>(content))
                return owner;
        }
    }

    // Control side, the engine stopped.
    void SetWaveSequence(WaveSequencerNoteOwner* generator) { mGenerator = generator; }
    WaveSequencerNoteOwner* GetWaveSequence() const { return mGenerator; }
    void SetSoundingSlot(int slot) { mSlot = slot; }
    int GetSoundingSlot() const { return mSlot; }

    bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) override
    {
        VoiceRequest::Group* group = request.AddGroup(&mPatch);
        if (group == nullptr)
            return false;
        VoiceInitialState source;
        source.CopyFrom(templateState);
        source.noteEvent = noteOn;
        if (mGenerator == nullptr) {
            const std::size_t added = request.initialStates.StartNote(source, 1, 1, group->states);
            request.voiceTotal += static_cast<int>(added);
            return added > 0;
        }

        NoteState* note = mNotes.Acquire(mSlot, mGenerator);
        if (note == nullptr)
            return false;
        note->entryState = NoteState::EntryState::kWaitingForVoices;
        note->soundingSlot = static_cast<std::uint32_t>(mSlot);
        const std::size_t added = request.initialStates.StartNote(source, 2, 1, group->states);
        if (added < 2) {
            // The note cannot have its two voices: it is not played.
            mNotes.FreeAndDetach(mSlot, *note);
            return false;
        }
        int holder = 0;
        for (VoiceInitialState* state = group->states.GetFirst(); state != nullptr && holder < 2;
             state = VoiceInitialStateList::GetNext(state))
            mNotes.AttachHolder(*note, *state, holder++);
        request.voiceTotal += 2;
        return true;
    }
    bool ArePatchesReady() override { return true; }
    int GetPatchCount() override { return 1; }
    VoicePatch* GetPatch(int) override { return &mPatch; }

    VoiceInitialState templateState;

private:
    VoicePatch& mPatch;
    WaveSequencerSubRateParamsPool& mNotes;
    WaveSequencerNoteOwner* mGenerator = nullptr;
    int mSlot = 0;
};

class WaveSequenceVoiceTrack : public OscillatorVoiceTrack {
public:
    // The context's per-note pool is installed when it is not there yet.
    WaveSequenceVoiceTrack(Context& context, std::size_t voices, WaveSequenceVoiceOscillator& oscillator,
                           VoicePortamentoPitchMod& pitch, VoiceAmp& amp, PanOutput& output)
        : OscillatorVoiceTrack(context.GetSubrateBlockCount(), voices, oscillator, pitch, amp, output),
          notes(WaveSequencerSubRateParamsPool::Install(context)),
          waveProgram(patch, notes)
    {
        allocator.SetProgram(&waveProgram);
        patch.SetWaveSequenceVoiceBlocks(&oscillator);
        initialStates.SetWaveSequencerStateDetach(&DetachHolder, &notes);
    }
    // The per-note states still held by this track's initial states go back
    // to the pool, which outlives the track.
    ~WaveSequenceVoiceTrack() override
    {
        initialStates.SetWaveSequencerStateDetach(nullptr, nullptr);
        for (int slot = 0; slot < WaveSequencerSubRateParamsPool::kSlotCount; ++slot) {
            WaveSequencerSubRateParams* note = notes.GetSlotList(slot).GetFirst();
            while (note != nullptr) {
                WaveSequencerSubRateParams* next = WaveSequencerSubRateParamsPool::RecordList::GetNext(note);
                if (initialStates.Owns(note->holders[0]) || initialStates.Owns(note->holders[1]))
                    notes.FreeAndDetach(slot, *note);
                note = next;
            }
        }
    }

    // The performance pass: the per-note step of the track's notes.
    void ProcessSubRate() override { notes.RunSlotStep(waveProgram.GetSoundingSlot()); }

    WaveSequencerSubRateParamsPool& notes;
    WaveSequenceVoiceProgram waveProgram;

private:
    static void DetachHolder(void* pool, VoiceInitialState& holder)
    {
        if (auto* note = static_cast<WaveSequencerSubRateParams*>(holder.waveSequencerState))
            static_cast<WaveSequencerSubRateParamsPool*>(pool)->DetachHolder(*note, holder);
    }
};

} // namespace Quorvane::Testing
