#include "Engine/EngineBlockSchedule.h"

#include <cstring>

#include "Engine/Context/Context.h"
#include "Engine/Context/CpuInfo.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiSyncManager.h"

namespace Quorvane {

EngineBlockSchedule::EngineBlockSchedule(Context& context)
    : mContext(context)
    , mThreads(context, *this)
{
}

EngineBlockSchedule::~EngineBlockSchedule()
{
    StopAudioLoop();
}

void EngineBlockSchedule::SetStages(const EngineStages& stages)
{
    std::lock_guard<std::mutex> lock(mStagesMutex);
    SubrateTransactionFifo& fifo = mContext.GetSubrateTransactionFifo();
    // Runs between two periods while the loop runs, at once otherwise.
    fifo.ExecuteAndWait([this, &stages] { mStages = stages; });
    // The period whose pass took the change still runs with the stages it
    // took at its start: once the next pass runs, that period has ended and
    // the old stages are no longer called, so the caller may destroy them.
    fifo.ExecuteAndWait([] {});
}

EngineStages EngineBlockSchedule::GetStages() const
{
    std::lock_guard<std::mutex> lock(mStagesMutex);
    return mStages;
}

bool EngineBlockSchedule::StartAudioLoop(const AudioThreadManager::Options& options)
{
    if (!mThreads.Start(options))
        return false;
    mContext.GetSubrateTransactionFifo().SetBypassed(false);
    return true;
}

void EngineBlockSchedule::StopAudioLoop()
{
    mContext.GetSubrateTransactionFifo().SetBypassed(true);
    mThreads.Stop();
}

void EngineBlockSchedule::ProcessPeriod(const float* input, float* output)
{
    const std::uint64_t start = CpuInfo::ReadCycleCounter();
    mContext.GetAudioThreadRegistry().RecordBlockRunner();
    mCurrentBlock = mContext.GetBlockCount();
    mPeriodStages = mStages;
    const EngineStages& stages = mPeriodStages;

    // Sleeping workers wake while the sub-rate pass runs.
    mThreads.PrepareBlock();
    RunSubratePass(stages);

    std::memset(output, 0, sizeof(float) * AudioBlock::kSamples);
    if (stages.mixer)
        stages.mixer->PrepareBlock(input ? input : mSilence, output);
    mVoiceOutputBuses.ClearWrittenFlags();
    if (stages.soundingTracks)
        stages.soundingTracks->DealTracks();

    mThreads.RunBlock();

    if (stages.soundingTracks)
        stages.soundingTracks->CheckSlotFlags();
    if (stages.mixer)
        stages.mixer->EndPeriod();
    mContext.GetSubrateBlockCount().Advance();
    mCpuUsage.RecordPeriod(CpuInfo::ReadCycleCounter() - start);
}

void EngineBlockSchedule::RunSubratePass(const EngineStages& stages)
{
    mSuspended.store(false, std::memory_order_release);
    SoundingTrackStage* const tracks = stages.soundingTracks;

    if (tracks)
        tracks->ProcessPreSubRate();

    if (mMidiSync) {
        mMidiSync->AdvanceBlock();
        for (int slot = 0; slot < SoundingSlotClocks::kSlotCount; ++slot) {
            const MidiSyncManager::SlotClock clock = mMidiSync->GetSlotClock(slot);
            mSlotClocks.Set(slot, clock.position, clock.advance);
        }
    }

    if (mVoicePool)
        mVoicePool->ProcessBlock();

    if (tracks)
        tracks->ProcessPatchesBeforeEvents();

    // First event stage: queued MIDI input.
    // A program change from the external ports goes on to the product once
    // the tracks have had it.
    ProductBlockHooks* const product = stages.product;
    mMidiInput.Drain([tracks, product](const MidiMessageContext& context, const MidiMessage& message) {
        if (tracks)
            tracks->HandleMidiMessage(context, message);
        if (product && context.kind == kMidiSourceExternal && message.GetCommand() == MidiMessage::kProgramChange)
            product->HandleProgramChange(context, message);
    });

    if (tracks)
        tracks->ProcessSubRate();

    // Second event stage: the control side's transactions.
    mContext.GetSubrateTransactionFifo().RunQueuedTransactions();

    if (tracks)
        tracks->ProcessPatchesAfterSubRate();

    // Housekeeping.
    if (stages.voiceModels)
        stages.voiceModels->AdvanceBlockPhases();
    if (stages.mixer)
        stages.mixer->ProcessMixerSubRate();
    if (stages.product)
        stages.product->OnEnginePassEnd();
}

void EngineBlockSchedule::RunSynthesisPhase(int phase, int list)
{
    if (SoundingTrackStage* tracks = mPeriodStages.soundingTracks)
        tracks->ProcessSynthesisPhase(phase, list);
}

void EngineBlockSchedule::RunMixer()
{
    if (SoundingTrackStage* tracks = mPeriodStages.soundingTracks)
        tracks->ProcessMixer();
    if (MixerStage* mixer = mPeriodStages.mixer)
        mixer->ProcessBlock();
}

} // namespace Quorvane
