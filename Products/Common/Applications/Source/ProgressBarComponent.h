#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Quorvane::Common {

// A thin horizontal bar whose fill a worker thread sets (SetProgress) or the
// owner's timer advances by a step per tick. The drawing clamps the fill to
// the bar, so a timer that runs on past 1 leaves the bar full.
//
// A worker's changes repaint the bar at most once a frame: a change that
// comes while a repaint is due posts nothing (the repaint draws the latest
// fraction), and a repaint asked for within a frame of the last one waits
// for the frame's end. A worker reporting every chunk of a fast transfer
// thus wakes the message thread a few times, not once a chunk.
class ProgressBarComponent : public juce::Component, public juce::AsyncUpdater, public juce::Timer {
public:
    static constexpr juce::uint32 kBackground = 0xff111111;
    static constexpr juce::uint32 kFill = 0xff3c9a54;

    ProgressBarComponent() = default;
    ~ProgressBarComponent() override;

    // A repaint follows the last one by at least this much.
    static constexpr int kFrameMs = 16;

    // From any thread: the fraction, clamped to 0..1; a change repaints once
    // on the message thread, however many come before it (see above).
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

    // The number of repaints asked for by progress changes, and whether a
    // change waits for its repaint (for tests).
    int GetRepaintCount() const { return mRepaints; }
    bool IsRepaintDue() const { return mRepaintDue.load(std::memory_order_acquire); }

private:
    // Ends the frame that a repaint waits for.
    class FrameEnd : public juce::Timer {
    public:
        explicit FrameEnd(ProgressBarComponent& bar) : mBar(bar) {}
        void timerCallback() override;

    private:
        ProgressBarComponent& mBar;
    };

    void RepaintNow();

    std::atomic<double> mProgress{0.0};
    double mStep = 0.0;
    // Set from a change until its repaint is asked for.
    std::atomic<bool> mRepaintDue{false};
    // Message thread only.
    double mLastRepaintMs = 0.0;
    int mRepaints = 0;
    FrameEnd mFrameEnd{*this};
};

} // namespace Quorvane::Common
