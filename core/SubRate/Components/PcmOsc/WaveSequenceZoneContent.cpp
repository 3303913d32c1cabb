#include "SubRate/Components/PcmOsc/WaveSequenceZoneContent.h"

#include <atomic>

namespace Quorvane {

namespace {

// Installed once at start-up, read whenever a wave-sequence zone is made.
std::atomic<WaveSequenceZoneContent::Maker> sMaker{nullptr};

} // namespace

void WaveSequenceZoneContent::SetMaker(Maker maker)
{
    sMaker.store(maker, std::memory_order_release);
}

WaveSequenceZoneContent::Maker WaveSequenceZoneContent::GetMaker()
{
    return sMaker.load(std::memory_order_acquire);
}

} // namespace Quorvane
