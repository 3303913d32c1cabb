#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

// The key-tracking curve: four straight segments around a low, a mid and a
// high key, 0 at the mid key. Slopes are in hundredths of a curve unit per
// semitone (60 units are full scale); a slope below -1200 or above 1200 is
// infinite and saturates its segment at -60 or +60 (above the high key an
// infinite high slope runs at -9999 or +9999 units per semitone). The two
// lower slopes are measured downward from the mid key, so a negative
// low-mid slope makes the curve fall as the key falls.
//
// Built once per step from the parameters; Evaluate is branch-free over
// four lanes. Audio side: no allocation.
class KeyTrackCurve {
public:
    // Keys are MIDI note numbers with lowKey <= midKey <= highKey.
    KeyTrackCurve(int lowSlope, int lowKey, int lowMidSlope, int midKey, int midHighSlope, int highKey,
                  int highSlope);

    // Slopes beyond these bounds are infinite.
    static constexpr int kFiniteSlopeLimit = 1200;
    static bool IsInfiniteSlope(int slope) { return slope < -kFiniteSlopeLimit || slope > kFiniteSlopeLimit; }

    // The curve in units (-60 .. 60 is full scale, not clamped) at four
    // fractional keys.
    Float4 EvaluateUnits(Float4 keys) const;
    // clamp(units / 60, -1, 1).
    Float4 Evaluate(Float4 keys) const;
    // The fractional keys of four signed 16.16 key pitches (semitones from
    // note 69).
    static Float4 KeysOfPitches(Int4 pitches);

private:
    // One segment: units = offset + slope x (key - reference).
    struct Segment {
        float offset = 0.0f;
        float slope = 0.0f;
        float reference = 0.0f;
    };

    static Float4 Units(const Segment& segment, Float4 keys);

    float mLowKey;
    float mMidKey;
    float mHighKey;
    Segment mBelowLow;
    Segment mLowToMid;
    Segment mMidToHigh;
    Segment mAboveHigh;
};

} // namespace Quorvane
