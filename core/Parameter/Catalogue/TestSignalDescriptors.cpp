#include "Parameter/Catalogue/TestSignalDescriptors.h"

namespace Quorvane {

namespace {

constexpr const char* kChannelSelectTexts[] = {"Stereo", "Left", "Right"};

} // namespace

const ControlChangeDescriptor kEmptyControlChangeDescriptor{0.0f, 0.0f, 0};

TestSignalLevelParameterDescriptor::TestSignalLevelParameterDescriptor(const char* name, float minimumDb,
                                                                       float topDb)
    : ScaledValueParameterDescriptor<10>(name, nullptr, true, minimumDb, topDb)
{
}

std::string TestSignalLevelParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const int tenths = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    if (tenths <= GetMinimumInt())
        return "-inf";
    return ScaledValueParameterDescriptor<10>::ConvertValueToText(value);
}

TestSignalDescriptors::TestSignalDescriptors()
    : frequency("Test Signal Generator Frequency", false, 10.0f, 24000.0f),
      level("Test Signal Generator Level", -85.0f, 0.0f),
      channelSelect("Test Signal Generator Channel Select", kChannelSelectTexts, 3, nullptr, false, 0)
{
}

const TestSignalDescriptors& GetTestSignalDescriptors()
{
    static const TestSignalDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
