/*
 * Gives the reverb's parameters their names and ranges; delay times are in seconds here, so 1.36
 * stands for 1360 ms.
 */
#include "Modules/Effects/Umbrel/UmbrelDescriptors.h"

namespace Quorvane {

UmbrelDescriptors::UmbrelDescriptors()
    : predelay("Umbrel Predelay", true, 0.0f, 1.36f),
      size("Umbrel Size", nullptr, true, 5.0f, 100.0f),
      bassCrossOver("Umbrel Bass Cross Over"),
      bassGain("Umbrel Bass Gain", nullptr, true, -12.0f, 6.0f),
      reverbTime("Umbrel Reverb Time Sec", false, 0.2f, 10.0f)
{
}

} // namespace Quorvane
