#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Quorvane::Common {

// A thin horizontal bar whose fill a worker thread sets (SetProgress) or the
// owner's timer advances by a step per tick. The drawing clamps the fill to
// the bar, so a timer that runs on past 1 leaves the bar full.
class ProgressBarComponent : public juce::Component, public juce::AsyncUpdater, public juce::Timer {
public:
    static constexpr juce::uint32 kBackground = 0xff111111;
    static constexpr juce::uint32 kFill = 0xff3c9a54;

    ProgressBarComponent() = default;
    ~ProgressBarComponent() override;

    // From any thread: the fraction, clamped to 0..1; a change repaints once
    // on the message thread, however many come before it.
    void SetProgress(double fraction);
    double GetProgress() const { return mProgress.load(std::memory_order_relaxed); }

    // Added to the progress on every timer tick; the owner starts and stops
    // the timer.
    void SetStep(double step) { mStep = step; }
    double GetStep() const { return mStep; }

    // The fill's width for a bar of `width`.
    int FillWidth(int width) const;

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void paint(juce::Graphics& g) override;

    // The number of repaints asked for by progress changes (for tests).
    int GetRepaintCount() const { return mRepaints; }

private:
    std::atomic<double> mProgress{0.0};
    double mStep = 0.0;
    int mRepaints = 0;
};

} // namespace Quorvane::Common
