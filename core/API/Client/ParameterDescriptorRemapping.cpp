/*
 * Builds a remapping from its protocol message, writes it back, and converts values linearly
 * between the instrument's range and the client's. Create picks the subclass from the transform
 * type, fills the common fields and then lets the virtual LoadTable read what the subclass adds;
 * WriteToMessage mirrors this through StoreTable. Transform serves both directions, taking the
 * instrument's bounds from the descriptor passed in and the client's from the stored one.
 */
#include "API/Client/ParameterDescriptorRemapping.h"

#include <cmath>
#include <cstdint>

#include "API/Client/ParameterDescriptorTableRemapping.h"
#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

namespace {

// A value of another type, such as a missing bound, counts as 0, so GetAsFloat is called on floats
// only.
float FloatOrZero(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::FLOAT ? value.GetAsFloat() : 0.0f;
}

std::int32_t IntOrZero(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

// 32-bit two's-complement arithmetic, as the wire's ints wrap.
std::int32_t Difference(std::int32_t a, std::int32_t b)
{
    // Unsigned subtraction wraps by definition, where signed overflow would be undefined
    // behaviour.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t Sum(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The nearest int, halves away from zero, saturated to the 32-bit range.
std::int32_t Nearest(float value)
{
    const float rounded = std::round(value);
    // Negated so that a NaN, which fails every comparison, also returns here instead of reaching
    // the cast, where it would be undefined.
    if (!(rounded > -2147483648.0f))
        return INT32_MIN;
    // 2147483648 is exact as a float while INT32_MAX is not, so the test uses the first value that
    // no longer fits.
    if (!(rounded < 2147483648.0f))
        return INT32_MAX;
    return static_cast<std::int32_t>(rounded);
}

} // namespace

std::shared_ptr<ParameterDescriptorRemapping> ParameterDescriptorRemapping::Create(
    const ZarnProtocolMessage::ParameterDescriptorRemapping& message)
{
    std::shared_ptr<ParameterDescriptorRemapping> remapping;
    switch (message.transform_type()) {
    case ZarnProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_TABLE:
        remapping = std::make_shared<ParameterDescriptorTableRemapping>();
        break;
    case ZarnProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR:
        remapping = std::make_shared<ParameterDescriptorLinearRemapping>();
        break;
    default:
        return nullptr;
    }
    remapping->mName = message.remap_from_descriptor_name();
    remapping->mClientDescriptor.LoadFromMessage(message.remap_to_descriptor());
    // Does nothing for a linear remapping, which keeps the base's empty LoadTable.
    remapping->LoadTable(message);
    // Read only after LoadFromMessage, since the converter is chosen by the loaded type. The
    // pointer refers to a shared instance and is not owned.
    const ParameterDescriptor::ParameterType type = remapping->mClientDescriptor.GetType();
    remapping->mTextConverter = type == ParameterDescriptor::STRING || type == ParameterDescriptor::STRING_LIST
        ? nullptr
        : &IntegerNumberParameterTextConverter<false>::GetInstance();
    return remapping;
}

void ParameterDescriptorRemapping::WriteToMessage(ZarnProtocolMessage::ParameterDescriptorRemapping& message) const
{
    message.set_remap_from_descriptor_name(mName);
    mClientDescriptor.WriteToMessage(*message.mutable_remap_to_descriptor());
    message.set_transform_type(
        static_cast<ZarnProtocolMessage::ParameterDescriptorRemapping::TransformType>(GetTransformType()));
    StoreTable(message);
}

ParameterValue ParameterDescriptorLinearRemapping::Transform(const ParameterDescriptor& server,
                                                             const ParameterValue& value, bool towardClient) const
{
    const ParameterDescriptor& client = GetClientDescriptor();
    // The value's own type picks the arithmetic, not the descriptors' types. Whatever is not a
    // float takes the int path below, where a non-int reads as 0.
    if (value.GetType() == ParameterValue::FLOAT) {
        const float x = value.GetAsFloat();
        const float smin = FloatOrZero(server.GetMinimumValue());
        const float smax = FloatOrZero(server.GetMaximumValue());
        const float cmin = FloatOrZero(client.GetMinimumValue());
        const float cmax = FloatOrZero(client.GetMaximumValue());
        if (towardClient) {
            const float range = smax - smin;
            // Keeps the division below from dividing by zero.
            if (range == 0.0f)
                return ParameterValue(cmin);
            return ParameterValue((x - smin) / range * (cmax - cmin) + cmin);
        }
        const float range = cmax - cmin;
        if (range == 0.0f)
            return ParameterValue(smin);
        return ParameterValue((x - cmin) / range * (smax - smin) + smin);
    }
    const std::int32_t x = IntOrZero(value);
    const std::int32_t smin = IntOrZero(server.GetMinimumValue());
    const std::int32_t smax = IntOrZero(server.GetMaximumValue());
    const std::int32_t cmin = IntOrZero(client.GetMinimumValue());
    const std::int32_t cmax = IntOrZero(client.GetMaximumValue());
    if (towardClient) {
        const std::int32_t range = Difference(smax, smin);
        if (range == 0)
            return ParameterValue(cmin);
        // With server 0 to 127 and client 0 to 100, the value 64 gives 64 / 127 * 100 = 50.39,
        // sent as 50.
        const float scaled = static_cast<float>(Difference(x, smin)) / static_cast<float>(range)
            * static_cast<float>(Difference(cmax, cmin));
        // The offset is rounded before the minimum is added, so halves move away from the minimum:
        // -10 plus an offset of 2.5 gives -7, not -8.
        return ParameterValue(Sum(cmin, Nearest(scaled)));
    }
    const std::int32_t range = Difference(cmax, cmin);
    if (range == 0)
        return ParameterValue(smin);
    // In the same ranges the client's 50 gives 50 / 100 * 127 = 63.5, rounded to 64.
    const float scaled = static_cast<float>(Difference(x, cmin)) / static_cast<float>(range)
        * static_cast<float>(Difference(smax, smin));
    return ParameterValue(Sum(smin, Nearest(scaled)));
}

} // namespace Quorvane
