/*
 * Supplies the default behaviour of a value descriptor and its mapping between values and the 0 to
 * 1 travel of a control. Both directions of the mapping prefer a taper, then the sorted control
 * values, then a linear spread over the virtual integer range; on the way back the result may be
 * rounded to a step chosen from the slope of the curve. Coarse relative steps over wide ranges go
 * through the same two conversions. Arithmetic on ranges and steps is done in 64 bits and
 * saturated or clamped before it becomes a 32-bit value.
 */
#include "Parameter/Descriptors/ParameterDescriptor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Descriptors/ParameterControlTaper.h"
#include "Parameter/Descriptors/ParameterStorageConverter.h"
#include "Parameter/Descriptors/ParameterTypeStorageConverter.h"

namespace Quorvane {

namespace {

ParameterValue SaturatedIntValue(std::int64_t value)
{
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return ParameterValue(static_cast<std::int32_t>(value));
}

// 1, 5 or 10 times the power of ten below `width` (value units per thousandth
// of travel), or 1 for a width of 1 or less.
int GetDecadeStep(float width)
{
    // The negated test also sends NaN here, before the logarithm is taken.
    if (!(width > 1.0f))
        return 1;
    // Width 30 gives decade 10 and ratio 3, so the step is 50; width 70 has ratio 7 and gives 100;
    // width 10 has ratio 1 and stays 10.
    const float decade = std::exp(std::trunc(std::log10(width)) * 2.3025851f);
    // Converting a float beyond the int range is undefined, so large decades are capped before the
    // cast.
    const int power = decade >= 2147483648.0f ? INT_MAX : std::max(1, static_cast<int>(decade));
    const float ratio = width / static_cast<float>(power);
    if (ratio <= 1.0f)
        return power;
    if (ratio <= 5.0f)
        return static_cast<int>(std::min<std::int64_t>(INT_MAX, 5ll * power));
    return static_cast<int>(std::min<std::int64_t>(INT_MAX, 10ll * power));
}

} // namespace

ParameterDescriptor::ParameterDescriptor(const char* name) : mName(name != nullptr ? name : "") {}

ParameterDescriptor::~ParameterDescriptor()
{
    // Derived parts are already destroyed at this point, so listeners may use the pointer to
    // recognise the descriptor but must not rely on its overridden methods.
    mListeners.Call(&Listener::ParameterDescriptorDeleted, this);
}

ParameterValue ParameterDescriptor::GetMinimumValue() const
{
    // Goes through the virtual int getter, so a derived class that overrides only the int pair
    // also changes the value form.
    return ParameterValue(std::int32_t{GetMinimumInt()});
}

ParameterValue ParameterDescriptor::GetMaximumValue() const
{
    return ParameterValue(std::int32_t{GetMaximumInt()});
}

int ParameterDescriptor::GetMinimumInt() const
{
    return 0;
}

int ParameterDescriptor::GetMaximumInt() const
{
    return 0;
}

void ParameterDescriptor::ClipValue(ParameterValue&) const {}

bool ParameterDescriptor::GetValidValues(std::vector<ParameterValue>& values) const
{
    values.clear();
    const std::int64_t minimum = GetMinimumInt();
    const std::int64_t maximum = GetMaximumInt();
    // The counter is 64 bits wide so that the loop still ends when the maximum is INT_MAX.
    for (std::int64_t i = minimum; i <= maximum; ++i) {
        ParameterValue value(static_cast<std::int32_t>(i));
        if (IsValidValue(value))
            values.push_back(std::move(value));
    }
    return true;
}

int ParameterDescriptor::GetCoarseStepSize() const
{
    return 1;
}

ParameterValue ParameterDescriptor::ApplyRelativeSteps(const ParameterValue& value, int steps, bool coarse) const
{
    const std::int64_t v = GetIntOrZero(value);
    if (!coarse)
        return SaturatedIntValue(v + steps);
    const int stepSize = GetCoarseStepSize();
    // The linear mapping multiplies by the unit count plus one, so from 249 units on, 0.004 of
    // travel covers at least one unit (250 * 0.004 = 1). With a plain range of 0 to 1000, one step
    // takes 500 to position 0.504 and on to 504.
    if (stepSize == 1 && static_cast<std::int64_t>(GetMaximumInt()) - GetMinimumInt() > 248) {
        const float position = ConvertValueToControlPosition(value);
        const float moved = std::fma(static_cast<float>(steps), 0.004f, position);
        // The moved position may lie outside 0 to 1; the conversion clamps it.
        return ConvertControlPositionToValue(true, moved, 1.0f);
    }
    return SaturatedIntValue(v + static_cast<std::int64_t>(steps) * stepSize);
}

bool ParameterDescriptor::AllowUndo() const
{
    return true;
}

bool ParameterDescriptor::IsValidValue(const ParameterValue&) const
{
    return true;
}

bool ParameterDescriptor::CanModulate() const
{
    return false;
}

ModulationIntensityParameterDescriptor* ParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return nullptr;
}

Object* ParameterDescriptor::GetModulationSourceObject() const
{
    return nullptr;
}

Object* ParameterDescriptor::GetModulationSourceObject(int) const
{
    return GetModulationSourceObject();
}

bool ParameterDescriptor::HasModulatedValues() const
{
    return false;
}

ParameterControlTaper* ParameterDescriptor::GetControlTaper() const
{
    return nullptr;
}

int ParameterDescriptor::GetModulationRangeMinimum() const
{
    return GetMinimumInt();
}

int ParameterDescriptor::GetModulationRangeMaximum() const
{
    return GetMaximumInt();
}

int ParameterDescriptor::GetMaxTextLength() const
{
    return 0;
}

std::string ParameterDescriptor::GetUnitText() const
{
    return {};
}

int ParameterDescriptor::GetValueGroup(const ParameterValue&) const
{
    return 0;
}

int ParameterDescriptor::GetNumValueGroups() const
{
    return 0;
}

const char* ParameterDescriptor::GetValueGroupName(int) const
{
    return "";
}

ParameterValue ParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const
{
    return value;
}

ParameterValue ParameterDescriptor::ConvertValueFromStorage(const ParameterValue& stored) const
{
    return stored;
}

const int* ParameterDescriptor::GetAssociatedDatabaseTypes() const
{
    return nullptr;
}

Object* ParameterDescriptor::GetAssociatedRootObject() const
{
    return nullptr;
}

bool ParameterDescriptor::IsAssociatedLeafObject(const ParameterValue&) const
{
    return false;
}

void ParameterDescriptor::NotifyListeners(ListenerMember member)
{
    mListeners.Call(member, this);
}

void ParameterDescriptor::SetControlValues(std::vector<std::int32_t> values)
{
    // The binary search in ConvertValueToControlPosition depends on this order.
    std::sort(values.begin(), values.end());
    mControlValues = std::move(values);
}

float ParameterDescriptor::ConvertValueToControlPosition(const ParameterValue& value) const
{
    const int minimum = GetMinimumInt();
    const int maximum = GetMaximumInt();
    int v = GetIntOrZero(value);
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;

    if (const ParameterControlTaper* taper = GetControlTaper())
        return taper->ConvertValueToControlPosition(ParameterValue(std::int32_t{v}));

    if (!mControlValues.empty()) {
        const std::size_t count = mControlValues.size();
        if (count == 1)
            return 0.0f;
        // Finds the first control value at or above v. With 0, 10, 20, 50, a v of 12 gives index 2
        // and position 2/3; a v of 60 gives index 4, which is cut to 3 and so position 1.
        const std::size_t index = static_cast<std::size_t>(
            std::lower_bound(mControlValues.begin(), mControlValues.end(), v) - mControlValues.begin());
        return static_cast<float>(std::min(index, count - 1)) / static_cast<float>(count - 1);
    }

    // Subtracted in 64 bits, because a range spanning most of the ints would overflow an int.
    const std::int64_t width = static_cast<std::int64_t>(maximum) - minimum;
    if (width < 1)
        return 0.0f;
    return static_cast<float>(static_cast<std::int64_t>(v) - minimum) / static_cast<float>(width);
}

ParameterValue ParameterDescriptor::ConvertControlPositionToValue(bool quantize, float position,
                                                                  float detentScale) const
{
    // Written as a negated test so that NaN also becomes 0.
    if (!(position >= 0.0f))
        position = 0.0f;
    if (position > 1.0f)
        position = 1.0f;
    TaperSegment segment;
    ParameterValue result;

    if (const ParameterControlTaper* taper = GetControlTaper()) {
        result = taper->ConvertControlPositionToValue(&segment, position, detentScale);
        if (!quantize || !mControlValues.empty())
            return result;
    } else if (!mControlValues.empty()) {
        const std::size_t count = mControlValues.size();
        std::size_t index = 0;
        if (count > 1) {
            // Travel is split into equal bands, one per control value: with four values, 0.74
            // gives 2.96 and so index 2. Position 1 would give index 4, hence the cap at the last
            // index.
            const float scaled = static_cast<float>(count) * position;
            index = std::min(count - 1, static_cast<std::size_t>(scaled));
        }
        return ParameterValue(mControlValues[index]);
    } else {
        const int minimum = GetMinimumInt();
        const int maximum = GetMaximumInt();
        const std::int64_t width = static_cast<std::int64_t>(maximum) - minimum;
        if (width < 1) {
            result = ParameterValue(std::int32_t{minimum});
        } else {
            // Counts both ends, so each value gets an equal band: for 0 to 10, position 0.5 gives
            // 5.5 and so 5, while position 1 gives 11 and is capped at 10.
            const float scaled = static_cast<float>(width + 1) * position;
            const std::int64_t offset = std::min<std::int64_t>(width, static_cast<std::int64_t>(scaled));
            result = ParameterValue(static_cast<std::int32_t>(minimum + offset));
        }
        // Without a taper the whole range acts as one segment with a constant slope.
        segment.lowerValue = ParameterValue(std::int32_t{minimum});
        segment.lowerPosition = 0.0f;
        segment.upperValue = ParameterValue(std::int32_t{maximum});
        segment.upperPosition = 1.0f;
        if (!quantize)
            return result;
    }

    // Quantisation to a step that suits how fast the value moves here.
    const float lower = static_cast<float>(GetIntOrZero(segment.lowerValue));
    const float upper = static_cast<float>(GetIntOrZero(segment.upperValue));
    const float travel = segment.upperPosition - segment.lowerPosition;
    const float slope = travel == 0.0f ? 0.0f : std::fabs((upper - lower) / travel);
    // For a linear range of 0 to 10000 and a detentScale of 1 this is 9.99, for which
    // GetDecadeStep returns 10.
    const float width = detentScale * 0.000999001f * slope;

    int step = 1;
    const ParameterControlTaper* taper = GetControlTaper();
    if (taper != nullptr && taper->HasQuantizationSteps()) {
        const int truncated = width >= 2147483648.0f ? INT_MAX : static_cast<int>(std::max(0.0f, width));
        step = taper->GetQuantizationStep(truncated);
    } else {
        step = GetDecadeStep(width);
    }

    // Segment ends are exempt from rounding so that they stay reachable: in a range of 0 to 10003
    // with step 10, the top would otherwise become 10000.
    if (result == segment.lowerValue || result == segment.upperValue)
        return result;
    if (step > 1) {
        const std::int64_t r = GetIntOrZero(result);
        const std::int64_t half = step / 2;
        // Integer division truncates towards zero, so half a step is added away from zero first.
        // With step 10, 1234 becomes 1230, 1235 becomes 1240 and -1235 becomes -1240.
        std::int64_t snapped = r >= 0 ? (r + half) / step * step : (r - half) / step * step;
        // Rounding can overshoot an end: with a maximum of 10007, the value 10006 rounds to 10010
        // and is brought back to 10007.
        snapped = std::max<std::int64_t>(snapped, GetIntOrZero(segment.lowerValue));
        snapped = std::min<std::int64_t>(snapped, GetIntOrZero(segment.upperValue));
        result = ParameterValue(static_cast<std::int32_t>(snapped));
    }
    return result;
}

void ParameterDescriptor::WriteToMessage(ZarnProtocolMessage::ParameterDescriptor& message) const
{
    if (mName[0] != '\0')
        message.set_name(mName);
    GetMinimumValue().ToMessage(*message.mutable_min_value());
    GetMaximumValue().ToMessage(*message.mutable_max_value());
    message.set_can_modulate(CanModulate());
    message.set_allow_undo(AllowUndo());

    // The message enum numbers some kinds differently, so the type must pass through the converter
    // before the cast below.
    const ParameterValue type =
        ParameterTypeStorageConverter::GetInstance().ConvertValueToStorage(ParameterValue(std::int32_t{GetType()}));
    message.set_type(static_cast<ZarnProtocolMessage::ParameterDescriptor_Type>(type.GetAsInt()));

    const std::string unit = GetUnitText();
    if (!unit.empty())
        message.set_unit_text(unit);
    const int maxTextLength = GetMaxTextLength();
    if (maxTextLength != 0)
        message.set_max_text_length(maxTextLength);
    if (const ParameterControlTaper* taper = GetControlTaper())
        taper->WriteToMessage(*message.mutable_control_taper());
    const int groups = GetNumValueGroups();
    // A null name is still added as an empty entry, which keeps each entry's index equal to its
    // group number.
    for (int i = 0; i < groups; ++i) {
        const char* name = GetValueGroupName(i);
        message.add_value_group_name(name != nullptr ? name : "");
    }
}

} // namespace Quorvane
