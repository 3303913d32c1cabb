/*
 * Sets up the test signal generator's descriptors, built once on first use, and the shared
 * all-zero control-change entry.
 */
#include "Parameter/Catalogue/TestSignalDescriptors.h"

namespace Quorvane {

namespace {

constexpr const char* kChannelSelectTexts[] = {"Stereo", "Left", "Right"};

} // namespace

// The header's extern declaration gives this const external linkage; without it the object would
// be local to this file.
const ControlChangeDescriptor kEmptyControlChangeDescriptor{0.0f, 0.0f, 0};

TestSignalDescriptors::TestSignalDescriptors()
    : frequency("Test Signal Generator Frequency", false, 10.0f, 24000.0f),
      level("Test Signal Generator Level", true, 0.0f),
      channelSelect("Test Signal Generator Channel Select", kChannelSelectTexts, 3, nullptr, false, 0)
{
}

const TestSignalDescriptors& GetTestSignalDescriptors()
{
    static const TestSignalDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
