#include "Products/Tessal8/MainLib/Tessal8VoiceDsp.h"

#include <new>
#include <type_traits>

#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Tessal8/MainLib/Tessal8VoiceAudioRateParams.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/RampRule.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

namespace Quorvane {

static_assert(std::is_trivially_destructible_v<Tessal8VoiceDsp>,
              "the DSP lives in the vector's storage and is never destroyed");

namespace {

const Tessal8VoiceAudioRateParams* BlockOf(const SoundingVoiceVector& vector)
{
    return static_cast<const Tessal8VoiceAudioRateParams*>(vector.GetAudioRateBlock());
}

Float4 LoadMask(const std::uint32_t* words) { return Int4::Load(words).AsFloat4(); }

void CopyRampLane(Float4& value, Float4& increment, int destinationLane, Float4 sourceValue, Float4 sourceIncrement,
                  int sourceLane)
{
    FilterLanes::CopyLane(value, destinationLane, sourceValue, sourceLane);
    FilterLanes::CopyLane(increment, destinationLane, sourceIncrement, sourceLane);
}

} // namespace

Tessal8VoiceDsp* Tessal8VoiceDsp::Create(void* storage)
{
    return ::new (storage) Tessal8VoiceDsp();
}

void Tessal8VoiceDsp::StartFilterLanes(const Tessal8VoiceAudioRateParams& block, Float4 mask)
{
    // A changed filter has started every lane itself.
    if (!mFilter.Sync(block.filter) && mFilter.GetDsp() != nullptr) {
        FilterDspBase& filter = *mFilter.GetDsp();
        filter.StartLanes(*block.filter.GetBlock(), mask);
        filter.SetRampHoldLanes(AndNot(mask, filter.GetRampHoldLanes()));
    }
}

void Tessal8VoiceDsp::StartLanes(SoundingVoiceVector& vector, std::uint32_t laneMask)
{
    VoiceDspBase::StartLanes(vector, laneMask);
    const Tessal8VoiceAudioRateParams* block = BlockOf(vector);
    if (block == nullptr)
        return;
    const Float4 mask = LaneMaskFromBits(laneMask);
    mOscillator.StartLanes(block->oscillator, mask);
    StartFilterLanes(*block, mask);
    mPendingFilterLanes &= ~laneMask;
    mAmp.StartLanes(mask, block->amp);
    mPan.StartLanes(mask, block->pan);
}

void Tessal8VoiceDsp::CopyLane(int destinationLane, int sourceLane, const VoiceDspBase& base)
{
    const auto& source = static_cast<const Tessal8VoiceDsp&>(base);
    mOscillator.CopyLane(destinationLane, sourceLane, source.mOscillator);
    FilterDspBase* filter = mFilter.GetDsp();
    const FilterDspBase* from = source.mFilter.GetDsp();
    const std::uint32_t lane = 1u << (destinationLane & 3);
    if (filter != nullptr && from != nullptr && mFilter.GetType() == source.mFilter.GetType()) {
        filter->CopyLane(destinationLane, sourceLane, *from);
        mPendingFilterLanes &= ~lane;
    } else {
        mPendingFilterLanes |= lane;
    }
    const VoiceAmpDspState& amp = source.mAmp;
    CopyRampLane(mAmp.gainA, mAmp.stepA, destinationLane, amp.gainA, amp.stepA, sourceLane);
    CopyRampLane(mAmp.gainB, mAmp.stepB, destinationLane, amp.gainB, amp.stepB, sourceLane);
    for (int i = 0; i < 4; ++i)
        CopyRampLane(mPan.gain[i], mPan.step[i], destinationLane, source.mPan.gain[i], source.mPan.step[i], sourceLane);
}

void Tessal8VoiceDsp::ComputeRamps(const Tessal8VoiceAudioRateParams& block)
{
    const Float4 fraction(kRampFraction);
    mOscillator.ComputeIncrementRamp(block.oscillator);

    const VoiceAmpAudioRateParams& amp = block.amp;
    const Float4 level = AndNot(LoadMask(amp.zeroMask), Float4::Load(amp.levelTarget));
    mAmp.stepA = ComputeRampIncrement(mAmp.gainA, level, fraction);
    const Float4 second = Float4::Load(amp.secondGainTarget);
    mAmp.stepB = ComputeRampIncrement(mAmp.gainB, second, fraction);
    const Float4 snap = LoadMask(amp.secondGainSnapMask);
    mAmp.gainB = Select(snap, second, mAmp.gainB);
    mAmp.stepB = AndNot(snap, mAmp.stepB);

    Float4 targets[4];
    PanOutputDspState::LoadTargets(block.pan, targets);
    for (int i = 0; i < 4; ++i)
        mPan.step[i] = ComputeRampIncrement(mPan.gain[i], targets[i], fraction);

    mFilter.Sync(block.filter);
    if (FilterDspBase* filter = mFilter.GetDsp())
        filter->SetRampHoldLanes(filter->ComputeRamps(*block.filter.GetBlock(), kRampFraction));
}

void Tessal8VoiceDsp::StopRamps()
{
    mOscillator.ClearIncrementRamp();
    if (FilterDspBase* filter = mFilter.GetDsp())
        filter->Reset();
    mAmp.stepA = Float4(0.0f);
    mAmp.stepB = Float4(0.0f);
    for (Float4& step : mPan.step)
        step = Float4(0.0f);
}

void Tessal8VoiceDsp::ClearHeldRamps(const Tessal8VoiceAudioRateParams& block, Float4 active)
{
    mFilter.Sync(block.filter);
    FilterDspBase* filter = mFilter.GetDsp();
    if (filter != nullptr && LaneMaskBits(And(filter->GetRampHoldLanes(), active)) != 0) {
        filter->ClearLanes(*block.filter.GetBlock());
        filter->SetRampHoldLanes(Float4(0.0f));
    }
    mAmp.stepA = AndNot(LoadMask(block.amp.levelChangeMask), mAmp.stepA);
}

template <bool Stereo>
Float4 Tessal8VoiceDsp::RenderPass(const Tessal8VoiceAudioRateParams& block, Float4 active, VoiceOutputBuses* buses,
                                   int outputGroup)
{
    // Channel c of frame f at frames[2 f + c]: the oscillator's stereo
    // layout and the filter's.
    alignas(16) Float4 frames[2 * kFrames];
    alignas(16) Float4 signal[Stereo ? 2 : 1][kFrames];
    if constexpr (Stereo) {
        mOscillator.RenderStereo(block.oscillator, frames, active);
    } else {
        mOscillator.RenderMono(block.oscillator, signal[0], active);
    }

    mFilter.Sync(block.filter);
    if (FilterDspBase* filter = mFilter.GetDsp()) {
        if constexpr (!Stereo) {
            for (int f = 0; f < kFrames; ++f) {
                frames[2 * f] = signal[0][f];
                frames[2 * f + 1] = Float4(0.0f);
            }
        }
        filter->ProcessBlock(*block.filter.GetBlock(), frames, Stereo, active);
        if constexpr (!Stereo) {
            for (int f = 0; f < kFrames; ++f)
                signal[0][f] = frames[2 * f];
        }
    }
    if constexpr (Stereo) {
        for (int f = 0; f < kFrames; ++f) {
            signal[0][f] = frames[2 * f];
            signal[1][f] = frames[2 * f + 1];
        }
    }

    Float4 peak;
    if constexpr (Stereo) {
        peak = VoiceAmp::ProcessStereo(mAmp, signal[0], signal[1]);
        if (buses != nullptr)
            PanOutput::MixStereo(*buses, block.pan.outputBus, outputGroup, signal[0], signal[1], mPan, active);
    } else {
        peak = VoiceAmp::ProcessMono(mAmp, signal[0]);
        if (buses != nullptr)
            PanOutput::MixMono(*buses, block.pan.outputBus, outputGroup, signal[0], mPan, active);
    }
    return peak;
}

void Tessal8VoiceDsp::ProcessBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target)
{
    Tessal8VoiceAudioRateParams* block = static_cast<Tessal8VoiceAudioRateParams*>(vector.GetAudioRateBlock());
    if (block == nullptr)
        return;
    // Moved-in lanes the filter could not take over start from this
    // vector's filter block before anything reads them.
    if (mPendingFilterLanes != 0) {
        StartFilterLanes(*block, LaneMaskFromBits(mPendingFilterLanes));
        mPendingFilterLanes = 0;
    }

    const std::uint32_t activeBits = vector.GetActiveMask();
    const Float4 active = LaneMaskFromBits(activeBits);
    SoundingVoiceVector::DspHolder& holder = vector.GetDspHolder();
    if (vector.GetStamp() != holder.lastSeenStamp) {
        ComputeRamps(*block);
        holder.lastSeenStamp = vector.GetStamp();
        holder.holdCount = 1;
    } else if (holder.holdCount == 1) {
        holder.holdCount = 0;
        StopRamps();
    } else {
        ClearHeldRamps(*block, active);
    }

    const std::uint32_t restart = block->GetStartLanes() & activeBits;
    if (restart != 0) {
        const Float4 mask = LaneMaskFromBits(restart);
        mOscillator.StartLanes(block->oscillator, mask);
        StartFilterLanes(*block, mask);
    }

    // A bus slot outside the area (a vector the patch has not set up) would
    // be written out of bounds: such a vector renders but mixes nowhere.
    const int thread = target.threadIndex;
    const bool mixes = target.buses != nullptr && thread >= 0 && thread < VoiceOutputBuses::kThreadCount &&
                       block->pan.outputBus < VoiceOutputBuses::kSlotCount;
    VoiceOutputBuses* buses = mixes ? target.buses : nullptr;
    const bool stereo = (block->GetStereoLanes() & activeBits) != 0;
    const Float4 peak = stereo ? RenderPass<true>(*block, active, buses, thread)
                               : RenderPass<false>(*block, active, buses, thread);

    alignas(16) float peaks[SoundingVoiceVector::kLaneCount];
    peak.Store(peaks);
    vector.RecordBlockPeak(peaks, target.block);
    for (std::uint32_t& word : block->startMask)
        word = 0;
}

} // namespace Quorvane
