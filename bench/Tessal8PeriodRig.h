#pragma once

// One engine period of the tessaloom at its heaviest, as the period
// benchmark and the product's whole-period test build it: the program's own
// set-up (PerformancePathRig.h) started with the instrument's product
// object (Tessal8::Product: its 32 effect algorithms, voice model, recall
// conformance, main output with its "Volume", MIDI router and root object),
// the rig's default performance stored and recalled, which conforms it to
// the instrument's four layers (each program the product's patch with three
// insert effects, the main output's master reverb and EQ), every layer's
// program then playing the test bank's "Sine A4", and 64 voices held: 16
// keys (36 to 51) that all four layers play.
//
// With the costliest effects each of the 14 insert slots holds the costliest
// effect of its family at its default settings, enabled, wet and processing
// (the per-block figures of bench/Effect*Benchmark, README "Insert
// effects"): the first insert of every layer "Modern Compressor", the
// modulation slot "Modern Phaser", the delay slot "Multiband Mod. Delay",
// the master reverb "Early Reflections" and the master EQ the "Parametric
// EQ" the conformance puts there (its family's only effect); without, every
// slot holds the bypass algorithm.
//
// Build runs the three steps in order: Conform (before any period runs),
// StartSounding (the driver started, the performance current and its four
// layers on the mixer's chain) and HoldKeys (the 16 keys held, the pool's
// voices sounding, the effects faded in, past the attack and decay). A
// caller may change the conformed performance between the first two steps
// (no period runs then) and run its own periods between the others.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstStateMachine.h"
#include "Bank/Track.h"
#include "Database/SoundLibrary.h"
#include "Engine/AudioBlock.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineDriver.h"
#include "Engine/EngineStages.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoicePatch.h"
#include "PerformancePathRig.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/AudioOutputChannel.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"

namespace QuorvaneBench {

// The product, the rig it starts and the sounding conformed performance
// with its 64 voices; each step answers what did not happen (empty when all
// did).
class Tessal8Period {
public:
    static constexpr int kLayers = Quorvane::Tessal8::Tessal8Conformance::kLayerCount;
    static constexpr int kKeys = PerformancePathRig::kVoices / kLayers;
    static constexpr int kFirstKey = 36;
    static constexpr int kInsertsPerLayer = 3;
    static constexpr int kMasterInserts = 2;
    static constexpr int kSlots = kLayers * kInsertsPerLayer + kMasterInserts;

    struct Options {
        bool costliestEffects = true;
        // What "Sine A4"'s start cache holds of it; less than the whole
        // sample and the voices stream the rest from its PCM file.
        int sineStartCacheBytes = PerformancePathRig::kWholeSineStartCacheBytes;
    };

    explicit Tessal8Period(Options options)
        : mOptions(options), mRig({&mProduct, mProduct.GetProgramHooks()}, options.sineStartCacheBytes)
    {
    }
    ~Tessal8Period()
    {
        if (mDriver && mDriver->IsRunning())
            mDriver->Stop();
        if (mWrapper) {
            Quorvane::EngineStages stages = mRig.GetSchedule().GetStages();
            stages.soundingTracks = mWrappedStage;
            mRig.GetSchedule().SetStages(stages);
        }
    }
    Tessal8Period(const Tessal8Period&) = delete;
    Tessal8Period& operator=(const Tessal8Period&) = delete;

    // The three steps in order.
    std::string Build()
    {
        std::string error = Conform();
        if (error.empty())
            error = StartSounding();
        if (error.empty())
            error = HoldKeys();
        return error;
    }

    // Stores the rig's default performance and recalls it (the product's
    // conformance bends it into the instrument's shape), makes every layer
    // play the first layer's program and puts the effects into the slots.
    std::string Conform()
    {
        if (!mRig.IsStarted())
            return mRig.Error();
        // The database the engine context opened in the rig's folder: the
        // engine's start-up task reads it on its own thread meanwhile, so it
        // is not opened again here.
        Quorvane::SoundLibrary* library = Quorvane::SoundLibrary::GetInstance();
        if (library == nullptr || library->GetDatabase() == nullptr)
            return "no sound database";
        Quorvane::Performance* performance = mRig.GetDefaultPerformance();
        if (performance == nullptr)
            return "no default performance";
        if (const char* missing = Conform(*performance))
            return missing;
        return {};
    }

    // Starts the driver, makes the performance current and runs periods
    // until its four layers sound.
    std::string StartSounding()
    {
        mDriver = std::make_unique<Quorvane::UnpacedEngineDriver>(mRig.GetSchedule());
        if (!mDriver->Start())
            return "the audio threads did not start";
        mRig.MakeDefaultPerformanceCurrentWhileRunning(*mDriver);
        if (!RunFor([this] { return IsSounding(); }))
            return "the conformed performance did not become sounding";
        return {};
    }

    // Holds the 16 keys, runs periods until the pool's voices sound and
    // every slot is taken and its effect faded in, then 200 periods more
    // (past the voices' attack and decay).
    std::string HoldKeys()
    {
        for (int key = 0; key < kKeys; ++key)
            mRig.QueueNote(kFirstKey + key, 100);
        constexpr std::size_t kVoices = PerformancePathRig::kVoices;
        if (!RunFor([this] { return mRig.CountSoundingVoices() >= kVoices; }))
            return "the notes started " + std::to_string(mRig.CountSoundingVoices()) + " voices, not " +
                   std::to_string(kVoices);
        const int expected = mOptions.costliestEffects ? kSlots : 0;
        if (!RunFor([this, expected] { return CountRunningEffects() == expected; }))
            return std::to_string(CountRunningEffects()) + " effect slots run an effect, not " +
                   std::to_string(expected);
        mDriver->RunPeriods(200);
        return {};
    }

    Quorvane::UnpacedEngineDriver& Driver() { return *mDriver; }
    PerformancePathRig& Rig() { return mRig; }
    Quorvane::Performance& GetPerformance() { return *mRig.GetDefaultPerformance(); }
    // The instrument track of `layer` (0 to 3) once conformed.
    Quorvane::InstrumentTrack* GetLayer(int layer)
    {
        Quorvane::DynamicTrack* track = GetPerformance().GetTracks().GetTrack(layer);
        return track != nullptr ? dynamic_cast<Quorvane::InstrumentTrack*>(track->GetTrack()) : nullptr;
    }

    // The largest magnitude of the main output over one period, and false
    // when a sample is not finite.
    bool MeasureOutput(float& peak) const
    {
        const float* output = mDriver->GetOutput();
        for (int i = 0; i < Quorvane::AudioBlock::kSamples; ++i) {
            if (!std::isfinite(output[i]))
                return false;
            peak = std::max(peak, std::fabs(output[i]));
        }
        return true;
    }

    // The insert slots whose effect slot runs a non-bypass effect faded in
    // with its DSP (between periods).
    int CountRunningEffects()
    {
        using namespace Quorvane;
        Mixer* mixer = Mixer::Find(mRig.GetContext());
        if (mixer == nullptr)
            return 0;
        int running = 0;
        for (DynamicInsertEffect* insert : mInserts) {
            const std::uint8_t held = insert->GetEffectSlot();
            if (held == DynamicInsertEffect::kNoEffectSlot)
                continue;
            const EffectSlotFader& fader = mixer->GetEffectSlots().GetFader(held);
            if (fader.GetAlgorithmIndex() != 0 && fader.GetAlgorithmIndex() == insert->GetType() &&
                std::string_view(fader.GetStateName()) == "On" && fader.GetFade() == 1.0 && fader.GetDsp() != nullptr)
                ++running;
        }
        return running;
    }

    // The voice vectors of the four layers' patches and their active lanes
    // (between periods).
    void CountVectors(int& vectors, int& lanes)
    {
        using namespace Quorvane;
        vectors = 0;
        lanes = 0;
        for (Program* program : mPrograms) {
            DynamicProgramPatch* slot = program->GetPatches().GetSlot(0);
            auto* patch = slot != nullptr ? dynamic_cast<VoicePatch*>(slot->GetPatch()) : nullptr;
            if (patch == nullptr)
                continue;
            for (int list = 0; list < VoicePatch::kListCount; ++list)
                for (SoundingVoiceVector* vector = patch->GetVoiceList(list).GetFirst(); vector != nullptr;
                     vector = VoiceVectorList::GetNext(vector)) {
                    ++vectors;
                    lanes += __builtin_popcount(vector->GetActiveMask());
                }
        }
    }

    // Puts a `Stage` made over the schedule's sounding-track stage (to which
    // it passes every call on) in that stage's place from the next period
    // on; the stage it replaced comes back when the period goes.
    template <class Stage>
    void WrapSoundingTrackStage()
    {
        Quorvane::EngineStages stages = mRig.GetSchedule().GetStages();
        mWrappedStage = stages.soundingTracks;
        mWrapper = std::make_unique<Stage>(*mWrappedStage);
        stages.soundingTracks = mWrapper.get();
        mRig.GetSchedule().SetStages(stages);
    }

private:
    // The costliest effect of each slot family by display name: the rows
    // of the slot table in order, then the master EQ.
    static constexpr std::array<const char*, Quorvane::EffectSlotTable::kRowCount> kCostliestOfRow = {
        "Modern Compressor", "Modern Phaser", "Multiband Mod. Delay", "Early Reflections"};
    static constexpr const char* kMasterEQ = "Parametric EQ";

    // Conform's work under the object-tree lock; null when done, else what
    // is missing.
    const char* Conform(Quorvane::Performance& performance)
    {
        using namespace Quorvane;
        ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
        Performance::Message stored;
        performance.Store(stored);
        performance.Recall(stored);
        if (performance.GetTracks().GetNumChildren() != kLayers)
            return "the recalled performance was not conformed to four layers";
        std::array<Program*, kLayers>& programs = mPrograms;
        for (int layer = 0; layer < kLayers; ++layer) {
            auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(layer)->GetTrack());
            if (track == nullptr)
                return "a layer is no instrument track";
            programs[static_cast<std::size_t>(layer)] = &track->GetProgramContainer().GetProgram();
        }
        // The first layer's program plays the sine; the others get a copy.
        Program::Message program;
        programs[0]->Store(program);
        for (int layer = 1; layer < kLayers; ++layer)
            programs[static_cast<std::size_t>(layer)]->Recall(program);

        const EffectAlgorithmManager* algorithms = EffectAlgorithmManager::Find(mRig.GetContext());
        if (algorithms == nullptr)
            return "no effect algorithms";
        const auto indexOf = [algorithms](std::string_view name) {
            for (int i = 1; i < algorithms->GetAlgorithmCount(); ++i)
                if (algorithms->GetAlgorithm(static_cast<std::size_t>(i)).GetDisplayName() == name)
                    return i;
            return -1;
        };
        const auto put = [&](DynamicInsertEffect* insert, std::string_view name) {
            const int index = mOptions.costliestEffects ? indexOf(name) : 0;
            if (insert == nullptr || index < 0)
                return false;
            insert->GetTypeParameter().SetValue(ParameterValue(std::int32_t{index}), Object::DIRECT);
            mInserts.push_back(insert);
            return true;
        };
        for (Program* layer : programs) {
            InsertEffectGroup& inserts = layer->GetEffectRack().GetInsertEffects();
            if (inserts.GetNumChildren() != kInsertsPerLayer)
                return "a layer's program does not hold three insert effects";
            for (int row = 0; row < kInsertsPerLayer; ++row)
                if (!put(inserts.GetSlot(row), kCostliestOfRow[static_cast<std::size_t>(row)]))
                    return "a layer's insert effect could not be set";
        }
        AudioOutputChannel* main = performance.GetAudioOutputs().GetChannel(0);
        if (main == nullptr || main->GetPreFaderEffects().GetInsertEffects().GetNumChildren() != kMasterInserts)
            return "the main output does not hold the master reverb and EQ";
        InsertEffectGroup& master = main->GetPreFaderEffects().GetInsertEffects();
        if (!put(master.GetSlot(0), kCostliestOfRow[EffectSlotTable::kMasterReverbRow]) ||
            !put(master.GetSlot(1), kMasterEQ))
            return "a master insert effect could not be set";
        return nullptr;
    }

    // The current performance is active, its four layers' sounding data
    // are active with a track slot each, and every one of those slots is on
    // the performance slot's channel chain (before that the mixer hands
    // nothing of theirs to the main output).
    bool IsSounding()
    {
        using namespace Quorvane;
        Performance* performance = mRig.GetSoundingTracks().GetCurrentPerformance();
        Mixer* mixer = Mixer::Find(mRig.GetContext());
        if (performance != mRig.GetDefaultPerformance() || performance->GetState() != SstStateMachine::Active ||
            performance->GetTracks().GetSignalCount() != kLayers || mixer == nullptr)
            return false;
        std::array<bool, Mixer::kChannelCount> chained{};
        for (int channel = mixer->GetChannelChain(performance->GetPerformanceSlot()).head;
             channel >= 0 && channel < Mixer::kChannelCount && !chained[static_cast<std::size_t>(channel)];
             channel = mixer->GetChannelRecord(channel).next)
            chained[static_cast<std::size_t>(channel)] = true;
        for (int layer = 0; layer < kLayers; ++layer) {
            DynamicTrack* track = performance->GetTracks().GetTrack(layer);
            SoundingTrackData* data = track != nullptr && track->GetTrack() != nullptr
                                          ? track->GetTrack()->GetCurrentSoundingData()
                                          : nullptr;
            const int channel = data != nullptr ? data->GetTrackSlot() : -1;
            if (data == nullptr || data->GetState() != SstStateMachine::Active || channel < 0 ||
                channel >= Mixer::kChannelCount || !chained[static_cast<std::size_t>(channel)])
                return false;
        }
        return true;
    }

    template <class Done>
    bool RunFor(Done&& done)
    {
        return PerformancePathRig::RunPeriodsUntil(*mDriver, done);
    }

    Options mOptions;
    Quorvane::Tessal8::Product mProduct;
    PerformancePathRig mRig;
    std::unique_ptr<Quorvane::UnpacedEngineDriver> mDriver;
    std::array<Quorvane::Program*, kLayers> mPrograms{};
    std::vector<Quorvane::DynamicInsertEffect*> mInserts;
    Quorvane::SoundingTrackStage* mWrappedStage = nullptr;
    std::unique_ptr<Quorvane::SoundingTrackStage> mWrapper;
};

} // namespace QuorvaneBench
