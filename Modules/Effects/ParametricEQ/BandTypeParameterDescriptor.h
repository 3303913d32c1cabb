#pragma once

#include <cstdint>

#include "Parameter/Catalogue/TableListParameterDescriptor.h"

namespace Quorvane {

// Holds the band-type texts so that they exist before the list part that
// points at them.
struct BandTypeTexts {
    BandTypeTexts(const char* firstText, const char* secondText) : mBandTypeTexts{"Peaking", firstText, secondText} {}
    const char* const mBandTypeTexts[3];
};

// A Parametric EQ band's type: 0 "Peaking", 1 and 2 the band's two own
// forms (a shelf and a cut). Value 0 is stored as 0 and values 1 and 2 as
// the band message's type numbers given at construction; any other stored
// number reads back as 0. Modulatable.
class BandTypeParameterDescriptor : private BandTypeTexts, public TableListParameterDescriptor<3, 0> {
public:
    BandTypeParameterDescriptor(const char* name, const char* firstText, std::int32_t firstStored,
                                const char* secondText, std::int32_t secondStored);
};

} // namespace Quorvane
