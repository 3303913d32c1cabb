/*
 * Builds the descriptor both phase types share, under its one parameter name.
 */
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseDescriptors.h"

namespace Quorvane {

OrangeBlackPhaseDescriptors::OrangeBlackPhaseDescriptors()
    : resonancePolarity("Orange Black Phase Resonance Polarity Modulatable")
{
}

} // namespace Quorvane
