#pragma once

// A user bank of the oscillator tests, a context with a pool manager that
// loads start caches at once and a streaming manager (its thread not
// started unless a test starts it), the voices of one vector and an
// oscillator with its blocks.
//
// Multisamples, by position (all samples 48 kHz sines of period 100 frames,
// base pitch 0 unless said otherwise):
//   kMemory       mono, 4800 frames looping from 0, one cache of 9600 bytes:
//                 the whole sample is in memory;
//   kStrict       the same with a cache of 9598 bytes: one frame short, so
//                 it streams;
//   kOneShot      mono one-shot of 2000 frames, all in memory;
//   kStereo       stereo, 4800 frames, cache of 4096 bytes (streams), the
//                 key zone's level offsets 0 and -50 %;
//   kStereoRight  the stereo sample, the key zone playing its right channel;
//   kLong         mono, 48000 frames looping from 24000, cache of 4096 bytes;
//   kReversed     a reversed mono sample;
//   kTuned        the memory sample at root key 60, fine tune +25 cents,
//                 through a data source with a pitch offset of +12 semitones;
//   kFixed        the memory sample at root key 60 with the zone switch on
//                 (fixed pitch);
//   kSplit        two key zones: the memory sample for keys 0 .. 59, the
//                 one-shot for 60 .. 127.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/StreamingManager.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/Voice.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/PcmOsc.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "System/FileSystem.h"
#include "core/Bank/PCM/SampleBankTestSupport.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane::Testing {

class PcmOscTestFixture : public testing::Test {
protected:
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 9;
    enum : int {
        kMemory,
        kStrict,
        kOneShot,
        kStereo,
        kStereoRight,
        kLong,
        kReversed,
        kTuned,
        kFixed,
        kSplit,
    };
    static constexpr std::int64_t kLongInMemory = 2048;  // 4096 bytes of mono frames

    // Makes the calling thread the audio thread that runs the per-block
    // work (the sub-rate pass) for a scope: posts take its own lock-free
    // ring there.
    class AudioThreadScope {
    public:
        explicit AudioThreadScope(Context& context) : mRegistry(context.GetAudioThreadRegistry())
        {
            mRegistry.SetAudioThreads(nullptr, 0);
            mRegistry.SetRunning(true);
            mRegistry.RecordBlockRunner();
        }
        ~AudioThreadScope() { mRegistry.SetRunning(false); }
        AudioThreadScope(const AudioThreadScope&) = delete;
        AudioThreadScope& operator=(const AudioThreadScope&) = delete;

    private:
        AudioThreadRegistry& mRegistry;
    };

    void SetUp() override
    {
        voices.patch.singleList = true;
        char pattern[] = "/tmp/pcm-osc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4 << 20), 0);

        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent memory;
        memory.startCacheBytes = 9600;
        QuorvaneTools::SampleContent strict = memory;
        strict.startCacheBytes = 9598;
        QuorvaneTools::SampleContent oneShot;
        oneShot.frames = 2000;
        oneShot.loops = false;
        oneShot.startCacheBytes = 4000;
        QuorvaneTools::SampleContent stereo;
        stereo.channels = 2;
        QuorvaneTools::SampleContent longSample;
        longSample.frames = 48000;
        longSample.loopStart = 24000;
        QuorvaneTools::SampleContent reversed;
        reversed.reversed = true;
        QuorvaneTools::SampleContent octaveUp = memory;
        octaveUp.linkTo = -1;
        octaveUp.pitchOffset = 12.0f;
        design.samples = {memory, strict, oneShot, stereo, longSample, reversed, octaveUp};

        QuorvaneTools::KeyZoneContent both{3};
        both.levelOffsets = {0.0f, -50.0f};
        QuorvaneTools::KeyZoneContent right{3};
        right.channel = 2;
        QuorvaneTools::KeyZoneContent tuned{6};
        tuned.rootKey = 60;
        tuned.fineTune = 25.0f;
        QuorvaneTools::KeyZoneContent fixed{0};
        fixed.rootKey = 60;
        fixed.zoneSwitch = true;
        QuorvaneTools::KeyZoneContent low{0};
        low.topKey = 59;
        QuorvaneTools::KeyZoneContent high{2};
        high.bottomKey = 60;
        design.multisamples = {
            {"Memory", {QuorvaneTools::KeyZoneContent{0}}, 0},
            {"Strict", {QuorvaneTools::KeyZoneContent{1}}, 0},
            {"OneShot", {QuorvaneTools::KeyZoneContent{2}}, 0},
            {"Stereo", {both}, 0},
            {"StereoRight", {right}, 0},
            {"Long", {QuorvaneTools::KeyZoneContent{4}}, 0},
            {"Reversed", {QuorvaneTools::KeyZoneContent{5}}, 0},
            {"Tuned", {tuned}, 0},
            {"Fixed", {fixed}, 0},
            {"Split", {low, high}, 0},
        };
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot, design, QuorvaneTools::Damage::None, &mWritten, &error)) << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(mWritten.indexPath));
        SampleBankManager::GetInstance()->OpenAllPcmFiles(nullptr, 0, nullptr);
        DynamicMultiSampleSetVelocityZoneList::Install();
        streaming.FillFreeRing();
        osc = std::make_unique<PcmOsc>();
        sub.pitchSource = &pitch;
    }

    void TearDown() override
    {
        streaming.Stop();
        osc.reset();
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        std::filesystem::remove_all(mRoot);
    }

    static Uuid MultiSampleUuid(int position)
    {
        return Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, static_cast<std::uint32_t>(position)));
    }

    // A new zone of the oscillator's set playing `multisample` (-1: none).
    MultiSampleSetVelocityZone& AddZone(int multisample)
    {
        MultiSampleSet::VelocityLayers& layers = osc->GetMultiSampleSet().GetVelocityLayers();
        EXPECT_EQ(layers.CreateChildObject(-1, 1, Object::DIRECT), 1);
        DynamicMultiSampleSetVelocityZone* slot =
            DynamicMultiSampleSetVelocityZoneList::GetZone(layers, layers.GetNumChildren() - 1);
        auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone());
        if (multisample >= 0)
            zone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(multisample)), Object::DIRECT);
        return *zone;
    }

    // The zone at `index` of the set, when it is a multisample zone.
    MultiSampleSetVelocityZone* ZoneAt(int index)
    {
        DynamicMultiSampleSetVelocityZone* slot =
            DynamicMultiSampleSetVelocityZoneList::GetZone(osc->GetMultiSampleSet(), index);
        return slot != nullptr ? dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone()) : nullptr;
    }

    // The set becomes one zone playing `multisample` with that detune, its
    // caches taken.
    MultiSampleSetVelocityZone& UseSingleZone(int multisample, int detuneCents = 0)
    {
        Drain();
        osc->GetMultiSampleSet().Recall(ZarnProtocolMessage::MultiSampleSet());
        MultiSampleSetVelocityZone& zone = AddZone(multisample);
        zone.GetDetuneParameter().SetValue(ParameterValue(std::int32_t{detuneCents}), Object::DIRECT);
        AcquireCaches();
        return zone;
    }

    // Every task queued so far runs (the edit side's drain).
    void Drain() { mContext.DrainSubrateTasks(); }

    // Loads the start caches of every zone, as an active patch does.
    void AcquireCaches()
    {
        osc->SetMultiSampleSetInUse(true);
        osc->AcquireStartCaches(nullptr, false);
    }

    // A started voice in the vector's next lane, its pitch in the pitch
    // record (the key's pitch) and the lane set for zone `zone`.
    Voice& AddVoice(int note, int velocity = 100, int zone = 0)
    {
        VoiceInitialState* state = voices.initialStates.Acquire(&voices.patch, MidiMessage(0x90, note, velocity));
        Voice* voice = voices.pool.AllocateVoice(state, nullptr, nullptr);
        EXPECT_NE(voice, nullptr);
        voice->Start(voices.blockCount.Get());
        vector = voice->GetVector();
        const int lane = voice->GetVectorLane();
        pitch.voicePitch[lane] = KeyPitch(note);
        pitch.pitchJump[lane] = 0;
        sub.velocityZoneIndex[lane] = static_cast<std::int8_t>(zone);
        sub.laneVelocity[lane] = static_cast<std::int8_t>(velocity);
        return *voice;
    }

    static std::int32_t KeyPitch(int note) { return (note - 69) * 65536; }

    bool Start(Voice& voice, float amp = 1.0f)
    {
        const bool started = osc->StartVoice(voice, sub, audio, KeyPitch(voice.GetNote()), Float4(amp));
        dsp.StartLanes(audio, LaneMaskOfLane(voice.GetVectorLane()));
        return started;
    }

    // One block: the engine count moves on, the oscillator's sub-rate step,
    // then the DSP's ramp and render.
    void RunBlock(std::uint32_t laneBits = 0xF)
    {
        mContext.GetSubrateBlockCount().Advance();
        osc->ProcessSubRate(*FirstVector(), sub, audio, dsp, laneBits);
        dsp.ComputeIncrementRamp(audio);
        alignas(16) Float4 frames[2 * PcmOscDsp::kFrames];
        dsp.RenderStereo(audio, frames, LaneMaskFromBits(FirstVector()->GetActiveMask()));
    }

    SoundingVoiceVector* FirstVector() { return vector; }

    const SampleBase* SampleOf(int multisample, int note = 69) const
    {
        const MultiSampleBase* ms = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(multisample));
        const MultiSampleKeyZoneBase* zone = ms != nullptr ? ms->FindKeyZone(note) : nullptr;
        return zone != nullptr ? zone->GetSample() : nullptr;
    }
    SampleStartCache* CacheOf(int multisample, std::int64_t frame = 0) const
    {
        const SampleBase* sample = SampleOf(multisample);
        return sample != nullptr ? sample->GetDataSource()->FindStartCache(frame, false) : nullptr;
    }

    // Starts the streaming thread; WaitForFill waits until a ring holds
    // `bytes` (or its stream has ended).
    void StartStreaming() { ASSERT_TRUE(streaming.Start(-1)); }
    static bool WaitForFill(const StreamingBuffer& buffer, std::size_t bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (buffer.GetFilledBytes() < bytes && !buffer.HasEnded()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string mRoot;
    QuorvaneTools::WrittenBank mWritten;
    SynchronousPoolObjectLoader mLoader;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    StreamingManager& streaming = mContext.GetComponents().Emplace<StreamingManager>();
    VoiceFixture voices{8};
    std::unique_ptr<PcmOsc> osc;
    SoundingVoiceVector* vector = nullptr;
    PitchOutputRecord pitch;
    PcmOscSubRateParams sub;
    PcmOscAudioRateParams audio;
    PcmOscDsp dsp;
};

} // namespace Quorvane::Testing
