/*
 * Sets up how control travel maps to envelope follower times: an exponential taper for attack,
 * four joined breakpoints for release.
 */
#include "Parameter/Catalogue/EnvelopeFollowerParameterDescriptor.h"

namespace Quorvane {

EnvelopeAttackParameterDescriptor::EnvelopeAttackParameterDescriptor(const char* name, float minimum, float maximum)
    : EnvelopeFollowerParameterDescriptor<100>(name, minimum, maximum), mTaper(this, minimum, maximum, 3.0f)
{
}

EnvelopeReleaseParameterDescriptor::ControlTaper::ControlTaper(const ParameterDescriptor& descriptor)
{
    AddBreakpoint(descriptor.GetMinimumValue(), 0.0f, 0.0f);
    // Values count tenths of a millisecond, so the range must enclose 2000 and 10000 to keep the
    // breakpoints rising.
    AddBreakpoint(ParameterValue(std::int32_t{2000}), 0.625f, 0.0f);
    AddBreakpoint(ParameterValue(std::int32_t{10000}), 0.875f, 0.0f);
    AddBreakpoint(descriptor.GetMaximumValue(), 1.0f, 0.0f);
}

// The taper reads the range from the base, which is already built.
EnvelopeReleaseParameterDescriptor::EnvelopeReleaseParameterDescriptor(const char* name, float minimum, float maximum)
    : EnvelopeFollowerParameterDescriptor<10>(name, minimum, maximum), mTaper(*this)
{
}

} // namespace Quorvane
