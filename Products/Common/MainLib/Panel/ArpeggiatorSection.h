#pragma once

#include <cstdint>
#include <functional>

#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// Tap tempo (switch 33) over the engine's audio block counter, and the
// arpeggiator page's object; bound to the current track's "Arpeggiator".
//
// Tap tempo: the intervals between taps, in audio blocks, are averaged; a
// tap more than 1500 blocks (or more than twice the average) after the last
// starts a new series. Two taps in one audio period, or a counter that went
// back, neither count nor reset. The tempo set is 45000 / average x 100
// (hundredths of a BPM), clipped to the "Tempo" parameter's range.
class ArpeggiatorSection : public PanelSectionBase {
public:
    static constexpr int kTapTempoInput = 33;
    static constexpr int kTapTempoLed = 18;
    static constexpr std::uint32_t kResetBlocks = 1500;
    static constexpr double kBlocksPerMinute = 45000.0;
    static constexpr const char* kTempoLedPath = "|Meters|Tempo LED";

    explicit ArpeggiatorSection(FrontPanel* panel);

    void Refresh() override;
    void AttachInputs() override;
    void SwitchChanged(PanelObjectInput* input, bool pressed) override { HandleArpeggiatorSwitch(input, pressed); }
    virtual void HandleArpeggiatorSwitch(PanelObjectInput* input, bool pressed);
    void TapTempo();

    // The block count read (default: the engine's audio block counter).
    void SetBlockCounter(std::function<std::uint32_t()> counter) { mBlockCounter = std::move(counter); }
    std::uint32_t GetLastTap() const { return mLastTap; }
    int GetIntervalCount() const { return mIntervalCount; }
    float GetAverageInterval() const { return mAverage; }
    bool HasTapped() const { return mTapped; }

protected:
    FrontPanel& mFrontPanel;

private:
    void ResetTaps();
    std::uint32_t ReadBlockCounter() const;

    bool mTapped = false;
    std::uint32_t mLastTap = 0;
    int mIntervalCount = 0;
    float mAverage = 0.0f;
    std::function<std::uint32_t()> mBlockCounter;
};

} // namespace Quorvane::CommonPanel
