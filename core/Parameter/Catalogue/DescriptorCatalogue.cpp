#include "Parameter/Catalogue/DescriptorCatalogue.h"

// Group headers, one per group of descriptors.
// -- groups A (performances, shared musical kinds, filters, modulators, LFOs)
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/EffectLfoDescriptors.h"
#include "Parameter/Catalogue/TouchPadPhysicsDescriptors.h"
#include "Parameter/Catalogue/KeyTrackingDescriptors.h"
#include "Parameter/Catalogue/LfoDescriptors.h"
#include "Parameter/Catalogue/NumberGeneratorDescriptors.h"
// -- end of groups A
// -- groups B (arpeggiator, tracks, zones, voice assignment, effects, processes, steps, pitch, generator, volume)
#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
// -- end of groups B
// -- groups C (system preferences, test signal, debug settings, meters)
#include "Parameter/Catalogue/SystemPreferencesDescriptors.h"
#include "Parameter/Catalogue/TestSignalDescriptors.h"
#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
// -- end of groups C

namespace Quorvane {

void DescriptorCatalogue::Build()
{
    // The order of these calls is the order of the registry ids.
    // -- build A
    GetPerformanceTrackChordDescriptors();
    GetSharedValueDescriptors();
    GetFilterDescriptors();
    GetModulatorEnvelopeDescriptors();
    GetEffectLfoDescriptors();
    GetTouchPadPhysicsDescriptors();
    GetKeyTrackingDescriptors();
    GetLfoDescriptors();
    GetNumberGeneratorDescriptors();
    // -- end of build A
    // -- build B
    GetArpeggiatorDescriptors();
    GetTrackProgramDescriptors();
    GetVelocityZoneDescriptors();
    GetVoiceAssignmentDescriptors();
    GetPercentDescriptors();
    GetFilterEffectDescriptors();
    GetModulationProcessDescriptors();
    GetStepGeneratorLaneDescriptors();
    GetShapeDescriptors();
    GetOscillatorPitchDescriptors();
    GetRhythmicStepGeneratorDescriptors();
    GetProgramPatchDescriptors();
    GetVolumeMeterDescriptors();
    // -- end of build B
    // -- build C
    GetSystemPreferencesDescriptors();
    GetTestSignalDescriptors();
    GetDebugSettingsDescriptors();
    GetMidiSyncDescriptors();
    GetEngineLoadDescriptors();
    // -- end of build C
}

namespace {

struct BuildBeforeMain {
    BuildBeforeMain() { DescriptorCatalogue::Build(); }
};

const BuildBeforeMain sBuildBeforeMain;

} // namespace

} // namespace Quorvane
