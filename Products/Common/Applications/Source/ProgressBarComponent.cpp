#include "Products/Common/Applications/Source/ProgressBarComponent.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Common {

ProgressBarComponent::~ProgressBarComponent()
{
    stopTimer();
    mFrameEnd.stopTimer();
    cancelPendingUpdate();
}

void ProgressBarComponent::SetProgress(double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    if (mProgress.exchange(clamped, std::memory_order_relaxed) == clamped)
        return;
    // A repaint already due draws this fraction too.
    if (!mRepaintDue.exchange(true, std::memory_order_acq_rel))
        triggerAsyncUpdate();
}

int ProgressBarComponent::FillWidth(int width) const
{
    const int inner = std::max(width - 4, 0);
    const double progress = std::max(GetProgress(), 0.0);
    const int fill = static_cast<int>(std::min(static_cast<double>(inner) * progress, static_cast<double>(inner)));
    return std::min(inner, fill);
}

void ProgressBarComponent::handleAsyncUpdate()
{
    const double wait = mLastRepaintMs + kFrameMs - juce::Time::getMillisecondCounterHiRes();
    if (mRepaints > 0 && wait > 0) {
        mFrameEnd.startTimer(std::max(1, static_cast<int>(std::ceil(wait))));
        return;
    }
    RepaintNow();
}

void ProgressBarComponent::FrameEnd::timerCallback()
{
    stopTimer();
    // JUCE's timers count whole milliseconds and may end up to one early:
    // the frame's end is looked at again.
    mBar.handleAsyncUpdate();
}

void ProgressBarComponent::RepaintNow()
{
    // Cleared first: a change from now on asks for a repaint of its own.
    mRepaintDue.store(false, std::memory_order_release);
    mLastRepaintMs = juce::Time::getMillisecondCounterHiRes();
    ++mRepaints;
    repaint();
}

void ProgressBarComponent::timerCallback()
{
    // Not clamped: the drawing holds the fill to the bar.
    mProgress.store(GetProgress() + mStep, std::memory_order_relaxed);
    repaint();
}

void ProgressBarComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(juce::Colour(kBackground));
    g.fillRect(0, 0, w, h);
    g.setColour(juce::Colour(kFill));
    g.fillRect(2, 2, FillWidth(w), std::max(h - 4, 0));
}

} // namespace Quorvane::Common
