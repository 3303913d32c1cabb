#pragma once

// A program patch of the tests' own on the engine's VoicePatch that plays the
// product's voice blocks and DSP: per voice vector it builds a
// Tessal8VoiceSubRateParams, a Tessal8VoiceAudioRateParams and a
// Tessal8VoiceDsp in storage of its own, fills a starting lane's targets
// from a LaneSound (oscillator data, amplifier and pan values) and, with a
// filter model, keeps the vector's filter record and runs the model's
// sub-rate step. The tests drive the blocks themselves: they stamp vectors,
// write targets and call the DSP. One voice list for all three synthesis
// threads, so that voices can move between the vectors of it.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceDsp.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"

namespace Quorvane::Testing {

// What a starting lane plays: 16-bit PCM looped from frame 0 (one or two
// interleaved channels, the second played as stereo) at `speed`, with the
// amplifier's and the pan's values.
struct LaneSound {
    const std::int16_t* words = nullptr;
    int frames = 0;
    int channels = 1;
    double speed = 1.0;
    float startLevel = 1.0f;
    float levelTarget = 1.0f;
    float secondGain = 1.0f;
    float leftToLeft = 1.0f;
    float leftToRight = 1.0f;
    float rightToLeft = 0.0f;
    float rightToRight = 1.0f;
};

inline std::vector<std::int16_t> MakeSineWords(int frames, int period, int channels = 1, double amplitude = 12000.0)
{
    std::vector<std::int16_t> words(static_cast<std::size_t>(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            words[static_cast<std::size_t>(f * channels + c)] =
                static_cast<std::int16_t>(amplitude * std::sin(2.0 * M_PI * (f + 7 * c) / period));
    return words;
}

class Tessal8VoiceTestPatch : public VoicePatch {
public:
    explicit Tessal8VoiceTestPatch(std::size_t vectorCount) : mStorage(vectorCount) {}

    // A model of filter type `type` (0 .. 15) for the vectors set up from
    // now on; none before.
    void UseFilter(int type)
    {
        mFilterType = type;
        mFilter.reset(CreateFilterModel(type, nullptr));
    }
    FilterBase* GetFilterModel() { return mFilter.get(); }

    // What the next started lane plays.
    LaneSound next;

    static Tessal8VoiceSubRateParams& SubRate(const SoundingVoiceVector& vector)
    {
        return *static_cast<Tessal8VoiceSubRateParams*>(vector.GetSubRateBlock());
    }
    static Tessal8VoiceAudioRateParams& AudioRate(const SoundingVoiceVector& vector)
    {
        return *static_cast<Tessal8VoiceAudioRateParams*>(vector.GetAudioRateBlock());
    }
    static Tessal8VoiceDsp& Dsp(const SoundingVoiceVector& vector)
    {
        return *static_cast<Tessal8VoiceDsp*>(vector.GetDspHolder().dsp);
    }

    // The filter model's sub-rate step for the vector (nothing without one).
    void UpdateFilter(SoundingVoiceVector& vector)
    {
        Tessal8VoiceAudioRateParams& audio = AudioRate(vector);
        if (mFilter && audio.filter.GetBlock() != nullptr)
            mFilter->UpdateSubRateLanes(vector, SubRate(vector).filter, *audio.filter.GetBlock(), false);
    }

    // ----- VoicePatch -----
    VoiceVectorList& GetVoiceList(int) override { return mList; }

    void StartVoice(Voice& voice) override
    {
        SoundingVoiceVector& vector = *voice.GetVector();
        const int lane = voice.GetVectorLane();
        // The engine has marked the lane already; the vector's own block link
        // tells whether it was idle.
        if (vector.GetAudioRateBlock() == nullptr)
            SetUpVector(vector);
        Tessal8VoiceAudioRateParams& audio = AudioRate(vector);
        WriteLane(audio, lane, next);
        if (mFilter && audio.filter.GetBlock() != nullptr)
            mFilter->StartVoiceLanes(vector, SubRate(vector).filter, *audio.filter.GetBlock(), LaneMaskOfLane(lane));
        Dsp(vector).StartLanes(vector, 1u << lane);
    }
    void RestartVoice(Voice&, const MidiMessage&) override {}
    void ReleaseVoice(Voice&) override {}
    void QuickReleaseVoice(Voice&) override {}
    void SilenceVoice(Voice&) override {}
    void FreeVoice(Voice&) override {}
    void CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source, int sourceLane) override
    {
        SubRate(target).CopyLane(targetLane, sourceLane, SubRate(source));
        AudioRate(target).CopyLane(targetLane, sourceLane, AudioRate(source));
        Dsp(target).CopyLane(targetLane, sourceLane, Dsp(source));
    }

    static void WriteLane(Tessal8VoiceAudioRateParams& audio, int lane, const LaneSound& sound)
    {
        PcmOscAudioRateParams& p = audio.oscillator;
        p.sampleData[lane] = reinterpret_cast<const std::uint8_t*>(sound.words);
        p.bytesPerSample[lane] = 2;
        p.encoded[lane] = 0;
        p.stereo[lane] = sound.channels == 2 ? 1 : 0;
        p.channelSelect[lane] = 0;
        p.framesInMemory[lane] = sound.frames;
        p.streamingBuffer[lane] = nullptr;
        p.loopStart[lane] = 0;
        p.lastFrame[lane] = sound.frames - 1;
        p.loopLength[lane] = sound.frames;
        p.oneShot[lane] = 0;
        p.initialIncrement[lane] = p.targetIncrement[lane] =
            static_cast<std::uint32_t>(sound.speed * PcmOscDsp::kOneFrame);
        p.gainLeft[lane] = 1.0f;
        p.gainRight[lane] = 1.0f;
        audio.amp.startLevel[lane] = sound.startLevel;
        audio.amp.levelTarget[lane] = sound.levelTarget;
        audio.amp.secondGainTarget[lane] = sound.secondGain;
        audio.amp.zeroMask[lane] = 0;
        audio.pan.leftToLeft[lane] = sound.leftToLeft;
        audio.pan.leftToRight[lane] = sound.leftToRight;
        audio.pan.rightToLeft[lane] = sound.rightToLeft;
        audio.pan.rightToRight[lane] = sound.rightToRight;
    }

private:
    struct VectorStorage {
        alignas(64) unsigned char subRate[sizeof(Tessal8VoiceSubRateParams)];
        alignas(64) unsigned char audioRate[sizeof(Tessal8VoiceAudioRateParams)];
        alignas(64) unsigned char dsp[sizeof(Tessal8VoiceDsp)];
    };

    void SetUpVector(SoundingVoiceVector& vector)
    {
        VectorStorage& storage = mStorage[static_cast<std::size_t>(vector.GetIndex())];
        Tessal8VoiceSubRateParams* subRate = Tessal8VoiceSubRateParams::Create(storage.subRate);
        Tessal8VoiceAudioRateParams* audio = Tessal8VoiceAudioRateParams::Create(storage.audioRate);
        audio->pan.outputBus = 0;
        if (mFilter)
            audio->filter.Hold(mFilterType, mFilter->InitializeAudioRateParams(audio->filter.GetStorage()));
        vector.SetBlocks(subRate, audio, 0);
        SoundingVoiceVector::DspHolder& holder = vector.GetDspHolder();
        holder.dsp = Tessal8VoiceDsp::Create(storage.dsp);
        holder.modelIndex = 1;
        holder.holdCount = 1;
        holder.lastSeenStamp = vector.GetStamp() - 1;
    }

    std::vector<VectorStorage> mStorage;
    VoiceVectorList mList;
    int mFilterType = 0;
    std::unique_ptr<FilterBase> mFilter;
};

// The engine's voice machinery around one such patch: a block counter, the
// pools, the output buses and an installed context.
struct Tessal8VoiceFixture {
    explicit Tessal8VoiceFixture(std::size_t voices = 16)
        : install(&context), initialStates(voices * 2), pool(blockCount, initialStates, voices),
          patch(pool.GetVectorCount())
    {
    }

    // The patch's filter model of `type`, made in this fixture's context:
    // a test with two fixtures has the second one's context installed on
    // its thread, and a model made in it would outlive that context.
    void UseFilter(int type)
    {
        const Context::ScopedInstall own(&context);
        patch.UseFilter(type);
    }

    // A started voice on `note` playing `sound`.
    Voice* Start(const LaneSound& sound, int note = 60)
    {
        patch.next = sound;
        VoiceInitialState* state = initialStates.Acquire(&patch, MidiMessage(0x90, note, 100));
        Voice* voice = pool.AllocateVoice(state, nullptr, nullptr);
        if (voice != nullptr)
            voice->Start(blockCount.Get());
        return voice;
    }

    // Renders every vector of the patch's list into thread 0's slots; with
    // `newValues` the block counter advances, each vector's filter model
    // steps and each vector is stamped first. Returns the mixed bus slot 0.
    const VoiceOutputBuses::Slot& Render(bool newValues = true)
    {
        buses.ClearWrittenFlags();
        if (newValues)
            blockCount.Advance();
        for (SoundingVoiceVector* vector = patch.GetVoiceList(0).GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector)) {
            if (newValues) {
                patch.UpdateFilter(*vector);
                vector->SetStamp(blockCount.Get());
            }
            Tessal8VoiceTestPatch::Dsp(*vector).ProcessBlock(*vector, VoiceRenderTarget{&buses, 0, blockCount.Get()});
        }
        return buses.Get(0, 0);
    }

    Context context;
    Context::ScopedInstall install;
    SubrateBlockCount blockCount{100};
    VoiceInitialStatePool initialStates;
    VoicePool pool;
    Tessal8VoiceTestPatch patch;
    VoiceOutputBuses buses;
};

} // namespace Quorvane::Testing
