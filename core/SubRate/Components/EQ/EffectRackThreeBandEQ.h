#pragma once

#include "SubRate/Components/EQ/ThreeBandEQ.h"

namespace Quorvane {

// The three-band EQ as the "EQ" of an effect rack: built with the
// modulatable descriptors, "Mid Freq" as a child, shelves at 80 Hz and
// 10000 Hz, 3200 Hz in the middle and gains of +/- 18 dB. A channel's rack
// passes no track; the rack of an instrument program or aux track passes its
// track, which makes it a track EQ.
class EffectRackThreeBandEQ : public ThreeBandEQ {
public:
    static constexpr float kLowShelfHz = 80.0f;
    static constexpr int kInitialMidHz = 3200;
    static constexpr float kHighShelfHz = 10000.0f;
    static constexpr float kGainRangeDb = 18.0f;

    // A channel EQ.
    EffectRackThreeBandEQ() : EffectRackThreeBandEQ(false, nullptr) {}
    // A track EQ of `track`.
    explicit EffectRackThreeBandEQ(EffectRackTrack* track) : EffectRackThreeBandEQ(true, track) {}

private:
    EffectRackThreeBandEQ(bool trackEq, EffectRackTrack* track)
        : ThreeBandEQ(kName, trackEq, track, true, true, kLowShelfHz, kInitialMidHz, kHighShelfHz, kGainRangeDb)
    {
    }
};

} // namespace Quorvane
