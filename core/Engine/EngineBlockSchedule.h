#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Engine/AudioBlock.h"
#include "Engine/AudioThreadManager.h"
#include "Engine/EngineStages.h"
#include "Engine/Meters/CpuUsageMeter.h"
#include "Engine/MidiInputQueue.h"
#include "Engine/SoundingSlotClock.h"
#include "Engine/VoiceOutputBuses.h"

namespace Quorvane {

class Context;
class MidiSyncManager;
class VoicePool;

// The engine's audio loop: what happens in every 64-frame period.
//
// The main audio thread (a driver, see EngineDriver) calls ProcessPeriod once
// per period. In order:
//
//  1. Sub-rate pass, on the main audio thread (the workers are woken
//     first where they have cores to wait on, see
//     AudioThreadManager::PrepareBlock), in the sounding-track order:
//     pre-sub-rate latch; MIDI sync (the slot clocks advance); the voice
//     pool's step; the patches' pre-event step; first event stage: the MIDI
//     input queued since the last period (notes reach the tracks' voice
//     allocators, which start voices; a program change from the external
//     ports goes on to the product's stage right after the tracks had it);
//     the performances' sub-rate pass;
//     second event stage: the control side's sub-rate transactions
//     (SubrateTransactionFifo); the patches' post step; housekeeping: the
//     voice models' block phases, the mixer's sub-rate step and, last, the
//     product's pass-end hook.
//  2. Exchange and preparation, on the main audio thread: the output block
//     is cleared and the mixer points its input and output at the period's
//     buffers and exchanges its buses; the voice output buses' written flags
//     are cleared; the sounding tracks are dealt to the per-thread lists.
//  3. The workers (AudioThreadManager): the three "Synthesis" threads run
//     the three synthesis phases, each on its own voice and track lists,
//     with barriers between the phases (a thread that is late has its list
//     taken on by another); then the "Mixer" thread runs the
//     performance slots' mixer pass and the mixer (buses, effects, main
//     output).
//  4. End of the period, on the main audio thread: killed slots are marked
//     finished, the mixer ends its period, the block counter advances by
//     one (the stamp of the next period), and the period's real time is
//     recorded for the CPU meters.
//
// The stages (EngineStages) are taken once at the start of each period, so a
// period runs wholly with one set; SetStages takes effect with the next one.
//
// Nothing in a period allocates, takes a lock or makes a system call, apart
// from the futex wake-ups and sleeps of the worker hand-overs.
class EngineBlockSchedule : private AudioThreadWork {
public:
    explicit EngineBlockSchedule(Context& context);
    ~EngineBlockSchedule() override;
    EngineBlockSchedule(const EngineBlockSchedule&) = delete;
    EngineBlockSchedule& operator=(const EngineBlockSchedule&) = delete;

    // Control side. While the audio loop runs the change is handed over
    // through the sub-rate transaction fifo and applies from the next period;
    // it returns once the old stages are no longer called (the period that
    // took the change has ended).
    void SetStages(const EngineStages& stages);
    EngineStages GetStages() const;

    // Control side, while the loop is stopped (engine start).
    void SetVoicePool(VoicePool* pool) { mVoicePool = pool; }
    void SetMidiSyncManager(MidiSyncManager* sync) { mMidiSync = sync; }

    // Starts the worker threads and ends the fifo's bypass: from now on the
    // caller must run ProcessPeriod regularly, or control threads waiting on
    // the fifo wait. Control side.
    bool StartAudioLoop(const AudioThreadManager::Options& options);
    bool StartAudioLoop() { return StartAudioLoop(AudioThreadManager::Options()); }
    // Bypasses the fifo (queued transactions run on the caller) and ends the
    // worker threads. Call after the last ProcessPeriod has returned.
    void StopAudioLoop();
    bool IsAudioLoopRunning() const { return mThreads.IsRunning(); }

    // Main audio thread: one period. `input` is the period's input block
    // (null: silence); `output` receives the period's output block; both
    // AudioBlock::kSamples interleaved floats.
    void ProcessPeriod(const float* input, float* output);

    Context& GetContext() { return mContext; }

    // Any thread: queues MIDI input for the next sub-rate pass.
    MidiInputQueue& GetMidiInput() { return mMidiInput; }
    AudioThreadManager& GetAudioThreads() { return mThreads; }
    VoiceOutputBuses& GetVoiceOutputBuses() { return mVoiceOutputBuses; }
    const SoundingSlotClocks& GetSlotClocks() const { return mSlotClocks; }
    CpuUsageMeter& GetCpuUsage() { return mCpuUsage; }

    // The period being processed: the block count when it began (main audio
    // thread and workers).
    std::uint32_t GetCurrentBlock() const { return mCurrentBlock; }

    // Set by control-side code that wants the sub-rate side left alone for
    // a moment; every sub-rate pass clears it when it begins. While set (or
    // while `shuttingDown`), IsAvailableForClients is false.
    void SetSuspended() { mSuspended.store(true, std::memory_order_release); }
    bool IsSuspended() const { return mSuspended.load(std::memory_order_acquire); }

private:
    void RunSubratePass(const EngineStages& stages);
    void RunSynthesisPhase(int phase, int list) override;
    void RunMixer() override;

    Context& mContext;
    mutable std::mutex mStagesMutex;  // control side only: guards mStages writes against GetStages
    EngineStages mStages;             // read by the main audio thread at period start
    EngineStages mPeriodStages;       // the current period's copy, read by the workers

    AudioThreadManager mThreads;
    MidiInputQueue mMidiInput;
    VoiceOutputBuses mVoiceOutputBuses;
    SoundingSlotClocks mSlotClocks;
    CpuUsageMeter mCpuUsage;

    VoicePool* mVoicePool = nullptr;
    MidiSyncManager* mMidiSync = nullptr;
    float mSilence[AudioBlock::kSamples] = {};
    std::uint32_t mCurrentBlock = 0;
    std::atomic<bool> mSuspended{false};
};

} // namespace Quorvane
