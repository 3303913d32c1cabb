/*
 * Sets up the descriptors with two choice lists and three numeric ranges; the text tables keep
 * static lifetime.
 */
#include "Modules/Effects/MultibandModDelay/MultibandModDelayDescriptors.h"

namespace Quorvane {

namespace {

// The position in the table is the value the DSP reads: 0 crossover, non-zero direct.
const char* const kInputSourceTexts[] = {"Crossover", "Direct"};
const char* const kFeedbackSourceTexts[] = {"Band 1", "Band 2", "Band 3", "Band 4"};

} // namespace

MultibandModDelayDescriptors::MultibandModDelayDescriptors()
    : inputSource("Multiband Mod. Delay Input Source", kInputSourceTexts),
      feedbackSource("Multiband Mod. Delay Feedback Source", kFeedbackSourceTexts),
      delayTime("Multiband Mod. Delay Delay Time", true, 0.0f, 1.2f),
      delayLineUsageMeter(57600),
      frequency("Multiband Mod. Delay Frequency", true, 20.0f, 20000.0f)
{
}

} // namespace Quorvane
