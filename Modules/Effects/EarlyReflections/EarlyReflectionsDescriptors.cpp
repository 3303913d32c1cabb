/*
 * Builds the four-entry type list and the two time descriptors, whose bounds are given in seconds:
 * 0.01 to 1.6 means 10 to 1600 ms.
 */
#include "Modules/Effects/EarlyReflections/EarlyReflectionsDescriptors.h"

namespace Quorvane {

namespace {

const char* const kTypeTexts[] = {"Sharp", "Loose", "Modulated", "Reverse"};

} // namespace

EarlyReflectionsDescriptors::EarlyReflectionsDescriptors()
    : type("EarlyReflections Type", kTypeTexts),
      time("EarlyReflections Time", true, 0.01f, 1.6f),
      preDelayTime("EarlyReflections PreDelay Time", true, 0.0f, 0.2f)
{
}

} // namespace Quorvane
