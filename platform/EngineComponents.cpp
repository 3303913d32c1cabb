#include "platform/EngineComponents.h"

#include "Bank/ArpEventPool.h"
#include "Bank/EngineSoundLibraryPools.h"
#include "Bank/PerformancePool.h"
#include "Bank/PerformanceProgramUpdate.h"
#include "Bank/ProgramPool.h"
#include "Bank/VectorEGPool.h"
#include "Database/SoundLibrary.h"
#include "Engine/EngineContext.h"
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterKeyTrackModulator.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterNoteTableModulator.h"
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"
#include "SubRate/Components/Modulator/NumberGenerator/RegisterNumberGeneratorModulator.h"
#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/WaveSequencer/RegisterWaveSequencerZoneContent.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/Modulation.h"

namespace Quorvane {

void EngineComponents::RegisterMakers()
{
    // Parameters make real modulations from here on.
    InstallModulationFactory();
    // The modulator slots make their models through these makers.
    RegisterLFOModulator();
    RegisterEGModulators();
    RegisterKeyTrackModulator();
    RegisterNoteTableModulator();
    RegisterNumberGeneratorModulator();
    // The step generator's lanes, and the modulators built on it.
    RegisterRhythmicStepGeneratorLanes();
    RegisterSequencerModulators();
    // What a wave-sequence velocity zone holds: its wave sequencer.
    RegisterWaveSequencerZoneContent();
    InstallVelocityZoneFactory();
}

void EngineComponents::InstallPools(EngineContext& context)
{
    ArpEventPool::Install(context);
    WaveSequencerSubRateParamsPool::Install(context);
    // The performances' vector envelopes, before the performances that
    // step them.
    VectorEGPool::Install(context);
    ProgramPool::Create(context);
    PerformancePool::Install(context);
    // The sound library's reloads of pooled objects whose files it rewrote,
    // and its wave-motion data size, go through the pools from here on.
    if (SoundLibrary* library = SoundLibrary::GetInstanceIfCreated())
        context.GetComponents().Emplace<EngineSoundLibraryPools>(context, *library);
    // The sound library's program updates inside stored performances go
    // through the context's performance pool.
    PerformanceProgramUpdater::Install(&context.GetComponents().Emplace<PerformanceProgramUpdate>(context));
}

} // namespace Quorvane
