/*
 * Turns the pitch of each lane into a modulation value through a curve set by four slopes and
 * three keys. Stepping and lane restarts both build the curve afresh from the parameters and keep
 * no state of their own, so an edit takes effect at the next call. Edits pass through a hook that
 * corrects a proposed key before it is stored, and this is why recalling a saved state has to set
 * the keys in a careful order.
 */
#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.h"

#include <algorithm>

#include "Parameter/Catalogue/KeyTrackingDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrackSubRateParams.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Whether a proposed slope leaves the keys and slope beyond it enabled: a
// finite slope, or a value that is not an integer.
bool KeepsOuterEnabled(const ParameterValue& value)
{
    return value.GetType() != ParameterValue::INT || !KeyTrackCurve::IsInfiniteSlope(value.GetAsInt());
}

} // namespace

KeyTrack::KeyTrack(ModulationContext* context, int stepInterval)
    : TypedStorableObjectBase("Key Track", context, stepInterval)
{
    // The four slopes share one descriptor and the three keys another, so a change to either would
    // reach all the parameters that use it.
    auto& slope = const_cast<KeyTrackingDescriptors&>(GetKeyTrackingDescriptors()).slope;
    auto& key = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors()).nonModulatableMidiKey;
    AddParameter(&mLowSlope, "Low Slope", &slope, Int(-100));
    AddParameter(&mLowKey, "Low Key", &key, Int(36));
    AddParameter(&mLowMidSlope, "Low-Mid Slope", &slope, Int(-100));
    AddParameter(&mMidKey, "Mid Key", &key, Int(60));
    AddParameter(&mMidHighSlope, "Mid-High Slope", &slope, Int(100));
    AddParameter(&mHighKey, "High Key", &key, Int(84));
    AddParameter(&mHighSlope, "High Slope", &slope, Int(100));
}

ModulatorBaseSubRateParams* KeyTrack::CreateSubRateParams(void* memory)
{
    return ConstructSubRateParams<KeyTrackSubRateParams>(memory);
}

KeyTrackCurve KeyTrack::GetCurve() const
{
    // The arguments run from the lowest segment to the highest. All are plain integers, so a
    // swapped pair would still compile.
    return KeyTrackCurve(mLowSlope.GetIntValue(), mLowKey.GetIntValue(), mLowMidSlope.GetIntValue(),
                         mMidKey.GetIntValue(), mMidHighSlope.GetIntValue(), mHighKey.GetIntValue(),
                         mHighSlope.GetIntValue());
}

void KeyTrack::ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask)
{
    // With the default values key 72 lies 12 semitones above the mid key at 1 unit each, and 12 /
    // 60 gives 0.2; key 48 gives -0.2.
    const Float4 values = GetCurve().Evaluate(KeyTrackCurve::KeysOfPitches(data.GetKeyPitches()));
    params.SetValue(0, And(laneMask, values));
    params.SetCompanion(0, Float4());
}

void KeyTrack::RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane)
{
    // All four lanes are evaluated but a single one is written, so the other lanes keep their
    // running output.
    const Float4 values = GetCurve().Evaluate(KeyTrackCurve::KeysOfPitches(data.GetKeyPitches()));
    params.outputs[0].value[lane & 3] = values.GetLane(lane & 3);
    params.outputs[0].companion[lane & 3] = 0.0f;
}

// The value arrives by reference, so assigning to it replaces what was proposed. The base class
// sees the value as proposed, before any key correction.
void KeyTrack::HandleChildValueAboutToChange(Object* child, ParameterValue& value)
{
    TypedStorableObjectBase::HandleChildValueAboutToChange(child, value);
    if (child == &mLowMidSlope) {
        // The proposed value decides here, not the parameter's own, which may still hold the old
        // slope.
        const bool enabled = KeepsOuterEnabled(value);
        mLowKey.SetEnabled(enabled);
        mLowSlope.SetEnabled(enabled);
        return;
    }
    if (child == &mMidHighSlope) {
        const bool enabled = KeepsOuterEnabled(value);
        mHighKey.SetEnabled(enabled);
        mHighSlope.SetEnabled(enabled);
        return;
    }
    if (value.GetType() != ParameterValue::INT)
        return;
    const int v = value.GetAsInt();
    // Neighbours may be equal but may not cross. With keys 36, 60 and 84, a low key of 70 becomes
    // 60 and a mid key of 90 becomes 84. The inner maximum keeps the upper bound of the clamp from
    // falling below the lower one, which std::clamp requires.
    if (child == &mLowKey)
        value = Int(std::min(v, mMidKey.GetIntValue()));
    else if (child == &mMidKey)
        value = Int(std::clamp(v, mLowKey.GetIntValue(), std::max(mLowKey.GetIntValue(), mHighKey.GetIntValue())));
    else if (child == &mHighKey)
        value = Int(std::max(v, mMidKey.GetIntValue()));
}

void KeyTrack::WriteToMessage(ZarnProtocolMessage::KeyTrack& message)
{
    // Each mutable call creates its field if needed, so all seven are present in the message.
    mLowSlope.StoreValue(*message.mutable_low_slope());
    mLowKey.StoreValue(*message.mutable_low_key());
    mLowMidSlope.StoreValue(*message.mutable_low_mid_slope());
    mMidKey.StoreValue(*message.mutable_mid_key());
    mMidHighSlope.StoreValue(*message.mutable_mid_high_slope());
    mHighKey.StoreValue(*message.mutable_high_key());
    mHighSlope.StoreValue(*message.mutable_high_slope());
}

void KeyTrack::ReadFromMessage(const ZarnProtocolMessage::KeyTrack& message)
{
    // A key set before its neighbour moves would be pushed back by the key
    // order: a low key at or above the new mid key goes first, and so does
    // a high key at or below it.
    const int mid = message.mid_key().value();
    // Going from 36, 60, 84 to 90, 96, 100, the high key moves to 100 first; otherwise the mid key
    // would stop at 84.
    if (mLowKey.GetIntValue() >= mid)
        mLowKey.RecallValue(message.low_key());
    if (mHighKey.GetIntValue() <= mid)
        mHighKey.RecallValue(message.high_key());
    mMidKey.RecallValue(message.mid_key());
    // Both outer keys are set again now that the mid key is final; one that was moved early simply
    // gets the same value.
    mLowKey.RecallValue(message.low_key());
    mHighKey.RecallValue(message.high_key());
    mLowSlope.RecallValue(message.low_slope());
    mLowMidSlope.RecallValue(message.low_mid_slope());
    mMidHighSlope.RecallValue(message.mid_high_slope());
    mHighSlope.RecallValue(message.high_slope());
}

void KeyTrack::WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message)
{
    WriteToMessage(*message.mutable_key_track());
}

void KeyTrack::ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message)
{
    // If the message holds no key track, protobuf returns a default instance and the fields count
    // as absent.
    ReadFromMessage(message.key_track());
}

void KeyTrack::Store(ZarnProtocolMessage::KeyTrack& message) const
{
    // The cast is needed because WriteToMessage is not declared const.
    const_cast<KeyTrack*>(this)->WriteToMessage(message);
}

void KeyTrack::Recall(const ZarnProtocolMessage::KeyTrack& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
