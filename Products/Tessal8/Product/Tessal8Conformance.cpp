#include "Products/Tessal8/Product/Tessal8Conformance.h"

#include <stdexcept>
#include <string>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Storage/Object.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"

namespace Quorvane::Tessal8 {

namespace {

// The sources that drive the voice's main modulations, in the order they
// are set: component below the patch's "Voice", modulation, source, and the
// source of its one intensity modulation (0: none).
struct FixedModulation {
    const char* component;
    const char* modulation;
    int source;
    int intensitySource;
};

constexpr FixedModulation kFixedModulations[] = {
    {"Pitch", "Tune LFO Modulation", 727, 0},
    {"Pitch", "Tune EG Modulation", 715, 253},
    {"Filter|Object", "Frequency LFO Modulation", 719, 0},
    {"Filter|Object", "Frequency EG Modulation", 711, 253},
    {"Filter|Object", "Frequency Key Track Modulation", 703, 0},
    {"Amp", "Level LFO Modulation", 723, 0},
    {"Amp", "Level Key Track Modulation", 707, 0},
};

constexpr int kMasterInsertCount = 2;

} // namespace

const std::vector<int>& Tessal8Conformance::GetVoiceModulatorTypes()
{
    static const std::vector<int> types{4, 4, 3, 3, 1, 1, 1, 1, 8, 8};
    return types;
}

const std::vector<int>& Tessal8Conformance::GetAllowedFilterTypes() const
{
    static const std::vector<int> types{6, 5, 10, 3, 8, 11, 13, 4, 9, 12, 14, 15};
    return types;
}

bool Tessal8Conformance::ConformProgram(Program& program, int voiceModelType, const std::vector<int>& modulatorTypes)
{
    bool changed = ProductConformance::ConformProgram(program, voiceModelType, modulatorTypes);

    auto* slot = dynamic_cast<DynamicProgramPatch*>(program.GetPatches().GetChildObject(0));
    ProgramPatchBase* patch = slot != nullptr ? slot->GetPatch() : nullptr;
    if (patch == nullptr)
        throw std::out_of_range("the program has no patch after its voice model was set");
    Object& voice = RequireObject(*patch, "Voice");

    changed |= ResizeList(RequireObject(voice, "Oscillator|MultiSample Set|Velocity Layers"), 1);
    for (const FixedModulation& fixed : kFixedModulations)
        changed |= SetModulation(RequireObject(voice, fixed.component), fixed.modulation, fixed.source,
                                 fixed.intensitySource != 0, fixed.intensitySource);
    // The pan modulations: further entries stay, the first comes from the
    // fixed source.
    Object& pan = RequireObject(voice, "Output|Pan");
    changed |= ResizeList(pan, 1, true);
    changed |= SetIntValueIfDifferent(RequireObject(pan, "0|Source"), kPanSource);
    return changed;
}

bool Tessal8Conformance::ConformRecalledProgram(Program& program)
{
    return ConformProgram(program, kVoiceModelType, GetVoiceModulatorTypes());
}

void Tessal8Conformance::ConformRecalledPerformance(Performance& performance)
{
    // The master inserts come first, and every other output rack is
    // emptied: the layers' twelve insert effects and the master's two are
    // all a performance holds (at most 14), so the layers' programs then find
    // room for their three each.
    Performance::AudioOutputList& outputs = performance.GetAudioOutputs();
    AudioOutputChannel* main = outputs.GetChannel(0);
    if (main == nullptr)
        throw std::out_of_range("the performance has no audio output");
    for (int i = 0; i < outputs.GetNumChildren(); ++i) {
        if (AudioOutputChannel* channel = outputs.GetChannel(i)) {
            if (channel != main)
                ResizeList(channel->GetPreFaderEffects().GetInsertEffects(), 0);
            ResizeList(channel->GetPostFaderEffects().GetInsertEffects(), 0);
        }
    }

    // The master inserts of the first output: the reverb of its family, then
    // the parametric equalizer.
    InsertEffectGroup& inserts = main->GetPreFaderEffects().GetInsertEffects();
    ResizeList(inserts, kMasterInsertCount);
    DynamicInsertEffect* reverb = inserts.GetSlot(0);
    DynamicInsertEffect* equalizer = inserts.GetSlot(1);
    if (reverb == nullptr || equalizer == nullptr)
        throw std::out_of_range("the main output holds fewer than two insert effects");
    EffectSlotTable::GetInstance().ConformEffectSlot(*reverb, EffectSlotTable::kMasterReverbRow);
    const EffectAlgorithmManager* algorithms = EffectAlgorithmManager::Find(performance.ServerObject::GetContext());
    const int equalizerIndex = algorithms != nullptr ? algorithms->FindIndexOfType(kMasterEQType) : 0;
    SetIntValueIfDifferent(equalizer->GetTypeParameter(), equalizerIndex < 0 ? 0 : equalizerIndex);

    ConformPerformanceTracks(performance, kLayerCount, 0, kVoiceModelType, GetVoiceModulatorTypes());

    for (int layer = 0; layer < kLayerCount; ++layer) {
        DynamicTrack* track = performance.GetTracks().GetTrack(layer);
        auto* instrument = track != nullptr ? dynamic_cast<InstrumentTrack*>(track->GetTrack()) : nullptr;
        if (instrument == nullptr)
            throw std::out_of_range("layer " + std::to_string(layer) + " is no instrument track");
        SetIntValueIfDifferent(instrument->GetVectorEGVolumeControlOutput(), kVectorEGVolumeControlOutputs[layer]);
    }
}

} // namespace Quorvane::Tessal8
