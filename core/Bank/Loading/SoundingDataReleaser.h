#pragma once

namespace Quorvane {

// Lets go of sounding data that is held only to make transitions smooth
// (the sound of a performance or program kept while its successor starts),
// so that an urgent load that ran out of memory can try once more. The
// sounding-track manager implements it as an engine context component,
// found as SoundingDataReleaser.
//
// Called on the sub-rate side (inside a sub-rate transaction, between two
// blocks) or, while the audio loop does not run, on the thread that asks: an
// implementation takes no lock of the object tree or of any pool, allocates
// nothing and makes no system call.
class SoundingDataReleaser {
public:
    virtual ~SoundingDataReleaser() = default;

    // Releases all such data; true when anything was released.
    virtual bool ReleaseHeldSoundingData() = 0;
};

} // namespace Quorvane
