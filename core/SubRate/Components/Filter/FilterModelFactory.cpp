/*
 * Picks the concrete model class for a slot's type number and allocates it, passing the modulation
 * context through unchanged.
 */
#include "SubRate/Components/Filter/FilterModelFactory.h"

#include "SubRate/Components/Filter/BypassFilter.h"
#include "SubRate/Components/Filter/DravnikFilter.h"
#include "SubRate/Components/Filter/FourPoleLowPassFilter.h"
#include "SubRate/Components/Filter/ResonantFilterModels.h"
#include "SubRate/Components/Filter/TwoPoleLowPassFilter.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilter.h"
#include "SubRate/Components/Filter/VantrelRev3Filter.h"
#include "SubRate/Components/Filter/ZR90HighPassFilter.h"
#include "SubRate/Components/Filter/ZR90LowPassFilter.h"

namespace Quorvane {

// The numbers have to agree with the cases of ConstructFilterDsp: type 8 is a high-pass model here
// and a TwoPoleResonantFilterDsp there. The object comes from plain new and this function keeps no
// pointer to it, so it lives on in the caller's hands.
FilterBase* CreateFilterModel(std::int32_t type, ModulationContext* context)
{
    switch (type) {
    case 1:
        return new TwoPoleLowPassFilter(context);
    case 2:
        return new FourPoleLowPassFilter(context);
    case 3:
        return new LowPass2PoleFilter(context);
    case 4:
        return new LowPass4PoleFilter(context);
    case 5:
        return new ZR90LowPassFilter(context);
    case 6:
        return new DravnikFilter(context);
    case 7:
        return new VantrelRev3Filter(context);
    case 8:
        return new HighPass2PoleFilter(context);
    case 9:
        return new HighPass4PoleFilter(context);
    case 10:
        return new ZR90HighPassFilter(context);
    case 11:
        return new BandPass2PoleFilter(context);
    case 12:
        return new BandPass4PoleFilter(context);
    case 13:
        return new BandReject2PoleFilter(context);
    case 14:
        return new BandReject4PoleFilter(context);
    case 15:
        return new TwoPoleMultiFilter(context);
    // Type 0 and numbers such as -1 or 16 end here. ConstructFilterDsp answers null for the same
    // numbers, so model and DSP both leave the signal unfiltered.
    default:
        return new BypassFilter(context);
    }
}

} // namespace Quorvane
