/*
 * Builds the three descriptors with their names and limits: fixed frequency to 12000 Hz, note
 * offset 4900 cents either way.
 */
#include "Modules/Effects/RingModulator/RingModulatorDescriptors.h"

namespace Quorvane {

RingModulatorDescriptors::RingModulatorDescriptors()
    : mode("Ring Modulator Mode"),
      fixedFrequency("Ring Modulator Fixed Frequency", true, 0.0f, 12000.0f),
      noteOffset("Ring Modulator Note Offset", true, -4900.0f, 4900.0f, -4900, 4900)
{
}

} // namespace Quorvane
