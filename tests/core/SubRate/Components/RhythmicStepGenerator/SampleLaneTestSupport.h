#pragma once

// A Sample lane over one wave-sequence note: the note's state with two voices
// of a patch that records what the lane writes into its per-voice blocks,
// a timing lane for the rest test at a voice's start and a Pitch lane for
// the selection by pitch.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "Engine/Context/Context.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane::Testing {

// A patch whose voices have wave-sequence blocks; every operation the lane
// calls is recorded per voice lane (levels start at -1 so a write shows).
// `withBlocks` false stands for a patch without them.
class RecordingWaveSequencePatch : public FakeVoicePatch, public WaveSequenceVoiceBlocks {
public:
    struct Lane {
        float stepLevel = -1.0f;
        float crossfadeLevel = -1.0f;
        std::uint32_t stepMarker = 0;
        std::uint32_t audioStepMarker = 0;
        std::int32_t pitchLaneOffset = 0;
        int filterUpdates = 0;
        int pitchRestarts = 0;
        int starts = 0;
        std::int32_t startPitch = 0;
        PcmOscInitOverrides startOverrides;
        int sampleUpdates = 0;
        const MultiSampleBase* updatedMultiSample = nullptr;
        float updatedGain = -1.0f;
    };

    RecordingWaveSequencePatch() { singleList = true; }

    WaveSequenceVoiceBlocks* GetWaveSequenceVoiceBlocks() override { return withBlocks ? this : nullptr; }

    float* GetStepLevel(Voice& voice) override { return &Of(voice).stepLevel; }
    float* GetCrossfadeLevel(Voice& voice) override { return &Of(voice).crossfadeLevel; }
    std::uint32_t* GetStepMarker(Voice& voice) override { return &Of(voice).stepMarker; }
    std::uint32_t* GetAudioStepMarker(Voice& voice) override { return &Of(voice).audioStepMarker; }
    std::int32_t* GetPitchLaneOffset(Voice& voice) override { return &Of(voice).pitchLaneOffset; }
    int GetKey(const Voice& voice) override { return voice.GetNote(); }
    void RestartPitchWithLaneOffset(Voice& voice) override { ++Of(voice).pitchRestarts; }
    void UpdateFilterWithoutModulation(Voice& voice) override { ++Of(voice).filterUpdates; }
    bool StartOscillatorStep(Voice& voice, std::int32_t pitchOffset, const PcmOscInitOverrides& overrides) override
    {
        Lane& lane = Of(voice);
        ++lane.starts;
        lane.startPitch = pitchOffset;
        lane.startOverrides = overrides;
        return true;
    }
    void UpdateOscillatorSample(Voice& voice, const MultiSampleBase* multiSample, float gain) override
    {
        Lane& lane = Of(voice);
        ++lane.sampleUpdates;
        lane.updatedMultiSample = multiSample;
        lane.updatedGain = gain;
    }

    Lane& Of(const Voice& voice)
    {
        return mLanes[static_cast<std::size_t>(voice.GetVector()->GetIndex() * 4 + voice.GetVectorLane()) & 63u];
    }

    bool withBlocks = true;

private:
    std::array<Lane, 64> mLanes{};
};

class SampleLaneTest : public testing::Test {
protected:
    static constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

    SampleLaneTest()
    {
        for (int i = 0; i < 2; ++i) {
            VoiceInitialState* holder = voices.initialStates.Acquire(&patch, MidiMessage(0x90, 60, 100));
            holder->waveSequencerState = &note;
            voice[i] = voices.pool.AllocateVoice(holder, nullptr, nullptr);
            note.voices[i] = voice[i];
        }
        note.attachedVoiceCount = 2;
        lane.SetTimingLane(&timing);
    }

    // `count` steps of `of`, the whole list played in a loop without end.
    template <class Lane>
    static void Build(Lane& of, int count)
    {
        if (count > 0)
            of.GetStepList()->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = of.GetSequenceControl();
        SetIndex(control.GetEndStepIndex(), count > 0 ? count - 1 : 0);
        SetIndex(&control.GetLoopEndStepIndex(), count > 0 ? count - 1 : 0);
        SetParameter(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }
    void Build(int count) { Build(lane, count); }
    QX5Step* Step(int index) { return lane.GetSteps().GetStepAt(index); }
    RecordingWaveSequencePatch::Lane& Blocks(int index) { return patch.Of(*voice[index]); }

    // The note as the generator runs it for its first voice's lane.
    const ModulationSourceData* Vector() const { return voice[0]->GetVector(); }
    int VoiceLane() const { return voice[0]->GetVectorLane(); }
    void Start() { lane.StartLane(Vector(), VoiceLane(), note, false, 0); }
    void Advance() { lane.AdvanceStep(Vector(), VoiceLane(), note); }
    void ApplyStep() { lane.ApplyStep(Vector(), VoiceLane(), note); }
    void Block() { lane.ProcessBlock(Vector(), VoiceLane(), note); }

    VoiceFixture voices{8};
    RecordingWaveSequencePatch patch;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    RhythmicStepGeneratorStepListMapPool mapPool;
    WaveSequencerSubRateParams note{&mapPool};
    TimingLane timing;
    PitchLane pitch{"Object", 1, false};
    QX5Lane lane;
    Voice* voice[2] = {nullptr, nullptr};
};

} // namespace Quorvane::Testing
