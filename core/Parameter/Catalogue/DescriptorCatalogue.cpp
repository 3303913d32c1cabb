#include "Parameter/Catalogue/DescriptorCatalogue.h"

// Group headers, in build order.
// -- performances, preferences, shared musical kinds and the synthesis components
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"
#include "Parameter/Catalogue/SoundListDescriptors.h"
#include "Parameter/Catalogue/SystemPreferencesDescriptors.h"
#include "Parameter/Catalogue/TestSignalDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/EffectLfoDescriptors.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/TouchPadPhysicsDescriptors.h"
#include "Parameter/Catalogue/KeyTrackingDescriptors.h"
#include "Parameter/Catalogue/LfoDescriptors.h"
#include "Parameter/Catalogue/NumberGeneratorDescriptors.h"
// -- oscillator pitch, the step generator, tempo and program patches
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Catalogue/SystemMeterDescriptors.h"
#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
// -- debug settings, engine load and the sound objects' own descriptors
#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/ModulationProcessDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "Parameter/Catalogue/ShapeDescriptors.h"
// -- volumes, level meters and lane types
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"

namespace Quorvane {

void DescriptorCatalogue::Build()
{
    // The order of these calls is the order of the registry ids.
    // Performances, preferences, shared musical kinds and the synthesis
    // components.
    GetPerformanceTrackChordDescriptors();
    GetSoundListDescriptors();
    GetSystemPreferencesDescriptors();
    GetTestSignalDescriptors();
    GetSharedValueDescriptors();
    GetEffectLfoDescriptors();
    GetFilterDescriptors();
    GetModulatorEnvelopeDescriptors();
    GetTouchPadPhysicsDescriptors();
    GetKeyTrackingDescriptors();
    GetLfoDescriptors();
    GetNumberGeneratorDescriptors();
    // Oscillator pitch, the rhythmic step generator, system tempo and
    // program patches.
    GetOscillatorPitchDescriptors();
    GetRhythmicStepGeneratorDescriptors();
    GetSystemMeterDescriptors();
    GetProgramPatchDescriptors();
    // Debug settings, engine load and the sound objects' own descriptors.
    GetDebugSettingsDescriptors();
    GetMidiSyncDescriptors();
    GetEngineLoadDescriptors();
    GetArpeggiatorDescriptors();
    GetTrackProgramDescriptors();
    GetVelocityZoneDescriptors();
    GetVoiceAssignmentDescriptors();
    GetPercentDescriptors();
    GetFilterEffectDescriptors();
    GetModulationProcessDescriptors();
    GetStepGeneratorLaneDescriptors();
    GetShapeDescriptors();
    // Volumes, level meters and lane types.
    GetVolumeMeterDescriptors();
}

namespace {

struct BuildBeforeMain {
    BuildBeforeMain() { DescriptorCatalogue::Build(); }
};

const BuildBeforeMain sBuildBeforeMain;

} // namespace

} // namespace Quorvane
