#pragma once

// The whole product voice with its sub-rate step, as BM_WholeVoiceMono and
// BM_WholeVoiceStereo run it (bench/Tessal8VoiceDspBenchmark.cpp): the rig
// of tools/TestRigs/Tessal8WholeVoiceRig.h (the product's program patch,
// active, "LPF 4-pole", over a looped sine of a test bank, mono or stereo,
// its start cache loaded, so every lane plays the sample's data) playing 64
// held notes in the vectors of a real voice pool spread over the three
// lists; RenderBlock runs every per-block stage a block runs: the owner's
// ReleaseFinishedLanes and, per list, the activation step, the voice
// modulators, ProcessSubRate and RenderList. Other benchmarks put their own
// figures beside it in the same run.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "Engine/Voice/VoicePatch.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "SubRate/Modulation/DelayedActivationBase.h"
#include "TestRigs/Tessal8WholeVoiceRig.h"

namespace QuorvaneBench {

using namespace Quorvane;

class WholeVoiceRun : public Tessal8WholeVoiceRig {
public:
    static constexpr std::uint16_t kBank = 15;

    explicit WholeVoiceRun(bool stereo) : Tessal8WholeVoiceRig(stereo, kBank, "/tmp/tessal8-voice-bench-XXXXXX")
    {
        if (!IsReady())
            return;
        for (int v = 0; v < kVoices; ++v) {
            VoiceInitialState* state = RequestNote(36 + v, 100);
            if (state == nullptr)
                break;
            StartVoice(state);
        }
        // Past attack and decay.
        for (int block = 0; block < 100; ++block)
            RenderBlock();
    }

    bool IsComplete() const
    {
        ProgramPatchTessal8* patch = GetPatch();
        if (patch == nullptr || patch->GetActivationState() != DelayedActivationBase::RUNNING ||
            CountSoundingVoices() != kVoices)
            return false;
        // Every list holds vectors, each of them with the filter model's
        // block, every active lane playing the sample's data and, for the
        // stereo sample, rendering in stereo.
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            VoiceVectorList& vectors = patch->GetVoiceList(list);
            if (vectors.IsEmpty())
                return false;
            for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                const Tessal8VoiceAudioRateParams* audio = patch->GetAudioRate(*vector);
                if (audio == nullptr || audio->filter.GetType() != kLowPass4Pole ||
                    audio->filter.GetBlock() == nullptr)
                    return false;
                const std::uint32_t active = vector->GetActiveMask();
                const std::uint32_t stereoLanes = audio->GetStereoLanes();
                for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
                    if (((active >> lane) & 1u) == 0)
                        continue;
                    if (audio->oscillator.sampleData[lane] == nullptr ||
                        ((stereoLanes >> lane) & 1u) != IsStereo())
                        return false;
                }
            }
        }
        return true;
    }

    // One block of every stage the patch runs per block.
    void RenderBlock()
    {
        BeginBlock(true);
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            RunList(list);
        // A copy: handed the sample itself, the benchmark's barrier may
        // write a register back over it.
        const auto first = GetBuses().Get(0, 0).frames[0];
        benchmark::DoNotOptimize(first);
    }
};

} // namespace QuorvaneBench
