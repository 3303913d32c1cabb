#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelControllerRange.h"

namespace Quorvane {

class PanelBase;

// The pitch wheel's MIDI: pitch bend through the panel's MIDI device, at
// most one message per audio period (by the engine's block counter). A value
// that comes in the period of the last message waits; a newer one replaces
// it; the sender's 2 ms timer sends it once the period has changed. The
// timer touches no object, so it sends from the timer's thread.
//
// The wheel rests at the centre: the last value starts at the centre, so a
// fresh sender at the centre sends nothing.
class PanelMidiPitchBendController : public SharedThreadTimer {
public:
    static constexpr int kCentre = 8192;
    static constexpr int kTimerIntervalMs = 2;
    static constexpr std::uint32_t kFoldDistance = 1u << 30;

    PanelMidiPitchBendController(PanelBase& panel, std::string name);
    ~PanelMidiPitchBendController() override;

    // Position 0 .. 1, 0.5 the centre (the panel's thread).
    void SetPosition(float position);
    void TimerCallback() override;

    // The 14-bit value of a position: 0.5 gives 8192, 1.0 16383.
    static int PositionToValue(float position);

    // The block count read (default: the panel's engine context's).
    void SetBlockCounter(std::function<std::uint32_t()> counter) { mBlockCounter = std::move(counter); }
    std::uint32_t GetLastBlock() const;
    std::uint64_t GetTimerTicks() const { return mTicks.load(std::memory_order_acquire); }
    int GetLastValue() const { return mLastValue; }

    const std::string& GetName() const { return mName; }
    PanelControllerRange& GetRange() { return mRange; }

private:
    void Send(int value);

    PanelBase& mPanel;
    std::string mName;
    PanelControllerRange mRange;
    int mLastValue = kCentre;
    std::function<std::uint32_t()> mBlockCounter;
    mutable std::mutex mMutex;
    bool mSent = false;             // guarded by mMutex
    std::uint32_t mLastBlock = 0;   // guarded by mMutex
    // The value held back, with kPendingBit; 0: none.
    std::atomic<std::int32_t> mPending{0};
    std::atomic<std::uint64_t> mTicks{0};
};

} // namespace Quorvane
