#pragma once

namespace Quorvane {

class VoiceStealer;

// A request for voices when the pool has too few free ones: how many are
// missing and who asks (the asker's own voices are its last resort).
struct VoiceStealRequest {
    int voices = 0;
    VoiceStealer* requester = nullptr;
};

// Something that can give voices back to the pool at once (a voice
// allocator): frees up to request.voices of its voices and returns how many.
class VoiceStealer {
public:
    virtual ~VoiceStealer() = default;
    virtual int StealVoices(const VoiceStealRequest& request) = 0;
};

// The sounding-track manager's part in voice stealing: old sounds are given
// up before a new note goes without voices. Both return the number of voices
// freed (at once, into the pool).
class VoiceStealHandler {
public:
    virtual ~VoiceStealHandler() = default;
    // Old sounds that are holding or fading out give their voices and are
    // killed.
    virtual int StealFromReleased(const VoiceStealRequest& request) = 0;
    // Every sound in transition gives its voices and is killed.
    virtual int StealAndKillAll(const VoiceStealRequest& request) = 0;
};

} // namespace Quorvane
