#pragma once

// What the wave-sequencer tests share: a patch whose voices carry the
// per-voice blocks of a wave sequence, and a wave sequencer with the real
// lanes, the engine context's per-note pool and voices to attach, driven
// block by block through the pool's slot step.

#include <array>
#include <cstdint>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/RhythmicStepGenerator/SequenceTestSupport.h"

namespace Quorvane::Testing {

// A patch whose voices have the per-voice blocks of a wave sequence: one
// record per voice lane of every vector (levels start at -1, so a write
// shows). `withBlocks` false stands for a patch without them.
class WaveSequencePatch : public FakeVoicePatch, public WaveSequenceVoiceBlocks {
public:
    struct LaneBlocks {
        float stepLevel = -1.0f;
        float crossfadeLevel = -1.0f;
        std::uint32_t stepMarker = 0;
        std::uint32_t audioStepMarker = 0;
        std::int32_t pitchLaneOffset = -1;
    };

    WaveSequencePatch() { singleList = true; }

    WaveSequenceVoiceBlocks* GetWaveSequenceVoiceBlocks() override { return withBlocks ? this : nullptr; }

    float* GetStepLevel(Voice& voice) override { return &Of(voice).stepLevel; }
    float* GetCrossfadeLevel(Voice& voice) override { return &Of(voice).crossfadeLevel; }
    std::uint32_t* GetStepMarker(Voice& voice) override { return &Of(voice).stepMarker; }
    std::uint32_t* GetAudioStepMarker(Voice& voice) override { return &Of(voice).audioStepMarker; }
    std::int32_t* GetPitchLaneOffset(Voice& voice) override { return &Of(voice).pitchLaneOffset; }
    int GetKey(const Voice& voice) override { return voice.GetNote(); }
    void RestartPitchWithLaneOffset(Voice&) override {}
    void UpdateFilterWithoutModulation(Voice&) override {}
    bool StartOscillatorStep(Voice&, std::int32_t, const PcmOscInitOverrides&) override { return true; }
    void UpdateOscillatorSample(Voice&, const MultiSampleBase*, float) override {}

    LaneBlocks& Of(const Voice& voice)
    {
        return mLanes[static_cast<std::size_t>(voice.GetVector()->GetIndex() * 4 + voice.GetVectorLane()) & 255u];
    }

    bool withBlocks = true;

private:
    std::array<LaneBlocks, 256> mLanes{};
};

// The real lanes in the lane factory for the fixture's lifetime.
struct RealLanes {
    RealLanes() { RegisterRhythmicStepGeneratorLanes(); }
    ~RealLanes() { RhythmicStepGeneratorLaneFactory::ResetKinds(); }
    RealLanes(const RealLanes&) = delete;
    RealLanes& operator=(const RealLanes&) = delete;
};

class WaveSequencerFixture {
public:
    using NoteState = WaveSequencerSubRateParams;
    using EntryState = NoteState::EntryState;

    struct Note {
        NoteState* state = nullptr;
        Voice* voices[2] = {nullptr, nullptr};
    };

    // A note as the program patch prepares it: a per-note state of
    // `sequencer` waiting for its voices in `slot`, held by the initial
    // states of two allocated voices (not yet attached).
    Note PrepareNote(WaveSequencerBase& of, int slot = 0, int key = 60)
    {
        Note note;
        note.state = pool.Acquire(slot, &of);
        if (note.state == nullptr)
            return note;
        note.state->entryState = EntryState::kWaitingForVoices;
        note.state->soundingSlot = static_cast<std::uint32_t>(slot);
        for (int i = 0; i < 2; ++i) {
            VoiceInitialState* holder = voices.initialStates.Acquire(&patch, MidiMessage(0x90, key, 100));
            holder->noteWord = 0x1000u + static_cast<std::uint32_t>(i);
            pool.AttachHolder(*note.state, *holder, i);
            note.voices[i] = voices.pool.AllocateVoice(holder, nullptr, nullptr);
        }
        return note;
    }
    // The same, both voices attached.
    Note StartNote(WaveSequencerBase& of, int slot = 0)
    {
        Note note = PrepareNote(of, slot);
        for (Voice* voice : note.voices) {
            if (voice != nullptr)
                of.AttachVoice(*voice);
        }
        return note;
    }
    // A voice of the patch without a per-note state.
    Voice* PlainVoice()
    {
        return voices.pool.AllocateVoice(voices.initialStates.Acquire(&patch, MidiMessage(0x90, 40, 100)), nullptr,
                                         nullptr);
    }

    TimingLane& Timing() { return static_cast<TimingLane&>(sequencer.GetTimingLane()); }
    // Every step of the timing lane `blocks` long in Time mode without
    // crossfades, `count` steps looped without end.
    void BuildTiming(int count, int blocks) { BuildTiming(sequencer, count, blocks); }
    static void BuildTiming(WaveSequencerBase& of, int count, int blocks)
    {
        auto& timing = static_cast<TimingLane&>(of.GetTimingLane());
        SetParameter(timing.GetMode(), TimingLane::kTimeMode);
        SetParameter(timing.GetXFadeType(), TimingLane::kXFadeOff);
        DynamicSizeObjectGroupBase* steps = timing.GetStepList();
        if (steps->GetNumChildren() > 0)
            steps->DeleteChildObject(0, steps->GetNumChildren(), Object::DIRECT);
        steps->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = timing.GetSequenceControl();
        SetIndex(control.GetEndStepIndex(), count - 1);
        SetIndex(&control.GetLoopEndStepIndex(), count - 1);
        SetParameter(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
        for (int i = 0; i < count; ++i)
            SetParameter(timing.GetSteps().GetStepAt(i)->GetDurationTime(), blocks);
    }
    // One block of every active note of `slot`.
    void Block(int slot = 0)
    {
        context.GetSubrateBlockCount().Advance();
        pool.RunSlotStep(slot);
    }

    // Destroyed last: the pool (a component of the context) hooks into the
    // voices' initial states.
    VoiceFixture voices{32};
    WaveSequencePatch patch;
    Context context;
    Context::ScopedInstall install{&context};
    EngineBlockSchedule& schedule = context.GetComponents().Emplace<EngineBlockSchedule>(context);
    RhythmicStepGeneratorStepListMapPool& mapPool = RhythmicStepGeneratorStepListMapPool::Install(context);
    WaveSequencerSubRateParamsPool& pool =
        context.GetComponents().Emplace<WaveSequencerSubRateParamsPool>(context, &voices.initialStates, &mapPool);
    RealLanes lanes;
    QX5WaveSequencer sequencer{"Wave Sequence", 0};
};

} // namespace Quorvane::Testing
