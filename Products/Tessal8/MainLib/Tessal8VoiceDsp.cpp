/*
 * Renders one voice vector's block: oscillator, filter, amplifier, then the mix into the voice
 * output buses. PrepareBlock first turns the audio-rate block's targets into per-frame steps or
 * ends old ones, and FinishBlock reports the peak and clears the start mask, so both must enclose
 * each rendering. ProcessBlocks splits a list into runs: a run of one goes through ProcessBlock, a
 * longer one through RenderRun, which filters several vectors in one call. Gains, steps and filter
 * state persist between blocks, and lanes whose filter state could not be copied wait in
 * mPendingFilterLanes.
 */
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

// The bits are reinterpreted, not converted to a number, so a word of all ones remains a full lane
// mask.
Float4 LoadMask(const std::uint32_t* words) { return Int4::Load(words).AsFloat4(); }

// The vector must already hold a DSP: the pointer is dereferenced without a check, while a null
// audio-rate block is handled by the callers.
Tessal8VoiceDsp& DspOf(const SoundingVoiceVector& vector)
{
    return *static_cast<Tessal8VoiceDsp*>(vector.GetDspHolder().dsp);
}

// Value and increment move together; a lane that kept its old increment would drift away from the
// gain it has just taken over.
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

// Brings the lanes in `mask` to the filter values of the block. Sync returns true when it has
// changed the filter; otherwise the existing one starts just these lanes. Without a filter there
// is nothing more to do.
void Tessal8VoiceDsp::StartFilterLanes(const Tessal8VoiceAudioRateParams& block, Float4 mask)
{
    // A changed filter has started every lane itself.
    if (!mFilter.Sync(block.filter) && mFilter.GetDsp() != nullptr) {
        FilterDspBase& filter = *mFilter.GetDsp();
        filter.StartLanes(*block.filter.GetBlock(), mask);
        // A started lane has no earlier ramp left to clear, so it leaves the hold mask; the other
        // lanes keep their bits.
        filter.SetRampHoldLanes(AndNot(mask, filter.GetRampHoldLanes()));
    }
}

// Starts lanes from the current block without waiting for the next rendering. Without a block only
// the base's part happens.
void Tessal8VoiceDsp::StartLanes(SoundingVoiceVector& vector, std::uint32_t laneMask)
{
    VoiceDspBase::StartLanes(vector, laneMask);
    const Tessal8VoiceAudioRateParams* block = BlockOf(vector);
    if (block == nullptr)
        return;
    const Float4 mask = LaneMaskFromBits(laneMask);
    mOscillator.StartLanes(block->oscillator, mask);
    StartFilterLanes(*block, mask);
    // These lanes have just started from the block, so a start still pending from an earlier lane
    // copy would only repeat it.
    mPendingFilterLanes &= ~laneMask;
    mAmp.StartLanes(mask, block->amp);
    mPan.StartLanes(mask, block->pan);
}

// Takes over a lane's running state, so the voice continues in its new place instead of starting
// again.
void Tessal8VoiceDsp::CopyLane(int destinationLane, int sourceLane, const VoiceDspBase& base)
{
    const auto& source = static_cast<const Tessal8VoiceDsp&>(base);
    mOscillator.CopyLane(destinationLane, sourceLane, source.mOscillator);
    FilterDspBase* filter = mFilter.GetDsp();
    const FilterDspBase* from = source.mFilter.GetDsp();
    const std::uint32_t lane = 1u << (destinationLane & 3);
    // Filter state can be copied only between filters of the same type. Otherwise the destination
    // lane is noted, lane 2 as bit value 4, and PrepareBlock starts it from this vector's block.
    // Two vectors without a filter also end up in the second branch; the later start then does no
    // more than the Sync.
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

// Derives the steps from where each gain stands now to its new target, so a ramp that was cut
// short continues without a jump.
void Tessal8VoiceDsp::ComputeRamps(const Tessal8VoiceAudioRateParams& block)
{
    const Float4 fraction(kRampFraction);
    mOscillator.ComputeIncrementRamp(block.oscillator);

    const VoiceAmpAudioRateParams& amp = block.amp;
    // A lane in the zero mask heads for 0, whatever its levelTarget says.
    const Float4 level = AndNot(LoadMask(amp.zeroMask), Float4::Load(amp.levelTarget));
    mAmp.stepA = ComputeRampIncrement(mAmp.gainA, level, fraction);
    const Float4 second = Float4::Load(amp.secondGainTarget);
    mAmp.stepB = ComputeRampIncrement(mAmp.gainB, second, fraction);
    const Float4 snap = LoadMask(amp.secondGainSnapMask);
    // Snapped lanes jump instead of gliding: with gainB 0.2 and a target of 0.8, gainB becomes 0.8
    // at once. Their step was computed from the old 0.2 and must be cleared too, or the gain would
    // run past the target.
    mAmp.gainB = Select(snap, second, mAmp.gainB);
    mAmp.stepB = AndNot(snap, mAmp.stepB);

    Float4 targets[4];
    PanOutputDspState::LoadTargets(block.pan, targets);
    for (int i = 0; i < 4; ++i)
        mPan.step[i] = ComputeRampIncrement(mPan.gain[i], targets[i], fraction);

    mFilter.Sync(block.filter);
    // The lanes ComputeRamps returns are kept in the filter as its hold mask, which ClearHeldRamps
    // reads in a later block.
    if (FilterDspBase* filter = mFilter.GetDsp())
        filter->SetRampHoldLanes(filter->ComputeRamps(*block.filter.GetBlock(), kRampFraction));
}

// Ends the ramps once their block is over and no new targets have come. With steps of 0 the
// amplifier and pan gains stay where the ramp left them.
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

// Runs in the blocks after StopRamps, for as long as the stamp stays the same. The filter clears
// only when an active lane is held, and the whole hold mask is then emptied, so this happens once.
// A lane copied in meanwhile can bring a level step with it, which is removed where
// levelChangeMask is set.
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

// Leaves the samples where the next stage expects them. `frames` interleaves the channels: frame f
// has left at 2f and right at 2f + 1. Stereo renders straight into it; mono renders into signal[0]
// and is spread into `frames`, with a silent right channel, only when a filter will read it.
template <bool Stereo>
FilterDspBase* Tessal8VoiceDsp::RenderSource(const BlockPass& pass, RenderBuffers& buffers)
{
    if constexpr (Stereo) {
        mOscillator.RenderStereo(pass.block->oscillator, buffers.frames, pass.active);
    } else {
        mOscillator.RenderMono(pass.block->oscillator, buffers.signal[0], pass.active);
    }
    mFilter.Sync(pass.block->filter);
    FilterDspBase* filter = mFilter.GetDsp();
    if constexpr (!Stereo) {
        if (filter != nullptr) {
            for (int f = 0; f < kFrames; ++f) {
                buffers.frames[2 * f] = buffers.signal[0][f];
                buffers.frames[2 * f + 1] = Float4(0.0f);
            }
        }
    }
    return filter;
}

FilterDspBase* Tessal8VoiceDsp::RenderSource(const BlockPass& pass, RenderBuffers& buffers)
{
    return pass.stereo ? RenderSource<true>(pass, buffers) : RenderSource<false>(pass, buffers);
}

// Stereo always takes its samples from `frames`. Mono does so only after a filter; without one
// `frames` was never filled and the samples are still in signal[0]. The amplifier runs even when
// there is no bus to mix into, so the peak is still measured.
template <bool Stereo>
Float4 Tessal8VoiceDsp::RenderOutput(const BlockPass& pass, RenderBuffers& buffers, bool filtered)
{
    if constexpr (Stereo) {
        for (int f = 0; f < kFrames; ++f) {
            buffers.signal[0][f] = buffers.frames[2 * f];
            buffers.signal[1][f] = buffers.frames[2 * f + 1];
        }
        const Float4 peak = VoiceAmp::ProcessStereo(mAmp, buffers.signal[0], buffers.signal[1]);
        if (pass.buses != nullptr)
            PanOutput::MixStereo(*pass.buses, pass.block->pan.outputBus, pass.outputGroup, buffers.signal[0],
                                 buffers.signal[1], mPan, pass.active);
        return peak;
    } else {
        if (filtered) {
            for (int f = 0; f < kFrames; ++f)
                buffers.signal[0][f] = buffers.frames[2 * f];
        }
        const Float4 peak = VoiceAmp::ProcessMono(mAmp, buffers.signal[0]);
        if (pass.buses != nullptr)
            PanOutput::MixMono(*pass.buses, pass.block->pan.outputBus, pass.outputGroup, buffers.signal[0], mPan,
                               pass.active);
        return peak;
    }
}

Float4 Tessal8VoiceDsp::RenderOutput(const BlockPass& pass, RenderBuffers& buffers, bool filtered)
{
    return pass.stereo ? RenderOutput<true>(pass, buffers, filtered) : RenderOutput<false>(pass, buffers, filtered);
}

// Gets the DSP state ready for one block and fills `pass`. False means the vector has no
// audio-rate block; `pass` is then unset and the vector must be neither rendered nor finished.
bool Tessal8VoiceDsp::PrepareBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target, BlockPass& pass)
{
    Tessal8VoiceAudioRateParams* block = static_cast<Tessal8VoiceAudioRateParams*>(vector.GetAudioRateBlock());
    if (block == nullptr)
        return false;
    // Moved-in lanes the filter could not take over start from this
    // vector's filter block before anything reads them.
    if (mPendingFilterLanes != 0) {
        StartFilterLanes(*block, LaneMaskFromBits(mPendingFilterLanes));
        mPendingFilterLanes = 0;
    }

    const std::uint32_t activeBits = vector.GetActiveMask();
    const Float4 active = LaneMaskFromBits(activeBits);
    SoundingVoiceVector::DspHolder& holder = vector.GetDspHolder();
    // A new stamp means new targets from the sub-rate side. With a last seen stamp of 6, blocks
    // stamped 7, 7, 7 compute the ramps, stop them, and then only clear what is still held; the
    // next new stamp begins the cycle again.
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

    // Comes after the ramps so that a restarting lane's oscillator and filter begin from the
    // block's values instead of gliding from the previous step. Amplifier and pan are left alone
    // here.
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
    pass.block = block;
    pass.active = active;
    pass.buses = mixes ? target.buses : nullptr;
    pass.outputGroup = thread;
    // One active stereo lane makes the whole vector render in stereo. A stereo flag on an inactive
    // lane does not count: stereo lanes 0100 with active lanes 0011 stay mono.
    pass.stereo = (block->GetStereoLanes() & activeBits) != 0;
    return true;
}

void Tessal8VoiceDsp::FinishBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target, const BlockPass& pass,
                                  Float4 peak)
{
    alignas(16) float peaks[SoundingVoiceVector::kLaneCount];
    peak.Store(peaks);
    vector.RecordBlockPeak(peaks, target.block);
    // Clearing the mask for all four lanes keeps a restart to a single block; a word left set
    // would restart its lane again in the next one.
    for (std::uint32_t& word : pass.block->startMask)
        word = 0;
}

void Tessal8VoiceDsp::ProcessBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target)
{
    BlockPass pass;
    if (!PrepareBlock(vector, target, pass))
        return;
    RenderBuffers buffers;
    FilterDspBase* filter = RenderSource(pass, buffers);
    if (filter != nullptr)
        filter->ProcessBlock(*pass.block->filter.GetBlock(), buffers.frames, pass.stereo, pass.active);
    FinishBlock(vector, target, pass, RenderOutput(pass, buffers, filter != nullptr));
}

// `count` must not exceed kRunVectors, the size of the local arrays. Vectors without a block are
// dropped and the rest closed up: if the second of three has none, the third uses index 1.
void Tessal8VoiceDsp::RenderRun(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target)
{
    SoundingVoiceVector* rendered[kRunVectors];
    Tessal8VoiceDsp* dsps[kRunVectors];
    BlockPass passes[kRunVectors];
    RenderBuffers buffers[kRunVectors];
    FilterDspBase* filters[kRunVectors];
    // Every vector's state is its own, so preparing and rendering the
    // oscillators of all of them before the first one's output changes
    // nothing; only the mixes into the bus keep the vectors' order.
    int rendering = 0;
    for (int i = 0; i < count; ++i) {
        Tessal8VoiceDsp& dsp = DspOf(*vectors[i]);
        if (!dsp.PrepareBlock(*vectors[i], target, passes[rendering]))
            continue;
        rendered[rendering] = vectors[i];
        dsps[rendering] = &dsp;
        filters[rendering] = dsp.RenderSource(passes[rendering], buffers[rendering]);
        ++rendering;
    }
    // The filters, those of one layout and type in one call.
    bool filtered[kRunVectors] = {};
    // Each group begins with the first filter not yet processed and collects the later ones that
    // match it. With mono types A, B, A, the first call takes vectors 0 and 2 and the second takes
    // vector 1; `filtered` keeps vector 2 from being processed twice.
    for (int i = 0; i < rendering; ++i) {
        if (filters[i] == nullptr || filtered[i])
            continue;
        FilterDspPass group[kRunVectors];
        int members = 0;
        for (int j = i; j < rendering; ++j) {
            if (filters[j] != nullptr && !filtered[j] && passes[j].stereo == passes[i].stereo &&
                dsps[j]->mFilter.GetType() == dsps[i]->mFilter.GetType()) {
                group[members++] = FilterDspPass{filters[j], passes[j].block->filter.GetBlock(), buffers[j].frames,
                                                 passes[j].active};
                filtered[j] = true;
            }
        }
        filters[i]->ProcessBlocks(group, members, passes[i].stereo);
    }
    // Finishing waits until here because the filters and the output still read each vector's
    // block.
    for (int i = 0; i < rendering; ++i) {
        const Float4 peak = dsps[i]->RenderOutput(passes[i], buffers[i], filters[i] != nullptr);
        FinishBlock(*rendered[i], target, passes[i], peak);
    }
}

// The width is 1 without a filter and at most kRunVectors. It reflects the filter of the last
// Sync, which PrepareBlock may still change; RenderRun therefore compares the types again before
// grouping.
int Tessal8VoiceDsp::GetRunWidth() const
{
    const FilterDspBase* filter = mFilter.GetDsp();
    const int width = filter != nullptr ? filter->GetRunWidth() : 1;
    return width < kRunVectors ? width : kRunVectors;
}

// Renders the vectors in list order. Run widths of 2, 2, 1, 2 give one run of two and then two
// single vectors, since a vector of width 1 neither joins a run nor starts a longer one. An empty
// list does nothing.
void Tessal8VoiceDsp::ProcessBlocks(SoundingVoiceVector* const* vectors, int count, const VoiceRenderTarget& target)
{
    int start = 0;
    while (start < count) {
        // Only vectors whose filters gain from it render together: for the
        // others the buffers of several vectors would only crowd the cache.
        // A run also ends before a DSP it holds already: one vector twice
        // renders its blocks one after the other.
        const int width = DspOf(*vectors[start]).GetRunWidth();
        // Starting at 1 guarantees that the outer loop advances.
        int length = 1;
        while (length < width && start + length < count) {
            const Tessal8VoiceDsp& next = DspOf(*vectors[start + length]);
            bool repeated = false;
            for (int i = start; i < start + length; ++i)
                repeated = repeated || &DspOf(*vectors[i]) == &next;
            if (repeated || next.GetRunWidth() == 1)
                break;
            ++length;
        }
        if (length == 1)
            DspOf(*vectors[start]).ProcessBlock(*vectors[start], target);
        else
            RenderRun(vectors + start, length, target);
        start += length;
    }
}

} // namespace Quorvane
