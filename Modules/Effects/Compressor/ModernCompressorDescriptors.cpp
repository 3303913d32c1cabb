/*
 * Binds the compressor's parameter names to their choice texts and value ranges. The text arrays
 * have static storage, so pointers to them stay valid for the whole run.
 */
#include "Modules/Effects/Compressor/ModernCompressorDescriptors.h"

namespace Quorvane {

namespace {

const char* const kEnvelopeSelectTexts[] = {"L/R Mix", "L Only", "R Only", "L/R Dual Mono"};
const char* const kSideEqTypeTexts[] = {"Low Pass", "Band Pass", "High Pass", "Band Reject"};
const char* const kDetectionModeTexts[] = {"RMS", "Peak"};

} // namespace

// Gain Adjust passes only its upper limit, 24, because its lower end is minus infinity.
ModernCompressorDescriptors::ModernCompressorDescriptors()
    : envelopeSelect("Compressor Envelope Select", kEnvelopeSelectTexts),
      sideEqType("Compressor Side Eq Type", kSideEqTypeTexts),
      envelopeDetectionMode("Compressor Envelope Detection Mode", kDetectionModeTexts),
      threshold("Compressor Threshold", nullptr, true, -40.0f, 0.0f),
      softKnee("Compressor Soft Knee", nullptr, true, 0.0f, 30.0f),
      gainAdjust("Compressor Gain Adjust", true, 24.0f),
      frequency("Compressor Frequency", true, 20.0f, 20000.0f)
{
}

} // namespace Quorvane
