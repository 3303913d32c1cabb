/*
 * Sends pitch bend at no more than one message per audio block. SetPosition sends at once when the
 * block count has moved on since the last message, and otherwise parks the value in mPending for
 * TimerCallback to send in a later block. Both decide under mMutex, which guards the record of the
 * last send, and both deliver after releasing it.
 */
#include "UI/Panel/PanelMidiPitchBendController.h"

#include <cmath>

#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelMidiChannel.h"

namespace Quorvane {

namespace {

// Lies above the 14 value bits, so that a held-back value of 0 differs from no value.
constexpr std::int32_t kPendingBit = 1 << 30;

} // namespace

PanelMidiPitchBendController::PanelMidiPitchBendController(PanelBase& panel, std::string name)
    : mPanel(panel)
    , mName(std::move(name))
{
    Context& context = panel.GetEngineContext();
    mBlockCounter = [&context] { return context.GetBlockCount(); };
}

PanelMidiPitchBendController::~PanelMidiPitchBendController()
{
    // The timer is stopped here because its callback uses members that are gone by the time the
    // base destructor runs.
    Stop(true);
}

int PanelMidiPitchBendController::PositionToValue(float position)
{
    const float x = 2.0f * position;
    if (x < 0.0f)
        return 0;
    if (x > 2.0f)
        return 0x3FFF;
    if (x <= 1.0f)
        return static_cast<int>(std::lround(x * 8192.0f));
    // The upper half spans 8191 steps, not 8192, so that the top is 16383 and fits 14 bits.
    // Position 0.75 gives x = 1.5 and 12287.5, rounded to 12288.
    return static_cast<int>(std::lround(8192.0f + (x - 1.0f) * 8191.0f));
}

std::uint32_t PanelMidiPitchBendController::GetLastBlock() const
{
    std::lock_guard lock(mMutex);
    return mLastBlock;
}

void PanelMidiPitchBendController::SetPosition(float position)
{
    const int value = PositionToValue(position);
    StartIfStopped(kTimerIntervalMs);
    if (value == mLastValue)
        return;
    mLastValue = value;
    bool sendNow = false;
    {
        std::lock_guard lock(mMutex);
        const std::uint32_t block = mBlockCounter();
        // mSent lets the first message out even when the counter happens to equal the initial
        // mLastBlock of 0.
        if (!mSent || block != mLastBlock) {
            mSent = true;
            mLastBlock = block;
            // Drops an older held-back value, which the timer would otherwise send after this
            // newer one.
            mPending.store(0, std::memory_order_release);
            sendNow = true;
        } else {
            mPending.store(kPendingBit | value, std::memory_order_release);
        }
    }
    if (sendNow)
        Send(value);
}

void PanelMidiPitchBendController::TimerCallback()
{
    int value = -1;
    {
        std::lock_guard lock(mMutex);
        const std::uint32_t block = mBlockCounter();
        const std::int32_t pending = mPending.load(std::memory_order_acquire);
        if ((pending & kPendingBit) != 0 && (!mSent || block != mLastBlock)) {
            mSent = true;
            mLastBlock = block;
            mPending.store(0, std::memory_order_release);
            value = pending & 0x3FFF;
        } else if (block - mLastBlock > kFoldDistance) {
            // Keeps the last block near the counter, so that the counter
            // coming round to it again (after 2^32 blocks) is not taken for
            // the same period.
            mLastBlock = block - kFoldDistance;
        }
    }
    if (value >= 0)
        Send(value);
    mTicks.fetch_add(1, std::memory_order_acq_rel);
}

void PanelMidiPitchBendController::Send(int value)
{
    const int channel = GetPanelMidiChannel(mPanel);
    // The low seven bits go first: the centre, 8192, is sent as 0 and 64.
    mPanel.DeliverMessage(MidiMessage(static_cast<std::uint8_t>(MidiMessage::kPitchBend | channel),
                                      static_cast<std::uint8_t>(value & 0x7F),
                                      static_cast<std::uint8_t>((value >> 7) & 0x7F)));
}

} // namespace Quorvane
