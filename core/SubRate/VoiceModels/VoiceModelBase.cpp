/*
 * Keeps a voice model's fixed identity and steps its block phase, a counter that wraps at the
 * block divider.
 */
#include "SubRate/VoiceModels/VoiceModelBase.h"

#include "System/MakerUuid.h"

namespace Quorvane {

namespace {

constexpr std::uint32_t kVoiceModelKind = 7;

} // namespace

VoiceModelBase::VoiceModelBase(int blockDivider, int typeNumber)
    : mBlockDivider(blockDivider)
    , mTypeUuid(MakeTypeUuid(typeNumber))
{
}

VoiceModelBase::~VoiceModelBase() = default;

void VoiceModelBase::AdvanceBlockPhase()
{
    const int phase = mBlockPhase.load(std::memory_order_relaxed);
    // Divider 3 gives 0, 1, 2, 0; divider 0 compares with -1, so the phase stays 0.
    mBlockPhase.store(phase < mBlockDivider - 1 ? phase + 1 : 0, std::memory_order_relaxed);
}

Uuid VoiceModelBase::MakeTypeUuid(int typeNumber)
{
    return Uuid(MakeMakerUuid(kVoiceModelKind, static_cast<std::uint32_t>(typeNumber)));
}

} // namespace Quorvane
