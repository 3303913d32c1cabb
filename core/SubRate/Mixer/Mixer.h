#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "Engine/Context/SlotAllocator.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfoRamps.h"
#include "SubRate/Mixer/AudioInput.h"
#include "SubRate/Mixer/AudioInputSourceDescriptor.h"
#include "SubRate/Mixer/AudioOutput.h"
#include "SubRate/Mixer/MixerChannelBlock.h"
#include "SubRate/Mixer/MixerChannelChain.h"
#include "SubRate/Mixer/MixerSignalPorts.h"
#include "SubRate/Mixer/PerformanceMixerRecord.h"

namespace Quorvane {

class BusBufferSet;
class MainOutputBase;
class Context;
class EffectSlotManager;

// The engine's mixer, an engine-context component: its audio inputs and
// outputs, the eight mixer channel slots that sounding tracks take, the
// channel lists of the two performance slots, the mixer's audio-side
// records and the "Audio Input Source" descriptor.
//
// Buses. The mixer has one output, "Main" (shown as "Main Out", also found
// under the aliases "MASTER" and the empty text), and no inputs; the lists
// hold at most two buses each.
//
// Channel slots. AllocateChannel takes the lowest free slot, resets its
// block to the neutral content (a channel that sends nowhere, with an empty
// chain, the EQ off and unity gain) and starts its audio side; FreeChannel
// stops it and switches its chain and sends off. The callers (the
// sounding-track code) keep the reservation and pending-release counts and
// serialise their calls; both calls change what the "Mixer" thread reads,
// so they run in the sub-rate pass (or a sub-rate transaction) while the
// mixer is not running, and, like every slot allocator change, under
// FixedCostMutex: a caller on the sub-rate side holds it already (it only
// tries it, as the effect slots' users do), so the allocator's own take of
// the recursive mutex never waits there.
//
// Chains. A performance slot's chain lists the channels the mixer runs for
// it, in order, linked through the channel blocks; rewritten (cleared and
// appended to) only in the sub-rate pass or a sub-rate transaction.
//
// Ports. Built with its context, the mixer is the context's
// MixerSignalPorts (what the signal selectors list) until it goes.
//
// Threads: the bus lists and the descriptor are built before other threads
// read them; the records are written by the sub-rate pass and read by the
// "Mixer" thread in the same period. The mixer takes no lock of its own.
class Mixer : public MixerSignalPorts {
public:
    static constexpr int kChannelCount = 8;
    static constexpr int kPerformanceSlotCount = 2;
    static constexpr int kMaxInputs = 2;
    static constexpr int kMaxOutputs = 2;
    static constexpr int kNoChannel = -1;
    using ChannelAllocator = SlotAllocator<kChannelCount, kNoChannel>;

    // Up to N owned buses in order.
    template <class Bus, int N>
    class AudioBusList {
    public:
        static constexpr int kCapacity = N;

        // False (and the bus dropped) when the list is full.
        bool Append(std::unique_ptr<Bus> bus)
        {
            if (bus == nullptr || GetCount() >= N)
                return false;
            mBuses.push_back(std::move(bus));
            return true;
        }
        int GetCount() const { return static_cast<int>(mBuses.size()); }
        // Null outside the list.
        const Bus* Get(int index) const
        {
            return index >= 0 && index < GetCount() ? mBuses[static_cast<std::size_t>(index)].get() : nullptr;
        }
        Bus* Get(int index)
        {
            return index >= 0 && index < GetCount() ? mBuses[static_cast<std::size_t>(index)].get() : nullptr;
        }

    private:
        std::vector<std::unique_ptr<Bus>> mBuses;
    };

    // With a context, installs itself as its ports (before any selector
    // counts them) and removes itself again when destroyed.
    Mixer(BusBufferSet& buffers, EffectSlotManager& slots, Context* context = nullptr);
    ~Mixer() override;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The context's mixer, added (after the buffer set and the effect slots,
    // installed first when missing) when it has none yet.
    static Mixer& Install(Context& context);
    static Mixer* Find(const Context& context);

    // ----- Buses. -----

    // The instrument adds no bus after construction (a test sets up a mixer
    // with inputs by appending them before BuildAudioInputSourceDescriptor).
    AudioBusList<AudioInput, kMaxInputs>& GetInputs() { return mInputs; }
    const AudioBusList<AudioInput, kMaxInputs>& GetInputs() const { return mInputs; }
    AudioBusList<AudioOutput, kMaxOutputs>& GetOutputs() { return mOutputs; }
    const AudioBusList<AudioOutput, kMaxOutputs>& GetOutputs() const { return mOutputs; }

    // Engine start, once: builds "Audio Input Source" from the inputs,
    // replacing a descriptor built before.
    void BuildAudioInputSourceDescriptor();
    // Null before engine start.
    const AudioInputSourceDescriptor* GetAudioInputSourceDescriptor() const { return mInputSourceDescriptor.get(); }

    // ----- Channel slots and chains. -----

    // Slot 0 .. 7, or kNoChannel when all are taken.
    int AllocateChannel();
    // Ignores slots that do not exist or are not allocated.
    void FreeChannel(int slot);
    ChannelAllocator& GetChannelAllocator() { return mChannels; }
    const ChannelAllocator& GetChannelAllocator() const { return mChannels; }

    // Performance slot 0 or 1 (others are ignored).
    void ClearChannelChain(int performanceSlot);
    // Ignores a performance slot or channel slot that does not exist.
    void AppendChannelToChain(int performanceSlot, int slot);
    const MixerChannelChain& GetChannelChain(int performanceSlot) const
    {
        return mChains[static_cast<std::size_t>(performanceSlot)];
    }

    // ----- Audio-side records. -----

    // Slot 0 .. 7 (unchecked).
    MixerChannelBlock& GetChannelRecord(int slot) { return mChannelBlocks[static_cast<std::size_t>(slot)]; }
    const MixerChannelBlock& GetChannelRecord(int slot) const
    {
        return mChannelBlocks[static_cast<std::size_t>(slot)];
    }
    // Performance slot 0 or 1 (unchecked).
    PerformanceMixerRecord& GetPerformanceRecord(int performanceSlot)
    {
        return mPerformanceRecords[static_cast<std::size_t>(performanceSlot)];
    }
    // The common effect LFO ramps of both performance slots, run by the
    // performance slots' audio and read by the effects.
    CommonFxLfoRampSet& GetCommonFxLfoRamps() { return mCommonFxLfoRamps; }
    const CommonFxLfoRampSet& GetCommonFxLfoRamps() const { return mCommonFxLfoRamps; }

    BusBufferSet& GetBuffers() { return mBuffers; }
    EffectSlotManager& GetEffectSlots() { return mSlots; }

    // ----- The main output: the last gain stage of the mixer's block. -----

    // Set between two blocks (the main output does it through the sub-rate
    // transaction fifo); null: none.
    void SetMainOutput(MainOutputBase* output) { mMainOutput.store(output, std::memory_order_release); }
    MainOutputBase* GetMainOutput() const { return mMainOutput.load(std::memory_order_acquire); }

    // ----- MixerSignalPorts. -----
    int GetNumAudioOutputs() const override { return mOutputs.GetCount(); }
    std::string GetAudioOutputName(int index) const override;
    std::string GetAudioOutputDisplayName(int index) const override;
    bool AudioOutputHasAlias(int index, const std::string& upperCaseName) const override;
    int GetNumAudioInputs() const override { return mInputs.GetCount(); }
    std::string GetAudioInputName(int index) const override;
    std::string GetAudioInputDisplayName(int index) const override;
    bool AudioInputHasAlias(int index, const std::string& upperCaseName) const override;

private:
    Context* const mContext;
    BusBufferSet& mBuffers;
    EffectSlotManager& mSlots;
    AudioBusList<AudioInput, kMaxInputs> mInputs;
    AudioBusList<AudioOutput, kMaxOutputs> mOutputs;
    std::unique_ptr<AudioInputSourceDescriptor> mInputSourceDescriptor;
    ChannelAllocator mChannels;
    std::array<MixerChannelBlock, kChannelCount> mChannelBlocks{};
    std::array<MixerChannelChain, kPerformanceSlotCount> mChains{};
    std::array<PerformanceMixerRecord, kPerformanceSlotCount> mPerformanceRecords{};
    CommonFxLfoRampSet mCommonFxLfoRamps{};
    std::atomic<MainOutputBase*> mMainOutput{nullptr};
};

} // namespace Quorvane
