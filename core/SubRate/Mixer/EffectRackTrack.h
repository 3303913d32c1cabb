#pragma once

namespace Quorvane {

// What the effect rack of an instrument program or aux track needs of its
// track: whether the track may sound its rack, whether the track is switched
// on, and where a rack part that cannot get its fixed cost reports it. The
// tracks implement it.
//
// Threads: all three are called in the sub-rate pass; they take no lock,
// allocate nothing and make no system call.
class EffectRackTrack {
public:
    virtual ~EffectRackTrack() = default;

    // True for the track kinds that own a rack (instrument and aux tracks).
    virtual bool MayActivateEffectRack() const = 0;
    // The track's "Enable".
    virtual bool IsTrackEnabled() const = 0;
    // Hands `message` (a static text) to the track's activation failure
    // report, which switches the track's "Enable" off. False when the report
    // could not be queued: the caller tries again in the next block.
    virtual bool ReportActivationFailure(const char* message) = 0;
};

} // namespace Quorvane
