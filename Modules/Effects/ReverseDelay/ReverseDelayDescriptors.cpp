/*
 * Supplies the reverse delay's mode names, time range and meter scale as one set of descriptors.
 */
#include "Modules/Effects/ReverseDelay/ReverseDelayDescriptors.h"

namespace Quorvane {

namespace {

// The order carries meaning: the effect treats any nonzero index as feedback into the reversal.
const char* const kFeedbackModeTexts[] = {"Reverse", "Reverse/Forward"};

} // namespace

ReverseDelayDescriptors::ReverseDelayDescriptors()
    : feedbackMode("Reverse Delay Feedback Mode", kFeedbackModeTexts),
      delayTime("Reverse Delay Time", true, 0.0f, 0.9f),
      delayLineUsageMeter(43200)
{
}

} // namespace Quorvane
