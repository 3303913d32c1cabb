/*
 * Fixes the names, value ranges and mode texts of the Stereo/Cross Delay's parameters; kModeTexts
 * needs two entries because the mode list is typed for two.
 */
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayDescriptors.h"

namespace Quorvane {

namespace {

const char* const kModeTexts[] = {"Stereo", "Cross"};

} // namespace

StereoCrossDelayDescriptors::StereoCrossDelayDescriptors()
    : mode("Stereo/Cross Delay Mode", kModeTexts),
      delayTime("Stereo/Cross Delay Time", true, 0.0f, 2.73f),
      bpmAdjust("Stereo/Cross BPM Adjust", true, -2.5f, 2.5f),
      delayLineUsageMeter(131072)
{
}

} // namespace Quorvane
