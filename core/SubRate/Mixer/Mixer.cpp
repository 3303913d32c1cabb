/*
 * Manages the mixer's channel slots, the per-performance lists of channels, and the names under
 * which its buses are found. A channel is allocated, which resets its block and starts its buffer
 * state, then linked into a performance slot's chain, and later stopped and freed. Allocation and
 * chains are separate: AllocateChannel and FreeChannel leave the links in a block alone, and only
 * ClearChannelChain and AppendChannelToChain write them. Both sides share the channel blocks,
 * indexed by slot number.
 */
#include "SubRate/Mixer/Mixer.h"

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"

namespace Quorvane {

namespace {

bool IsPerformanceSlot(int performanceSlot)
{
    return performanceSlot >= 0 && performanceSlot < Mixer::kPerformanceSlotCount;
}

// Guards the unchecked array access in GetChannelRecord; it also ends a chain walk, as a link of
// -1 fails it.
bool IsChannelSlot(int slot)
{
    return slot >= 0 && slot < Mixer::kChannelCount;
}

std::string NameOf(const AudioBus* bus)
{
    return bus != nullptr ? bus->GetName() : std::string();
}

std::string DisplayNameOf(const AudioBus* bus)
{
    return bus != nullptr ? bus->GetDisplayName() : std::string();
}

// The caller must pass the name in upper case; nothing is folded here.
bool HasAlias(const AudioBus* bus, const std::string& upperCaseName)
{
    return bus != nullptr && bus->GetAliases().count(upperCaseName) != 0;
}

// Used on allocation and on release, so a block has no chain or sends left over whichever way it
// is reached.
void SwitchChainAndSendsOff(MixerChannelBlock& block)
{
    block.chain.Clear();
    for (SendBlock& send : block.sends)
        send = SendBlock{};
}

} // namespace

Mixer::Mixer(BusBufferSet& buffers, EffectSlotManager& slots, Context* context)
    : mContext(context), mBuffers(buffers), mSlots(slots)
{
    if (mOutputs.GetCount() < kMaxOutputs) {
        auto main = std::make_unique<AudioOutput>("Main", "Main Out");
        main->AddAlias("Master");
        main->AddAlias("");
        mOutputs.Append(std::move(main));
    }
    if (mContext != nullptr)
        MixerSignalPorts::Install(*mContext, this);
}

Mixer::~Mixer()
{
    // Clears the registration only while it is still this mixer, so a successor's ports stay in
    // place.
    if (mContext != nullptr && MixerSignalPorts::Find(*mContext) == this)
        MixerSignalPorts::Install(*mContext, nullptr);
}

std::string Mixer::GetAudioOutputName(int index) const
{
    return NameOf(mOutputs.Get(index));
}

std::string Mixer::GetAudioOutputDisplayName(int index) const
{
    return DisplayNameOf(mOutputs.Get(index));
}

bool Mixer::AudioOutputHasAlias(int index, const std::string& upperCaseName) const
{
    return HasAlias(mOutputs.Get(index), upperCaseName);
}

std::string Mixer::GetAudioInputName(int index) const
{
    return NameOf(mInputs.Get(index));
}

std::string Mixer::GetAudioInputDisplayName(int index) const
{
    return DisplayNameOf(mInputs.Get(index));
}

bool Mixer::AudioInputHasAlias(int index, const std::string& upperCaseName) const
{
    return HasAlias(mInputs.Get(index), upperCaseName);
}

Mixer& Mixer::Install(Context& context)
{
    if (Mixer* mixer = Find(context))
        return *mixer;
    // The mixer keeps references to both components, so they have to exist before it is built.
    BusBufferSet& buffers = BusBufferSet::Install(context);
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    return context.GetComponents().Emplace<Mixer>(buffers, slots, &context);
}

Mixer* Mixer::Find(const Context& context)
{
    return context.GetComponent<Mixer>();
}

void Mixer::BuildAudioInputSourceDescriptor()
{
    std::vector<const AudioInput*> inputs;
    for (int i = 0; i < mInputs.GetCount(); ++i)
        inputs.push_back(mInputs.Get(i));
    // The old descriptor leaves the descriptor map before the new one takes
    // its id.
    mInputSourceDescriptor.reset();
    mInputSourceDescriptor =
        std::make_unique<AudioInputSourceDescriptor>(AudioInputSourceDescriptor::BuildTexts(inputs));
}

int Mixer::AllocateChannel()
{
    const int slot = mChannels.Allocate();
    if (slot == kNoChannel)
        return kNoChannel;
    // A successful allocation uses up one waiting reservation; when no slot is free the counts
    // stay as they were.
    if (mChannels.GetWaitingCount() > 0)
        mChannels.RemoveWaiting();

    MixerChannelBlock& block = GetChannelRecord(slot);
    // Counts up instead of being reset, so the value changes each time the slot is reused.
    ++block.allocationCount;
    block.lastBlock = false;
    block.eq = ThreeBandEQBlock{};
    SwitchChainAndSendsOff(block);
    block.gain = 1.0f;

    // Start is handed the block, so the neutral content must be complete by now.
    mBuffers.GetChannelState(slot).Start(block);
    return slot;
}

void Mixer::FreeChannel(int slot)
{
    // A second call for the same slot ends here and cannot take another channel's pending release
    // off the count.
    if (!IsChannelSlot(slot) || !mChannels.IsUsed(slot))
        return;
    mBuffers.GetChannelState(slot).Stop();
    SwitchChainAndSendsOff(GetChannelRecord(slot));
    // Comes after the stop and the clean-up, so the slot is not offered again while it still holds
    // the old chain and sends.
    mChannels.Free(slot);
    if (mChannels.GetPendingReleaseCount() > 0)
        mChannels.RemovePendingRelease();
}

void Mixer::ClearChannelChain(int performanceSlot)
{
    if (!IsPerformanceSlot(performanceSlot))
        return;
    MixerChannelChain& chain = mChains[static_cast<std::size_t>(performanceSlot)];
    // At most one visit per channel, so a damaged link cannot loop.
    int slot = chain.head;
    for (int visited = 0; IsChannelSlot(slot) && visited < kChannelCount; ++visited) {
        MixerChannelBlock& block = GetChannelRecord(slot);
        // The link must be read before it is overwritten below, or the walk would end after one
        // channel.
        slot = block.next;
        block.next = -1;
        block.previous = -1;
    }
    chain = MixerChannelChain{};
}

// Appending 2 and then 5 to an empty chain gives head 2, tail 5, 2.next = 5 and 5.previous = 2.
// The slot must not be in a chain already: its links are overwritten, and appending the current
// tail again would link it to itself.
void Mixer::AppendChannelToChain(int performanceSlot, int slot)
{
    if (!IsPerformanceSlot(performanceSlot) || !IsChannelSlot(slot))
        return;
    MixerChannelChain& chain = mChains[static_cast<std::size_t>(performanceSlot)];
    MixerChannelBlock& block = GetChannelRecord(slot);
    block.next = -1;
    block.previous = chain.tail;
    // A negative head marks an empty chain; otherwise the old tail is valid and gets the forward
    // link.
    if (chain.head < 0)
        chain.head = static_cast<std::int16_t>(slot);
    else
        GetChannelRecord(chain.tail).next = static_cast<std::int16_t>(slot);
    chain.tail = static_cast<std::int16_t>(slot);
}

} // namespace Quorvane
