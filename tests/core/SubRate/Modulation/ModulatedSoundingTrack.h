#pragma once

// A stand-in for the sounding-track stage of the engine's block schedule,
// for end-to-end runs of the modulation layer: one track whose MIDI fills a
// channel's values and reaches a voice allocator, a common modulator list
// stepped in every sub-rate pass, a patch whose voice modulators step per
// vector on the first synthesis phase, and probes that record modulated
// parameter values each period. Every audio-side call marks its thread for
// the allocation counter; nothing here allocates once it is built.

#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/EngineStages.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "Parameter/ModulatableIntParameterBase.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane::Testing {

// A patch (all vectors in one list) whose vectors carry the voice
// modulators' records as their sub-rate block and whose voices start and
// release its voice modulators.
class ModulatedVoicePatch : public FakeVoicePatch {
public:
    ModulatedVoicePatch(VoiceModulators& modulators, std::size_t vectorCount)
        : mModulators(modulators), mRecords(vectorCount)
    {
        singleList = true;
    }

    void StartVoice(Voice& voice) override
    {
        FakeVoicePatch::StartVoice(voice);
        SoundingVoiceVector& vector = *voice.GetVector();
        if (vector.GetSubRateBlock() == nullptr) {
            VoiceModulatorRecords& records = mRecords[static_cast<std::size_t>(vector.GetIndex())];
            for (VoiceModulatorRecord& record : records.records)
                record.builtType = -1;
            vector.SetBlocks(&records, nullptr, -1);
        }
        mModulators.StartVoiceModulators(voice);
    }
    void ReleaseVoice(Voice& voice) override
    {
        FakeVoicePatch::ReleaseVoice(voice);
        mModulators.GetModulators().ReleaseVoice(voice);
    }

private:
    VoiceModulators& mModulators;
    std::vector<VoiceModulatorRecords> mRecords;
};

// The channel's owner: always active, failures ignored.
class ActiveChannelOwner : public ChannelOwnerData {
public:
    bool IsActive() const override { return true; }
    void ReportActivationFailure(const char*) override {}
};

class ModulatedSoundingTrack : public SoundingTrackStage {
public:
    static constexpr int kMaxProbes = 12;
    static constexpr std::size_t kMaxPeriods = 2048;

    // One probe's reading in one period: the clamped modulated value per
    // lane and, on voices, the notes of the lanes (-1: no active lane).
    struct Reading {
        std::array<float, 4> lanes{};
        std::array<std::int32_t, 4> notes{-1, -1, -1, -1};
        bool taken = false;
    };

    // `voices` voice records on the engine context's block counter.
    ModulatedSoundingTrack(const SubrateBlockCount& blockCount, std::size_t voices, VoiceModulators& voiceModulators)
        : initialStates(voices * 2),
          pool(blockCount, initialStates, voices),
          patch(voiceModulators, pool.GetVectorCount()),
          program(patch),
          allocator(pool, initialStates),
          mVoiceModulators(voiceModulators),
          mReadings(kMaxPeriods)
    {
        allocator.SetProgram(&program);
        VoiceVectorOwner& owner = allocator.GetVectorOwner();
        owner.channelValues = &channel;
        owner.ownerData = &channelOwner;
        channel.owner = &channelOwner;
    }

    // Control side, before the run. A probe reads `parameter` on the
    // channel after the common modulators' step, or on the first active
    // voice vector after the voice modulators' step.
    int AddProbe(const ModulatableIntParameterBase& parameter, bool onVoices)
    {
        mProbes[static_cast<std::size_t>(mProbeCount)] = {&parameter, onVoices};
        return mProbeCount++;
    }
    void SetCommonModulators(CommonModulatorList* list) { mCommon = list; }

    // The number of periods begun, and a probe's reading in one of them.
    std::size_t GetPeriodCount() const { return mPeriod; }
    const Reading& GetReading(std::size_t period, int probe) const
    {
        return mReadings[period % kMaxPeriods][static_cast<std::size_t>(probe)];
    }
    const Reading& GetLastReading(int probe) const { return GetReading(mPeriod - 1, probe); }

    // ----- SoundingTrackStage (audio threads) -----
    void ProcessPreSubRate() override
    {
        AllocationCounter::MarkCurrentThread(true);
        mReadings[mPeriod % kMaxPeriods] = {};
        ++mPeriod;
    }
    void ProcessPatchesBeforeEvents() override { allocator.ProcessBlock(); }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        switch (message.GetCommand()) {
        case MidiMessage::kNoteOn:
            if (message.GetData2() > 0)
                channel.NoteOn(message.GetData1(), message.GetData2());
            else
                channel.NoteOff(message.GetData1(), 64);
            break;
        case MidiMessage::kNoteOff:
            channel.NoteOff(message.GetData1(), message.GetData2());
            break;
        case MidiMessage::kControlChange:
            channel.SetController(message.GetData1(), message.GetData2());
            break;
        default:
            break;
        }
        allocator.HandleMidiMessage(message);
    }
    void ProcessSubRate() override
    {
        if (mCommon != nullptr)
            mCommon->ProcessSubRate();
        Take(false, channel, nullptr);
    }
    void ProcessPatchesAfterSubRate() override {}
    void DealTracks() override {}
    void ProcessSynthesisPhase(int phase, int list) override
    {
        AllocationCounter::MarkCurrentThread(true);
        if (phase != 0 || list != 0)
            return;
        const VoiceVectorList& vectors = patch.GetVoiceList(0);
        mVoiceModulators.GetModulators().ProcessVoiceVectors(vectors);
        for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector)) {
            if (vector->GetActiveMask() != 0) {
                Take(true, *vector, vector);
                break;
            }
        }
    }
    void ProcessMixer() override { AllocationCounter::MarkCurrentThread(true); }
    void CheckSlotFlags() override {}

    // What the stage plays with (set up by the test before the run).
    ChannelValues channel;
    ActiveChannelOwner channelOwner;
    VoiceInitialStatePool initialStates;
    VoicePool pool;
    ModulatedVoicePatch patch;
    FakeVoiceProgram program;
    TimbreVoiceAllocator allocator;

private:
    struct Probe {
        const ModulatableIntParameterBase* parameter = nullptr;
        bool onVoices = false;
    };

    void Take(bool onVoices, const ModulationSourceData& data, const SoundingVoiceVector* vector)
    {
        auto& readings = mReadings[(mPeriod - 1) % kMaxPeriods];
        for (int i = 0; i < mProbeCount; ++i) {
            const Probe& probe = mProbes[static_cast<std::size_t>(i)];
            if (probe.onVoices != onVoices)
                continue;
            Reading& reading = readings[static_cast<std::size_t>(i)];
            probe.parameter->GetClampedModulatedValue(&data).Store(reading.lanes.data());
            for (int lane = 0; lane < 4 && vector != nullptr; ++lane)
                reading.notes[static_cast<std::size_t>(lane)] = vector->IsLaneActive(lane) ? vector->GetNote(lane) : -1;
            reading.taken = true;
        }
    }

    VoiceModulators& mVoiceModulators;
    CommonModulatorList* mCommon = nullptr;
    std::array<Probe, kMaxProbes> mProbes{};
    int mProbeCount = 0;
    std::size_t mPeriod = 0;
    std::vector<std::array<Reading, kMaxProbes>> mReadings;
};

} // namespace Quorvane::Testing
