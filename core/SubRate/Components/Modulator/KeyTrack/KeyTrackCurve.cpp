#include "SubRate/Components/Modulator/KeyTrack/KeyTrackCurve.h"

namespace Quorvane {

namespace {

constexpr float kFullScale = 60.0f;
constexpr float kInfiniteHighSlope = 9999.0f;

// The saturated value of an infinite slope, or 0 for a finite one.
float Saturation(int slope)
{
    if (slope < -KeyTrackCurve::kFiniteSlopeLimit)
        return -kFullScale;
    if (slope > KeyTrackCurve::kFiniteSlopeLimit)
        return kFullScale;
    return 0.0f;
}

float PerSemitone(int slope)
{
    return static_cast<float>(slope) / 100.0f;
}

} // namespace

KeyTrackCurve::KeyTrackCurve(int lowSlope, int lowKey, int lowMidSlope, int midKey, int midHighSlope, int highKey,
                             int highSlope)
    : mLowKey(static_cast<float>(lowKey)), mMidKey(static_cast<float>(midKey)), mHighKey(static_cast<float>(highKey))
{
    // Below the low key: an infinite slope on either lower segment wins,
    // "-Inf" before "+Inf".
    if (lowSlope < -kFiniteSlopeLimit || lowMidSlope < -kFiniteSlopeLimit)
        mBelowLow.offset = -kFullScale;
    else if (lowSlope > kFiniteSlopeLimit || lowMidSlope > kFiniteSlopeLimit)
        mBelowLow.offset = kFullScale;
    else
        mBelowLow = {static_cast<float>(midKey - lowKey) * PerSemitone(lowMidSlope), -PerSemitone(lowSlope), mLowKey};

    if (IsInfiniteSlope(lowMidSlope))
        mLowToMid.offset = Saturation(lowMidSlope);
    else
        mLowToMid = {0.0f, -PerSemitone(lowMidSlope), mMidKey};

    if (IsInfiniteSlope(midHighSlope)) {
        mMidToHigh.offset = Saturation(midHighSlope);
        mAboveHigh.offset = Saturation(midHighSlope);
    } else {
        mMidToHigh = {0.0f, PerSemitone(midHighSlope), mMidKey};
        float above = PerSemitone(highSlope);
        if (highSlope < -kFiniteSlopeLimit)
            above = -kInfiniteHighSlope;
        else if (highSlope > kFiniteSlopeLimit)
            above = kInfiniteHighSlope;
        mAboveHigh = {static_cast<float>(highKey - midKey) * PerSemitone(midHighSlope), above, mHighKey};
    }
}

Float4 KeyTrackCurve::Units(const Segment& segment, Float4 keys)
{
    return Float4(segment.offset) + Float4(segment.slope) * (keys - Float4(segment.reference));
}

Float4 KeyTrackCurve::EvaluateUnits(Float4 keys) const
{
    // From the top segment down, each lower condition overriding: at the mid
    // key itself the curve is 0 even when the mid key is the high key.
    Float4 units = Units(mAboveHigh, keys);
    units = Select(CompareLess(keys, Float4(mHighKey)), Units(mMidToHigh, keys), units);
    units = Select(CompareGreater(keys, Float4(mMidKey)), units, Float4());
    units = Select(CompareLess(keys, Float4(mMidKey)), Units(mLowToMid, keys), units);
    units = Select(CompareLess(keys, Float4(mLowKey)), Units(mBelowLow, keys), units);
    return units;
}

Float4 KeyTrackCurve::Evaluate(Float4 keys) const
{
    return Min(Max(EvaluateUnits(keys) / Float4(kFullScale), Float4(-1.0f)), Float4(1.0f));
}

Float4 KeyTrackCurve::KeysOfPitches(Int4 pitches)
{
    return pitches.ToFloat() * Float4(1.0f / 65536.0f) + Float4(69.0f);
}

} // namespace Quorvane
