/*
 * Stands in for the engine's stages and logs each call made to them. One object implements all
 * four stage interfaces, so their calls end up in a single log whatever thread they come from. The
 * overrides go through Record, which claims a slot with an atomic counter and fills in the
 * caller's thread and context state. The mixer calls also work as a pair: PrepareBlock keeps the
 * output buffer and ProcessBlock fills it with a constant.
 */
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineStages.h"

namespace Quorvane::Testing {

// What a period did, in the order it happened: every stage call with the
// calling thread, the block count at the time and whether the context
// counted the caller as an audio thread. The log is preallocated, so
// recording never allocates.
enum class StageEvent : std::uint8_t {
    PRE_SUBRATE,
    PATCHES_BEFORE_EVENTS,
    MIDI,
    SUBRATE,
    TRANSACTION,
    PATCHES_AFTER_SUBRATE,
    ADVANCE_BLOCK_PHASES,
    MIXER_SUBRATE,
    PASS_END,
    PREPARE_BLOCK,
    DEAL_TRACKS,
    SYNTHESIS_PHASE,
    PROCESS_MIXER,
    MIXER_BLOCK,
    CHECK_SLOT_FLAGS,
    END_PERIOD,
    PRODUCT_PROGRAM_CHANGE,
};

struct StageRecord {
    StageEvent event{};
    // -1 here and in threadIndex means that the event carries no such number; only SYNTHESIS_PHASE
    // passes them.
    std::int8_t phase = -1;
    std::int8_t threadIndex = -1;
    bool onAudioThread = false;
    std::uint32_t block = 0;
    std::thread::id thread;
    std::uint8_t midiData1 = 0;
    // 16 bytes is the Linux limit for a thread name, terminator included.
    char threadName[16] = {};
};

class RecordingStages : public SoundingTrackStage, public VoiceModelStage, public MixerStage, public ProductBlockHooks {
public:
    // The vector gets its full size here and never grows, so references returned by At stay valid
    // for the recorder's lifetime.
    explicit RecordingStages(std::size_t capacity = 1 << 16) : mRecords(capacity) {}

    EngineStages GetStages() { return EngineStages{this, this, this, this}; }

    void Record(StageEvent event, int phase = -1, int threadIndex = -1, std::uint8_t data1 = 0)
    {
        // Each caller gets an index of its own, so threads recording at the same time write to
        // different slots without a lock. The order of these increments is the order of the log.
        const std::size_t index = mCount.fetch_add(1, std::memory_order_acq_rel);
        // A full log drops the event, but the counter has still moved on. With a capacity of 4, a
        // fifth call leaves mCount at 5 while GetCount reports 4.
        if (index >= mRecords.size())
            return;
        StageRecord& record = mRecords[index];
        record.event = event;
        record.phase = static_cast<std::int8_t>(phase);
        record.threadIndex = static_cast<std::int8_t>(threadIndex);
        // Without an installed context the record says block 0 and not on an audio thread.
        Context* context = Context::sContext;
        record.onAudioThread = context && context->IsOnAudioThread();
        record.block = context ? context->GetBlockCount() : 0;
        record.thread = std::this_thread::get_id();
        record.midiData1 = data1;
        if (mCaptureThreadNames)
            pthread_getname_np(pthread_self(), record.threadName, sizeof(record.threadName));
    }

    // Also records each caller's thread name (makes a system call).
    void SetCaptureThreadNames(bool capture) { mCaptureThreadNames = capture; }

    // The count rises before the slot is filled, so read the records once the recording calls have
    // returned.
    std::size_t GetCount() const { return std::min(mCount.load(std::memory_order_acquire), mRecords.size()); }
    const StageRecord& At(std::size_t index) const { return mRecords[index]; }
    // Resets the counter alone; old records stay in place until new events overwrite them.
    void Clear() { mCount.store(0, std::memory_order_release); }

    void ProcessPreSubRate() override { Record(StageEvent::PRE_SUBRATE); }
    void ProcessPatchesBeforeEvents() override { Record(StageEvent::PATCHES_BEFORE_EVENTS); }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        Record(StageEvent::MIDI, -1, -1, message.GetData1());
    }
    void ProcessSubRate() override { Record(StageEvent::SUBRATE); }
    void ProcessPatchesAfterSubRate() override { Record(StageEvent::PATCHES_AFTER_SUBRATE); }
    void DealTracks() override { Record(StageEvent::DEAL_TRACKS); }
    void ProcessSynthesisPhase(int phase, int threadIndex) override
    {
        Record(StageEvent::SYNTHESIS_PHASE, phase, threadIndex);
    }
    void ProcessMixer() override { Record(StageEvent::PROCESS_MIXER); }
    void CheckSlotFlags() override { Record(StageEvent::CHECK_SLOT_FLAGS); }

    void AdvanceBlockPhases() override { Record(StageEvent::ADVANCE_BLOCK_PHASES); }

    void ProcessMixerSubRate() override { Record(StageEvent::MIXER_SUBRATE); }
    void PrepareBlock(const float*, float* output) override
    {
        // Kept for ProcessBlock, so the buffer has to stay valid until that call.
        mOutput = output;
        Record(StageEvent::PREPARE_BLOCK);
    }
    void ProcessBlock() override
    {
        // Does not write when there is no output buffer; otherwise the buffer must have room for
        // 128 floats. The event is logged either way.
        if (mOutput)
            for (int i = 0; i < 128; ++i)
                mOutput[i] = mOutputValue;
        Record(StageEvent::MIXER_BLOCK);
    }
    void EndPeriod() override { Record(StageEvent::END_PERIOD); }

    void OnEnginePassEnd() override { Record(StageEvent::PASS_END); }
    void HandleProgramChange(const MidiMessageContext&, const MidiMessage& message) override
    {
        Record(StageEvent::PRODUCT_PROGRAM_CHANGE, -1, -1, message.GetData1());
    }

    // The value the mixer stage writes into every output sample.
    float mOutputValue = 0.25f;

private:
    std::vector<StageRecord> mRecords;
    std::atomic<std::size_t> mCount{0};
    float* mOutput = nullptr;
    bool mCaptureThreadNames = false;
};

} // namespace Quorvane::Testing
