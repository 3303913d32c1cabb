/*
 * Builds the Parametric EQ's two band-type lists, tying each shown name to the protobuf enum value
 * of its filter shape.
 */
#include "Modules/Effects/ParametricEQ/ParametricEQDescriptors.h"

#include "Effects/ParametricEQ/ParametricEQEffect.pb.h"

namespace Quorvane {

// The lists differ only in their shelving and cut entries; "Peaking" is not passed here.
ParametricEQDescriptors::ParametricEQDescriptors()
    : lowBandType("Parametric EQ Shelving Type", "Low Shelving",
                  ZarnProtocolMessage::ParametricEQEffect_Band_Type_LOW_SHELVING, "Low Cut",
                  ZarnProtocolMessage::ParametricEQEffect_Band_Type_LOW_CUT),
      highBandType("Parametric EQ Shelving Type", "High Shelving",
                   ZarnProtocolMessage::ParametricEQEffect_Band_Type_HIGH_SHELVING, "High Cut",
                   ZarnProtocolMessage::ParametricEQEffect_Band_Type_HIGH_CUT)
{
}

} // namespace Quorvane
