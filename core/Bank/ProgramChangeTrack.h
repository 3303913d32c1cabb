#pragma once

#include <memory>

#include "Storage/PoolObject.h"

namespace Quorvane {

class Program;

// The sounding side of an instrument track as its program changes see it:
// the activation state of its dynamic track, its current and older sounding
// data, its load-status listener and "Loading Track Data". The instrument
// track implements it and hands it to its program-change scheduler; a track
// without one counts as inactive (no sounding data).
class ProgramChangeTrack {
public:
    virtual ~ProgramChangeTrack() = default;

    // ----- Sub-rate pass (inside sub-rate tasks and the per-block call) -----

    // The dynamic track's activation state is Running or RunningUntilBlock.
    virtual bool IsProgramTrackActive() = 0;
    // The dynamic track is deactivating.
    virtual bool IsProgramTrackDeactivating() = 0;
    // The current sounding data has reached the SST state Finished (true
    // without current data).
    virtual bool HasCurrentSoundingDataFinished() = 0;
    // ForceRelease of the current sounding data (the 18-block fade).
    virtual void ForceReleaseCurrentSoundingData() = 0;
    // The current data goes on sounding among the older data.
    virtual void RetireCurrentSoundingData() = 0;
    // Deactivate of the current data (faded out and Finished by now).
    virtual void DeactivateCurrentSoundingData() = 0;
    // SetActive (`start`) on the prepared data's SST state, exchanges it with
    // the current data (what was current becomes the prepared data) and,
    // when `start`, its Activate (0).
    virtual void ExchangePreparedSoundingData(bool start) = 0;

    // ----- "Engine BG Task", the edit lock held -----

    // Builds new sounding data, not active, for the track and `program` and
    // keeps it as the prepared data (replacing one prepared before).
    virtual void PrepareSoundingData(const std::shared_ptr<Program>& program) = 0;
    // Deletes the prepared data (what came back from the exchange, or new
    // data the track did not take).
    virtual void DeletePreparedSoundingData() = 0;
    // The track's load-status listener, which reports the program's sample
    // data and sets the loaded-data event on every end of its loads.
    virtual PoolObject::LoadStatusListener* GetProgramLoadStatusListener() = 0;
    // The listener publishes its state into "Loading Track Data".
    virtual void PublishProgramLoadStatus() = 0;
};

} // namespace Quorvane
