#include "Parameter/Catalogue/DescriptorCatalogue.h"

// Group headers, one per group of descriptors.
// -- groups A (performances, shared musical kinds, filters, modulators, LFOs)
// -- end of groups A
// -- groups B (arpeggiator, tracks, zones, voice assignment, effects, processes, steps, pitch, generator, volume)
// -- end of groups B
// -- groups C (system preferences, test signal, debug settings, meters)
// -- end of groups C

namespace Quorvane {

void DescriptorCatalogue::Build()
{
    // The order of these calls is the order of the registry ids.
    // -- build A
    // -- end of build A
    // -- build B
    // -- end of build B
    // -- build C
    // -- end of build C
}

namespace {

struct BuildBeforeMain {
    BuildBeforeMain() { DescriptorCatalogue::Build(); }
};

const BuildBeforeMain sBuildBeforeMain;

} // namespace

} // namespace Quorvane
