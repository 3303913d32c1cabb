/*
 * Builds one shared, read-only set of descriptors: a crossfade shape, and percentages in three
 * types, each signed (-100..100) or unsigned (0..100) and with or without modulation. Callers
 * reach the set through GetPercentDescriptors, which gives out a const reference to the same
 * object on each call.
 */
#include "Parameter/Catalogue/PercentDescriptors.h"

namespace Quorvane {

PercentDescriptors::PercentDescriptors()
    : crossfadeShape("Crossfade Shape"),
      percentSigned("Percent Signed", nullptr, true, -100, 100),
      percentUnsigned("Percent Unsigned", nullptr, true, 0, 100),
      percentSignedNonMod("Percent Signed", nullptr, false, -100, 100),
      percentUnsignedNonMod("Percent Unsigned", nullptr, false, 0, 100),
      percentTenthsSigned("PercentTenths Signed", nullptr, true, -100, 100),
      percentTenthsUnsigned("PercentTenths Unsigned", nullptr, true, 0, 100),
      percentTenthsSignedNonMod("PercentTenths Signed", nullptr, false, -100, 100),
      percentTenthsUnsignedNonMod("PercentTenths Unsigned", nullptr, false, 0, 100),
      percentHundredthsSigned("PercentHundredths Signed", nullptr, true, -100, 100),
      percentHundredthsUnsigned("PercentHundredths Unsigned", nullptr, true, 0, 100),
      percentHundredthsSignedNonMod("PercentHundredths Signed", nullptr, false, -100, 100),
      percentHundredthsUnsignedNonMod("PercentHundredths Unsigned", nullptr, false, 0, 100)
{
}

const PercentDescriptors& GetPercentDescriptors()
{
    // Built on the first call, and only once even if several threads arrive together, as C++
    // guarantees for local statics.
    static const PercentDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
