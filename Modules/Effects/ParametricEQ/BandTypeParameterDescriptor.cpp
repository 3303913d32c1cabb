/*
 * Puts the band's own two texts and stored numbers behind "Peaking" and 0; text and stored number
 * must stay at the same list position.
 */
#include "Modules/Effects/ParametricEQ/BandTypeParameterDescriptor.h"

namespace Quorvane {

BandTypeParameterDescriptor::BandTypeParameterDescriptor(const char* name, const char* firstText,
                                                         std::int32_t firstStored, const char* secondText,
                                                         std::int32_t secondStored)
    : BandTypeTexts(firstText, secondText),
      TableListParameterDescriptor<3, 0>(name, mBandTypeTexts, {0, firstStored, secondStored}, true)
{
}

} // namespace Quorvane
