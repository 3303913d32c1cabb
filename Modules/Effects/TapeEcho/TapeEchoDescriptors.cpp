/*
 * Gives each Tape Echo descriptor its name and range when the struct is constructed.
 */
#include "Modules/Effects/TapeEcho/TapeEchoDescriptors.h"

namespace Quorvane {

TapeEchoDescriptors::TapeEchoDescriptors()
    : frequency("Tape Echo Frequency", true, 0.02f, 1.0f),
      delayTime("Tape Echo Delay Time", true, 0.0f, 2.7f),
      delayLineUsageMeter(131072)
{
}

} // namespace Quorvane
