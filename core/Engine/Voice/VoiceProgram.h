#pragma once

#include "MIDI/MidiMessage.h"

namespace Quorvane {

class VoicePatch;
struct VoiceRequest;

// A program as the voice allocator sees it: it turns a note-on into voices
// (the program's unison, chord and patch rules) and answers for its patches.
// Called on the sub-rate pass.
class VoiceProgram {
public:
    virtual ~VoiceProgram() = default;

    // Fills `request` for a note-on; false when no voice was requested (the
    // note is then not played).
    virtual bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) = 0;
    // True when there are no patches or every patch is ready.
    virtual bool ArePatchesReady() = 0;

    // The patches the allocator asks about (legato, same-key policy,
    // exclusive groups).
    virtual int GetPatchCount() = 0;
    virtual VoicePatch* GetPatch(int index) = 0;
};

} // namespace Quorvane
