// The product's whole voice DSP (Tessal8VoiceDsp::ProcessBlock) for 64 voices
// (16 voice vectors) of looped 16-bit data at speeds spread around 1: the
// 8-tap oscillator, the filter slot's model ("LPF 4-pole" unless named), the
// amplifier's two ramped gains and the pan output's four ramped gains mixed
// into a slot of the engine's voice output bus, one block per iteration,
// mono and stereo. Every block brings new sub-rate values: the vectors are
// stamped, the level targets move and the filter's block alternates between
// two cutoffs (copied in as the sub-rate side would write it), so every ramp
// is computed and runs. Items are voice samples (one voice, one frame).
//
// The whole voice: the product's program patch (ProgramPatchTessal8 of
// VoiceModelTessal8, active, "LPF 4-pole") playing 64 held notes of a
// looped sine of a test bank (mono, or stereo; its start cache loaded by a
// synchronous loader, so every lane plays the sample's data) in the vectors
// of a real voice pool spread over the three lists, with every per-block
// stage a block runs: the owner's ReleaseFinishedLanes (finish test, stamps,
// compaction) and, per list, the voice modulators, ProcessSubRate (envelope,
// pitch, oscillator, filter, amplifier and pan) and RenderList. Its sound is
// steady, so its ramps run only when its values change.
//
// Next to it, in the same run, a plain 4-lane kernel of the same work
// written here: the same oscillator, filter, amplifier and pan calls on the
// same data, without the voice DSP's vector, stamp and hold logic; and, where
// it is found at build time, FluidSynth holding the same number of looped
// voices (48 kHz, 64-frame writes, reverb and chorus off, default
// interpolation). The summary gives the ratios of the run and, for every
// filter model, the share of the 1333 us block that 64 voices take. Run it
// pinned to one core, e.g.
// `taskset -c 5 build/bench/Tessal8VoiceDspBenchmark --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true` (interleaving spreads the load
// of a shared machine over all benchmarks alike, which keeps the ratios).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Engine/Context/Context.h"
#include "Engine/Context/Float4.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceDsp.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceSubRateParams.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterDspHolder.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"
#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "FluidSynthReferenceVoice.h"
#include "VoiceSampleSummaryReporter.h"
#include "WholeVoiceRun.h"

#include <filesystem>
#include <unistd.h>

namespace {

using namespace Quorvane;

constexpr int kFrames = PcmOscDsp::kFrames;
constexpr int kVoices = 64;
constexpr int kVectors = kVoices / 4;
constexpr int kSampleFrames = 48000;
constexpr int kLowPass4Pole = 4;
constexpr double kBlockMicroseconds = 1e6 * kFrames / 48000.0;

double Speed(int voice) { return std::exp2((voice - kVoices / 2) / 48.0); }

std::vector<std::int16_t> MakeWords(int channels)
{
    std::vector<std::int16_t> words(static_cast<std::size_t>(kSampleFrames * channels));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double x = static_cast<double>(i / static_cast<std::size_t>(channels));
        words[i] = static_cast<std::int16_t>(14000.0 * std::sin(x * 2.0 * M_PI / 100.0) + 5000.0 * std::sin(x * 0.731));
    }
    return words;
}

// The oscillator, amplifier and pan values of one voice.
void WriteVoice(int voice, const std::int16_t* words, bool stereo, PcmOscAudioRateParams& p,
                VoiceAmpAudioRateParams& amp, PanOutputAudioRateParams& pan)
{
    const int lane = voice & 3;
    p.sampleData[lane] = reinterpret_cast<const std::uint8_t*>(words);
    p.bytesPerSample[lane] = 2;
    p.encoded[lane] = 0;
    p.stereo[lane] = stereo ? 1 : 0;
    p.framesInMemory[lane] = kSampleFrames;
    p.streamingBuffer[lane] = nullptr;
    p.loopStart[lane] = 1000;
    p.lastFrame[lane] = kSampleFrames - 1;
    p.loopLength[lane] = kSampleFrames - 1000;
    p.initialIncrement[lane] = p.targetIncrement[lane] =
        static_cast<std::uint32_t>(Speed(voice) * PcmOscDsp::kOneFrame);
    p.gainLeft[lane] = 1.0f;
    p.gainRight[lane] = 1.0f;
    amp.startLevel[lane] = 0.0f;
    amp.levelTarget[lane] = 0.5f;
    amp.secondGainTarget[lane] = 1.0f;
    // Pan positions spread from hard left to hard right.
    const float position = static_cast<float>(voice % 9) / 4.0f - 1.0f;
    PanOutput::WriteTargets(Float4(1.0f), Float4(position), stereo ? LaneMaskFromBits(0xFu) : Float4(0.0f),
                            LaneMaskOfLane(lane), pan);
}

// Two filter blocks of one model for the same lanes, at two cutoffs: what
// the model's sub-rate step writes on alternate blocks.
class AlternatingFilterBlocks {
public:
    explicit AlternatingFilterBlocks(int type) : mType(type), mModel(CreateFilterModel(type, nullptr))
    {
        SoundingVoiceVector vector;
        FilterSubRateStorage subRate{};
        if (mModel->HasResonance())
            mModel->GetResonance().SetValue(ParameterValue(std::int32_t{6000}), Object::DIRECT);
        for (int i = 0; i < 2; ++i) {
            mBlocks[i] = mModel->InitializeAudioRateParams(mStorage[i]);
            if (mBlocks[i] == nullptr)
                continue;
            mModel->GetFrequency().SetValue(ParameterValue(std::int32_t{i == 0 ? 7200 : 7800}), Object::DIRECT);
            mModel->StartVoiceLanes(vector, subRate, *mBlocks[i], FilterLanes::AllLanes());
            mModel->UpdateSubRateLanes(vector, subRate, *mBlocks[i], false);
        }
    }

    int GetType() const { return mType; }
    // The record holds the model's block, at the first cutoff.
    void Hold(FilterAudioRateRecord& record) const
    {
        if (mBlocks[0] == nullptr)
            return;
        record.Hold(mType, mModel->InitializeAudioRateParams(record.GetStorage()));
        mBlocks[0]->CloneInto(record.GetStorage());
    }
    // The block of cutoff `which` into `storage`, over the block there.
    void Write(int which, void* storage) const
    {
        if (mBlocks[which & 1] != nullptr)
            mBlocks[which & 1]->CloneInto(storage);
    }
    const FilterBaseAudioRateParams* Get(int which) const { return mBlocks[which & 1]; }

private:
    int mType;
    std::unique_ptr<FilterBase> mModel;
    alignas(kFilterBlockStorageAlignment) unsigned char mStorage[2][kFilterBlockStorageSize] = {};
    FilterBaseAudioRateParams* mBlocks[2] = {};
};

// A program patch of the benchmark's own that builds the product's three
// blocks and DSP in each vector it plays and starts each lane with its
// voice's values. One list for all three synthesis threads.
class BenchVoicePatch : public VoicePatch {
public:
    BenchVoicePatch(std::size_t vectors, const std::int16_t* words, bool stereo, const AlternatingFilterBlocks& filter)
        : mStorage(vectors), mWords(words), mStereo(stereo), mFilter(filter)
    {
    }

    VoiceVectorList& GetVoiceList(int) override { return mList; }
    void StartVoice(Voice& voice) override
    {
        SoundingVoiceVector& vector = *voice.GetVector();
        if (vector.GetAudioRateBlock() == nullptr) {
            Storage& storage = mStorage[static_cast<std::size_t>(vector.GetIndex())];
            auto* audio = Tessal8VoiceAudioRateParams::Create(storage.audioRate);
            audio->pan.outputBus = 0;
            mFilter.Hold(audio->filter);
            vector.SetBlocks(Tessal8VoiceSubRateParams::Create(storage.subRate), audio, 0);
            SoundingVoiceVector::DspHolder& holder = vector.GetDspHolder();
            holder.dsp = Tessal8VoiceDsp::Create(storage.dsp);
            holder.holdCount = 1;
            holder.lastSeenStamp = vector.GetStamp() - 1;
        }
        auto& audio = *static_cast<Tessal8VoiceAudioRateParams*>(vector.GetAudioRateBlock());
        WriteVoice(mStarted++, mWords, mStereo, audio.oscillator, audio.amp, audio.pan);
        auto* dsp = static_cast<Tessal8VoiceDsp*>(vector.GetDspHolder().dsp);
        dsp->StartLanes(vector, 1u << voice.GetVectorLane());
    }
    void RestartVoice(Voice&, const MidiMessage&) override {}
    void ReleaseVoice(Voice&) override {}
    void QuickReleaseVoice(Voice&) override {}
    void SilenceVoice(Voice&) override {}
    void FreeVoice(Voice&) override {}
    void CopyLane(SoundingVoiceVector&, int, SoundingVoiceVector&, int) override {}

private:
    struct Storage {
        alignas(64) unsigned char subRate[sizeof(Tessal8VoiceSubRateParams)];
        alignas(64) unsigned char audioRate[sizeof(Tessal8VoiceAudioRateParams)];
        alignas(64) unsigned char dsp[sizeof(Tessal8VoiceDsp)];
    };
    std::vector<Storage> mStorage;
    VoiceVectorList mList;
    const std::int16_t* mWords;
    bool mStereo;
    const AlternatingFilterBlocks& mFilter;
    int mStarted = 0;
};

// 64 started voices of the product's voice, in 16 vectors.
class VoiceDspRun {
public:
    VoiceDspRun(bool stereo, int filterType)
        : mInstall(&mContext), mWords(MakeWords(stereo ? 2 : 1)), mFilter(filterType), mInitialStates(2 * kVoices),
          mPool(mBlockCount, mInitialStates, kVoices), mPatch(mPool.GetVectorCount(), mWords.data(), stereo, mFilter)
    {
        for (int v = 0; v < kVoices; ++v) {
            VoiceInitialState* state = mInitialStates.Acquire(&mPatch, MidiMessage(0x90, 36 + v, 100));
            if (Voice* voice = mPool.AllocateVoice(state, nullptr, nullptr))
                voice->Start(mBlockCount.Get());
        }
        for (SoundingVoiceVector* vector = mPatch.GetVoiceList(0).GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector))
            mVectors.push_back(vector);
    }

    bool IsComplete() const { return mVectors.size() == kVectors && mPool.CountSoundingVoices() == kVoices; }

    // With `inRuns` the 16 vectors render through one ProcessBlocks call
    // (four at a time), else one ProcessBlock each.
    void RenderBlock(bool inRuns = false)
    {
        mBuses.ClearWrittenFlags();
        const std::uint32_t block = mBlockCount.Advance();
        const Float4 level(block & 1 ? 0.8f : 0.5f);
        const VoiceRenderTarget target{&mBuses, 0, block};
        for (SoundingVoiceVector* vector : mVectors) {
            auto& audio = *static_cast<Tessal8VoiceAudioRateParams*>(vector->GetAudioRateBlock());
            level.Store(audio.amp.levelTarget);
            if (audio.filter.GetBlock() != nullptr)
                mFilter.Write(static_cast<int>(block), audio.filter.GetStorage());
            vector->SetStamp(block);
            if (!inRuns)
                static_cast<Tessal8VoiceDsp*>(vector->GetDspHolder().dsp)->ProcessBlock(*vector, target);
        }
        if (inRuns)
            static_cast<Tessal8VoiceDsp*>(mVectors[0]->GetDspHolder().dsp)
                ->ProcessBlocks(mVectors.data(), static_cast<int>(mVectors.size()), target);
        benchmark::DoNotOptimize(mBuses.Get(0, 0).frames[0]);
    }

private:
    Context mContext;
    Context::ScopedInstall mInstall;
    std::vector<std::int16_t> mWords;
    AlternatingFilterBlocks mFilter;
    SubrateBlockCount mBlockCount{1};
    VoiceInitialStatePool mInitialStates;
    VoicePool mPool;
    BenchVoicePatch mPatch;
    std::vector<SoundingVoiceVector*> mVectors;
    VoiceOutputBuses mBuses;
};

// ----- The plain 4-lane kernel of the same work -----

struct KernelVector {
    PcmOscAudioRateParams params;
    VoiceAmpAudioRateParams ampTargets;
    PanOutputAudioRateParams panTargets;
    alignas(kFilterBlockStorageAlignment) unsigned char filterBlock[kFilterBlockStorageSize];
    alignas(kFilterDspStorageAlignment) unsigned char filterDspStorage[kFilterDspStorageSize];
    PcmOscDsp dsp;
    FilterDspBase* filter = nullptr;
    VoiceAmpDspState amp;
    PanOutputDspState pan;
};

class Kernel {
public:
    explicit Kernel(bool stereo)
        : mInstall(&mContext), mStereo(stereo), mWords(MakeWords(stereo ? 2 : 1)), mFilter(kLowPass4Pole),
          mVectors(kVectors)
    {
        const Float4 all = LaneMaskFromBits(0xFu);
        for (int v = 0; v < kVectors; ++v) {
            KernelVector& vector = mVectors[static_cast<std::size_t>(v)];
            for (int lane = 0; lane < 4; ++lane)
                WriteVoice(4 * v + lane, mWords.data(), stereo, vector.params, vector.ampTargets, vector.panTargets);
            mFilter.Write(0, vector.filterBlock);
            vector.filter = ConstructFilterDsp(kLowPass4Pole, vector.filterDspStorage, 1.0f);
            vector.dsp.StartLanes(vector.params, all);
            vector.filter->StartLanes(Block(vector), all);
            vector.amp.StartLanes(all, vector.ampTargets);
            vector.pan.StartLanes(all, vector.panTargets);
        }
    }

    void RenderBlock()
    {
        mBuses.ClearWrittenFlags();
        ++mBlock;
        const Float4 all = LaneMaskFromBits(0xFu);
        const Float4 fraction(1.0f / kFrames);
        const Float4 level(mBlock & 1 ? 0.8f : 0.5f);
        alignas(16) Float4 frames[2 * kFrames];
        alignas(16) Float4 left[kFrames];
        alignas(16) Float4 right[kFrames];
        for (KernelVector& vector : mVectors) {
            level.Store(vector.ampTargets.levelTarget);
            mFilter.Write(static_cast<int>(mBlock), vector.filterBlock);
            // The ramps of the block.
            vector.dsp.ComputeIncrementRamp(vector.params);
            vector.filter->SetRampHoldLanes(vector.filter->ComputeRamps(Block(vector), 1.0f / kFrames));
            vector.amp.stepA = ComputeRampIncrement(vector.amp.gainA, level, fraction);
            vector.amp.stepB =
                ComputeRampIncrement(vector.amp.gainB, Float4::Load(vector.ampTargets.secondGainTarget), fraction);
            Float4 targets[4];
            PanOutputDspState::LoadTargets(vector.panTargets, targets);
            for (int i = 0; i < 4; ++i)
                vector.pan.step[i] = ComputeRampIncrement(vector.pan.gain[i], targets[i], fraction);
            // The chain.
            if (mStereo) {
                vector.dsp.RenderStereo(vector.params, frames, all);
                vector.filter->ProcessBlock(Block(vector), frames, true, all);
                for (int f = 0; f < kFrames; ++f) {
                    left[f] = frames[2 * f];
                    right[f] = frames[2 * f + 1];
                }
                VoiceAmp::ProcessStereo(vector.amp, left, right);
                PanOutput::MixStereo(mBuses, 0, 0, left, right, vector.pan, all);
            } else {
                vector.dsp.RenderMono(vector.params, left, all);
                for (int f = 0; f < kFrames; ++f) {
                    frames[2 * f] = left[f];
                    frames[2 * f + 1] = Float4(0.0f);
                }
                vector.filter->ProcessBlock(Block(vector), frames, false, all);
                for (int f = 0; f < kFrames; ++f)
                    left[f] = frames[2 * f];
                VoiceAmp::ProcessMono(vector.amp, left);
                PanOutput::MixMono(mBuses, 0, 0, left, vector.pan, all);
            }
        }
        benchmark::DoNotOptimize(mBuses.Get(0, 0).frames[0]);
    }

private:
    static const FilterBaseAudioRateParams& Block(const KernelVector& vector)
    {
        return *std::launder(reinterpret_cast<const FilterBaseAudioRateParams*>(vector.filterBlock));
    }

    Context mContext;
    Context::ScopedInstall mInstall;
    bool mStereo;
    std::vector<std::int16_t> mWords;
    AlternatingFilterBlocks mFilter;
    std::vector<KernelVector> mVectors;
    VoiceOutputBuses mBuses;
    std::uint32_t mBlock = 0;
};

void RunVoiceDsp(benchmark::State& state, bool stereo, int filterType, bool inRuns = false)
{
    auto run = std::make_unique<VoiceDspRun>(stereo, filterType);
    if (!run->IsComplete()) {
        state.SkipWithError("ERROR: the pool did not start 64 voices in 16 vectors");
        return;
    }
    for (auto _ : state)
        run->RenderBlock(inRuns);
    SetVoiceSamples(state, kVoices, kFrames);
}

void BM_VoiceDspMono(benchmark::State& state) { RunVoiceDsp(state, false, kLowPass4Pole); }
void BM_VoiceDspStereo(benchmark::State& state) { RunVoiceDsp(state, true, kLowPass4Pole); }
BENCHMARK(BM_VoiceDspMono);
BENCHMARK(BM_VoiceDspStereo);

// The same vectors through ProcessBlocks, four at a time; with "LPF Dravnik"
// (whose filters then run side by side) mono and stereo, next to its single
// renders in stereo (the mono ones are its BM_VoiceDspFilter row).
constexpr int kDravnik = 6;
void BM_VoiceDspRunsMono(benchmark::State& state) { RunVoiceDsp(state, false, kLowPass4Pole, true); }
void BM_VoiceDspRunsStereo(benchmark::State& state) { RunVoiceDsp(state, true, kLowPass4Pole, true); }
void BM_VoiceDspDravnikStereo(benchmark::State& state) { RunVoiceDsp(state, true, kDravnik); }
void BM_VoiceDspDravnikRunsMono(benchmark::State& state) { RunVoiceDsp(state, false, kDravnik, true); }
void BM_VoiceDspDravnikRunsStereo(benchmark::State& state) { RunVoiceDsp(state, true, kDravnik, true); }
BENCHMARK(BM_VoiceDspRunsMono);
BENCHMARK(BM_VoiceDspRunsStereo);
BENCHMARK(BM_VoiceDspDravnikStereo);
BENCHMARK(BM_VoiceDspDravnikRunsMono);
BENCHMARK(BM_VoiceDspDravnikRunsStereo);

void RunKernel(benchmark::State& state, bool stereo)
{
    auto kernel = std::make_unique<Kernel>(stereo);
    for (auto _ : state)
        kernel->RenderBlock();
    SetVoiceSamples(state, kVoices, kFrames);
}

void BM_KernelMono(benchmark::State& state) { RunKernel(state, false); }
void BM_KernelStereo(benchmark::State& state) { RunKernel(state, true); }
BENCHMARK(BM_KernelMono);
BENCHMARK(BM_KernelStereo);

// ----- The whole voice: the product's patch with its per-block stages -----

using QuorvaneBench::WholeVoiceRun;

void RunWholeVoice(benchmark::State& state, bool stereo)
{
    auto run = std::make_unique<WholeVoiceRun>(stereo);
    if (!run->IsComplete()) {
        state.SkipWithError("ERROR: the patch did not activate, or did not sound 64 voices of the sample's data "
                            "over three lists with its filter (and in stereo for the stereo sample)");
        return;
    }
    for (auto _ : state)
        run->RenderBlock();
    SetVoiceSamples(state, kVoices, kFrames);
}

void BM_WholeVoiceMono(benchmark::State& state) { RunWholeVoice(state, false); }
void BM_WholeVoiceStereo(benchmark::State& state) { RunWholeVoice(state, true); }
BENCHMARK(BM_WholeVoiceMono);
BENCHMARK(BM_WholeVoiceStereo);

#if defined(QUORVANE_HAVE_FLUIDSYNTH)
void BM_FluidSynthVoice(benchmark::State& state)
{
    QuorvaneBench::RunFluidSynthReferenceVoice<kFrames>(state, kVoices);
}
BENCHMARK(BM_FluidSynthVoice);
#endif

// "BM_VoiceDspFilter/NN <filter type text>" for every filter model, mono.
std::string FilterBenchmarkName(int type)
{
    char name[96];
    std::snprintf(name, sizeof name, "BM_VoiceDspFilter/%02d %s", type, kFilterTypeTexts[type]);
    return name;
}

void RegisterFilterBenchmarks()
{
    for (int type = 0; type < kFilterTypeCount; ++type)
        benchmark::RegisterBenchmark(FilterBenchmarkName(type).c_str(),
                                     [type](benchmark::State& state) { RunVoiceDsp(state, false, type); });
}

// Prints the voice DSP's ratios to the kernel and its references.
class SummaryReporter : public VoiceSampleSummaryReporter {
public:
    SummaryReporter()
        : VoiceSampleSummaryReporter(kVoices, kFrames, kBlockMicroseconds,
                                     "  %-38s %6.2f ns  (64 voices: %5.1f %% of the %.0f us block)\n")
    {
    }

protected:
    void PrintRatios() override
    {
        PrintRatioGoal("voice DSP / kernel, mono", "BM_VoiceDspMono", "BM_KernelMono", 1.3);
        PrintRatioGoal("voice DSP / kernel, stereo", "BM_VoiceDspStereo", "BM_KernelStereo", 1.3);
        PrintBelowGoal("voice DSP, mono", "BM_VoiceDspMono", 6.5);
        PrintRatio("voice DSP, mono / FluidSynth voice of this run", "BM_VoiceDspMono", "BM_FluidSynthVoice");
        PrintRatioGoal("whole voice / kernel, mono", "BM_WholeVoiceMono", "BM_KernelMono", 1.3);
        PrintRatioGoal("whole voice / kernel, stereo", "BM_WholeVoiceStereo", "BM_KernelStereo", 1.3);
        PrintBelowGoal("whole voice, mono", "BM_WholeVoiceMono", 6.5);
        PrintRatio("whole voice, mono / FluidSynth voice of this run", "BM_WholeVoiceMono", "BM_FluidSynthVoice");
    }
};

} // namespace

int main(int argc, char** argv)
{
    RegisterFilterBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
