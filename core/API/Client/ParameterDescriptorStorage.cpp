/*
 * Copies one descriptor message into plain fields and answers descriptor queries from them.
 * LoadFromMessage can run again on the same object and overwrites what it held, apart from a taper
 * the new message does not replace. The name is held here and also passed to the base through
 * SetName, so both must be updated together.
 */
#include "API/Client/ParameterDescriptorStorage.h"

#include "Parameter/ControlTaper.pb.h"
#include "Parameter/Descriptors/ParameterTypeStorageConverter.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/ParameterDescriptor.pb.h"

namespace Quorvane {

std::shared_ptr<ParameterControlTaper> MakeControlTaper(const ZarnProtocolMessage::ControlTaper& message)
{
    if (!message.has_piecewise_linear())
        return nullptr;
    auto taper = std::make_shared<PiecewiseLinearParameterControlTaper>();
    taper->ReadFromMessage(message);
    return taper;
}

ParameterDescriptorStorage::ParameterDescriptorStorage() : ParameterDescriptor("") {}

// The base is built afresh with an empty name, not copied from the other object. The taper is
// shared between the two copies, not duplicated.
ParameterDescriptorStorage::ParameterDescriptorStorage(const ParameterDescriptorStorage& other)
    : ParameterDescriptor("")
    , mType(other.mType)
    , mMinimum(other.mMinimum)
    , mMaximum(other.mMaximum)
    , mMaxTextLength(other.mMaxTextLength)
    , mCanModulate(other.mCanModulate)
    , mAllowUndo(other.mAllowUndo)
    , mUnitText(other.mUnitText)
    , mName(other.mName)
    , mValueGroupNames(other.mValueGroupNames)
    , mControlTaper(other.mControlTaper)
{
    // Takes the text from this object's own copy, since the other object's string may be gone
    // sooner.
    SetName(mName.c_str());
}

int ParameterDescriptorStorage::GetMinimumInt() const
{
    // The type is checked first because a bound may be a float, or null after a message without
    // one.
    return mMinimum.GetType() == ParameterValue::INT ? mMinimum.GetAsInt() : 0;
}

int ParameterDescriptorStorage::GetMaximumInt() const
{
    return mMaximum.GetType() == ParameterValue::INT ? mMaximum.GetAsInt() : 0;
}

const char* ParameterDescriptorStorage::GetValueGroupName(int group) const
{
    // The negative test must come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (group < 0 || group >= static_cast<int>(mValueGroupNames.size()))
        return "";
    // The pointer lasts only until the names are loaded again or this object is destroyed.
    return mValueGroupNames[static_cast<std::size_t>(group)].c_str();
}

ParameterValue ParameterDescriptorStorage::ConvertTextToValue(const std::string&) const
{
    return ParameterValue(std::int32_t{0});
}

std::string ParameterDescriptorStorage::ConvertValueToText(const ParameterValue&) const
{
    return std::string();
}

void ParameterDescriptorStorage::LoadFromMessage(const ZarnProtocolMessage::ParameterDescriptor& message)
{
    mName = message.name();
    SetName(mName.c_str());
    // Cleared first so that a bound missing from this message does not keep the value of an
    // earlier load.
    mMinimum.Clear();
    mMaximum.Clear();
    if (message.has_min_value())
        mMinimum.FromMessage(message.min_value());
    if (message.has_max_value())
        mMaximum.FromMessage(message.max_value());
    mCanModulate = message.can_modulate();
    mAllowUndo = message.allow_undo();
    mUnitText = message.unit_text();
    // The message numbers types in its storage form; the converter turns that into the internal
    // numbering that ParameterType uses.
    const ParameterValue type = ParameterTypeStorageConverter::GetInstance().ConvertValueFromStorage(
        ParameterValue(static_cast<std::int32_t>(message.type())));
    const int internal = type.GetAsInt();
    // The range is checked before the cast, so a number outside NUMERIC_INT to OBJECT_SELECTOR
    // does not become an enum value without a name.
    mType = internal >= NUMERIC_INT && internal <= OBJECT_SELECTOR ? static_cast<ParameterType>(internal)
                                                                    : NUMERIC_INT;
    mMaxTextLength = message.max_text_length();
    if (&message != &ZarnProtocolMessage::ParameterDescriptor::default_instance() && message.has_control_taper()) {
        if (std::shared_ptr<ParameterControlTaper> taper = MakeControlTaper(message.control_taper()))
            mControlTaper = std::move(taper);
    }
    mValueGroupNames.assign(message.value_group_name().begin(), message.value_group_name().end());
}

} // namespace Quorvane
