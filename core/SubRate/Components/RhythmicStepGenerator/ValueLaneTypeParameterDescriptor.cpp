/*
 * Turns lane kinds into texts and stored oneof cases, and decides which kinds a slot accepts. The
 * text table and the converter table are both indexed by kind, so their entries must stay in the
 * order of the kind enum. Integer values are checked against the instance's own flags, while the
 * texts and the converter are shared by all instances.
 */
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"

namespace Quorvane {

namespace {

using Lane = ZarnProtocolMessage::RhythmicStepGeneratorLane;

constexpr const char* kKindTexts[kLaneTypeCount] = {
    "Off",    "RV3",   "RB7",   "Sample", "Pitch",           "Step Sequencer",
    "Vector EG", "Volume", "Gate", "Shape", "Fixed Mod Pitch", "Fixed Mod Step Sequencer",
};

const ValueLaneTypeParameterDescriptor::StorageConverter& Converter()
{
    // Built on the first call, so the constructor can pass its address to the base class whatever
    // the order of static initialisation. Position is the kind: entry 8, shown as "Gate", is
    // stored as kPulseWidth.
    static const ValueLaneTypeParameterDescriptor::StorageConverter converter({
        Lane::LANE_NOT_SET,
        Lane::kRv3,
        Lane::kRb7,
        Lane::kQx5,
        Lane::kPitch,
        Lane::kStepSeq,
        Lane::kVectorEg,
        Lane::kVolume,
        Lane::kPulseWidth,
        Lane::kShape,
        Lane::kFixedModPitch,
        Lane::kFixedModStepSeq,
    });
    return converter;
}

} // namespace

ValueLaneTypeParameterDescriptor::ValueLaneTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Lane Types", kKindTexts, kLaneTypeCount, &Converter(), false, 0)
{
    mAllowed[kLaneTypeOff] = true;
}

bool ValueLaneTypeParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    // Only integers are filtered; a value of another type passes without a look at the flags.
    if (value.GetType() != ParameterValue::INT)
        return true;
    const int type = value.GetAsInt();
    if (type == kLaneTypeOff)
        return true;
    return IsTypeAllowed(type);
}

bool ValueLaneTypeParameterDescriptor::IsTypeAllowed(int type) const
{
    if (type < 0 || type >= kLaneTypeCount)
        return false;
    return mAllowed[static_cast<std::size_t>(type)];
}

void ValueLaneTypeParameterDescriptor::SetTypeAllowed(int type, bool allowed)
{
    // Kind 0 is refused along with numbers out of range, so Off cannot be switched off here.
    // Listeners are not told, unlike in SetAllowedTypes.
    if (type <= kLaneTypeOff || type >= kLaneTypeCount)
        return;
    mAllowed[static_cast<std::size_t>(type)] = allowed;
}

void ValueLaneTypeParameterDescriptor::SetAllowedTypes(const std::array<bool, kLaneTypeCount>& allowed)
{
    mAllowed = allowed;
    // Entry 0 of the caller's array may be false; it is set again before the listeners run, so
    // they see the final flags.
    mAllowed[kLaneTypeOff] = true;
    NotifyListeners(&Listener::ParameterDescriptorChanged);
}

const ValueLaneTypeParameterDescriptor::StorageConverter& ValueLaneTypeParameterDescriptor::GetStorageConverter()
{
    return Converter();
}

const char* ValueLaneTypeParameterDescriptor::GetKindText(int type)
{
    if (type < 0 || type >= kLaneTypeCount)
        return "";
    return kKindTexts[type];
}

ValueLaneTypeParameterDescriptor::LaneCase ValueLaneTypeParameterDescriptor::GetCaseOfType(int type)
{
    // Kind 3, for example, gives kQx5, and GetTypeOfCase leads from kQx5 back to 3.
    return static_cast<LaneCase>(Converter().ConvertValueToStorage(ParameterValue(std::int32_t{type})).GetAsInt());
}

int ValueLaneTypeParameterDescriptor::GetTypeOfCase(int laneCase)
{
    return Converter().ConvertValueFromStorage(ParameterValue(std::int32_t{laneCase})).GetAsInt();
}

} // namespace Quorvane
