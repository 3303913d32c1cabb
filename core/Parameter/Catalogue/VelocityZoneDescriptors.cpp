/*
 * Fills the velocity zone descriptors with their ranges and texts, and hands out one shared set
 * built on the first call.
 */
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"

namespace Quorvane {

namespace {

// Paired by position with the oneof numbers in the constructor: the first text goes with 1, the
// second with 12. Reordering one list alone would change what stored zones read as.
constexpr const char* kZoneTypeTexts[] = {"Multisample Velocity Zone", "Wave Sequence"};
constexpr const char* kChannelSelectTexts[] = {"Stereo", "Left", "Right"};

} // namespace

VelocityZoneDescriptors::VelocityZoneDescriptors()
    // Oneof cases multisample_reference (1) and wave_sequencer (12).
    : zoneType("Velocity Zone Types", kZoneTypeTexts, {1, 12}),
      zoneDetune("Velocity Zone Detune", nullptr, false, -100, 100),
      fadeRange("MS Velocity Fade Range", 0, 126, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false),
      fadeStartRange("MS Velocity Fade State Range", 0, 254, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false),
      channelSelect("Channel Select", kChannelSelectTexts, {0, 1, 2})
{
}

const VelocityZoneDescriptors& GetVelocityZoneDescriptors()
{
    static const VelocityZoneDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
