/*
 * Gives a velocity zone its level, detune and sloped velocity range, and turns a note's velocity
 * into gains. The constructor binds the members to parameters that take their limits from the
 * shared descriptor catalogues. GetZoneGain combines GetFadeGain and GetLevelGain with the key
 * zone's level offsets. StoreCommon and RecallCommon carry the same three items to and from one
 * message entry; they are protected, so the derived zones call them.
 */
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZoneBase.h"

#include <algorithm>

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "Parameter/SlopedDiscreteRange.pb.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Writable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

// A value of a type other than float or int is stored as 0 instead of being converted.
float StoredFloat(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::FLOAT || value.GetType() == ParameterValue::INT ? value.GetAsFloat()
                                                                                               : 0.0f;
}

} // namespace

MultiSampleSetVelocityZoneBase::MultiSampleSetVelocityZoneBase(const char* name)
    : TypedStorableObjectBase<Entry, ServerObject>(name), mVelocityZone("Velocity Zone")
{
    const VelocityZoneDescriptors& zone = GetVelocityZoneDescriptors();
    AddParameter(&mLevel, "Level", Writable(GetPercentDescriptors().percentUnsigned), ParameterValue(std::int32_t{100}));
    AddParameter(&mDetune, "Detune", Writable(zone.zoneDetune), ParameterValue(std::int32_t{0}));
    mVelocityZone.AddValueParameters("Bottom Velocity", "Top Velocity",
                                     Writable(GetSharedValueDescriptors().nonModulatableVelocity), "Bottom Fade Range",
                                     "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type",
                                     "Top Curve Type", Writable(zone.fadeRange), true, Writable(zone.fadeStartRange));
    AddChildObject(&mVelocityZone);
}

MultiSampleSetVelocityZoneBase::~MultiSampleSetVelocityZoneBase() = default;

const char* MultiSampleSetVelocityZoneBase::GetStorageTypeName()
{
    // The returned pointer stays valid because the string is a function-local static, built once
    // on the first call.
    static const std::string name = Entry::descriptor()->full_name();
    return name.c_str();
}

bool MultiSampleSetVelocityZoneBase::IsWithinVelocityRange(int velocity) const
{
    auto& range = const_cast<SlopedDiscreteRange&>(mVelocityZone);
    // Both ends belong to the zone: a range of 1 to 64 accepts 64 and refuses 65.
    return velocity >= range.GetMinimum().GetIntValue() && velocity <= range.GetMaximum().GetIntValue();
}

float MultiSampleSetVelocityZoneBase::GetFadeGain(int velocity) const
{
    return const_cast<SlopedDiscreteRange&>(mVelocityZone).GetValueAt(velocity);
}

float MultiSampleSetVelocityZoneBase::GetLevelGain() const
{
    return static_cast<float>(mLevel.GetIntValue()) * 0.01f;
}

MultiSampleSetVelocityZoneBase::ZoneGain MultiSampleSetVelocityZoneBase::GetZoneGain(
    int velocity, std::pair<float, float> levelOffsets) const
{
    // Level 80 with a fade gain of 0.5 gives faded = 0.4; a left offset of -0.25 makes that 0.3,
    // and an offset of -1.5 would give -0.2 and ends at 0. The level field stays at 0.8, without
    // fade or offset.
    const float level = GetLevelGain();
    const float faded = GetFadeGain(velocity) * level;
    ZoneGain gain{};
    // A level offset below -100 % would turn the gain over: it ends at 0.
    gain.channel[0] = std::max(0.0f, (1.0f + levelOffsets.first) * faded);
    gain.channel[1] = std::max(0.0f, (1.0f + levelOffsets.second) * faded);
    gain.level = level;
    return gain;
}

void MultiSampleSetVelocityZoneBase::StoreCommon(Entry& entry) const
{
    auto& self = const_cast<MultiSampleSetVelocityZoneBase&>(*this);
    entry.set_level_percent(StoredFloat(self.mLevel.GetValueForStorage()));
    entry.set_detune_cents(StoredFloat(self.mDetune.GetValueForStorage()));
    self.mVelocityZone.Store(*entry.mutable_velocity_zone());
}

void MultiSampleSetVelocityZoneBase::RecallCommon(const Entry& entry)
{
    // The entry holds floats while both parameters are ints, so the conversion back is left to
    // SetValueFromStorage.
    mLevel.SetValueFromStorage(ParameterValue(entry.level_percent()));
    mDetune.SetValueFromStorage(ParameterValue(entry.detune_cents()));
    mVelocityZone.Recall(entry.velocity_zone());
}

} // namespace Quorvane
