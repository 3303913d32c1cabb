/*
 * Tests a progress bar and a text label whose changes may come from another thread. The bar is
 * drawn into an image and checked pixel by pixel, and its repaints are counted while the test runs
 * the message loop by hand. A change from a worker only takes visible effect once that loop runs,
 * so the tests choose when to join the worker and when to pump messages. The fixture gives them a
 * display and a running JUCE.
 */
#include "Products/Common/Applications/Source/AsyncLabel.h"
#include "Products/Common/Applications/Source/ProgressBarComponent.h"

#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using TestSupport::RunPendingMessages;

class UpdateWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // JUCE's GUI connects to the display when it starts, so the display has to be up first.
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    // JUCE ends here, before the members are destroyed, while the display is still there.
    void TearDown() override { mJuce.reset(); }

    // The bar drawn at its size into an image.
    static juce::Image Draw(ProgressBarComponent& bar)
    {
        // The image starts out transparent, so a pixel that paint leaves out matches neither the
        // fill nor the background colour.
        juce::Image image(juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        juce::Graphics g(image);
        bar.paint(g);
        return image;
    }

    TestSupport::TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
};

TEST_F(UpdateWidgetsTest, TheBarClampsAndDrawsItsFillInside)
{
    ProgressBarComponent bar;
    bar.setSize(104, 6);
    struct Case {
        double set;
        double stored;
        int fill;
    };
    // The frame takes 2 pixels at either side, which leaves 100 of the 104. The fill is cut off,
    // not rounded: 0.999 gives 99.9 and so 99 pixels, and only a full bar reaches 100.
    for (const Case c : {Case{-0.5, 0.0, 0}, Case{0.25, 0.25, 25}, Case{1.7, 1.0, 100}, Case{0.999, 0.999, 99}}) {
        bar.SetProgress(c.set);
        EXPECT_DOUBLE_EQ(bar.GetProgress(), c.stored) << c.set;
        EXPECT_EQ(bar.FillWidth(bar.getWidth()), c.fill) << c.set;
    }
    bar.SetProgress(0.5);
    const juce::Image image = Draw(bar);
    EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), ProgressBarComponent::kBackground);
    // Half of 100 is 50 pixels, so the fill covers columns 2 to 51 and column 52 is background. In
    // a height of 6 it covers rows 2 and 3.
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), ProgressBarComponent::kFill);
    EXPECT_EQ(image.getPixelAt(51, 3).getARGB(), ProgressBarComponent::kFill);
    EXPECT_EQ(image.getPixelAt(52, 3).getARGB(), ProgressBarComponent::kBackground);
    EXPECT_EQ(image.getPixelAt(2, 4).getARGB(), ProgressBarComponent::kBackground);
    // A bar narrower than its frame has no fill.
    bar.setSize(3, 3);
    EXPECT_EQ(bar.FillWidth(3), 0);
}

TEST_F(UpdateWidgetsTest, ChangesFromAnotherThreadRepaintOnceAndARepeatedValueNotAtAll)
{
    ProgressBarComponent bar;
    std::thread worker([&bar] {
        bar.SetProgress(0.1);
        bar.SetProgress(0.2);
        bar.SetProgress(0.3);
    });
    // All three changes are made before the loop runs, so they must merge into one repaint.
    worker.join();
    RunPendingMessages();
    EXPECT_EQ(bar.GetRepaintCount(), 1);
    bar.SetProgress(0.3);
    RunPendingMessages();
    EXPECT_EQ(bar.GetRepaintCount(), 1);
    // Within a frame of the last repaint, the next one waits for the frame's
    // end.
    bar.SetProgress(0.4);
    EXPECT_TRUE(RunMessageLoopUntil([&bar] { return bar.GetRepaintCount() == 2; }));
    RunPendingMessages();
    EXPECT_EQ(bar.GetRepaintCount(), 2);
    EXPECT_FALSE(bar.IsRepaintDue());
}

TEST_F(UpdateWidgetsTest, AWorkerReportingWithoutPauseRepaintsAtMostOnceAFrameAndLastWithItsLastFraction)
{
    ProgressBarComponent bar;
    std::atomic<bool> stop{false};
    // Taken before the worker starts, so the elapsed time covers every repaint counted below.
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i)
            bar.SetProgress(static_cast<double>(i % 1000 + 1) / 1000.0);
        bar.SetProgress(0.25);
    });
    // A few repaints while the worker changes the bar all along.
    const bool repainted = RunMessageLoopUntil([&bar] { return bar.GetRepaintCount() >= 4; });
    // The worker is stopped and joined before the assertion, because leaving the test with a
    // joinable thread would terminate the program.
    stop = true;
    worker.join();
    ASSERT_TRUE(repainted);
    // The worker's last change is drawn: its repaint is asked for.
    ASSERT_TRUE(RunMessageLoopUntil([&bar] { return !bar.IsRepaintDue(); }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_DOUBLE_EQ(bar.GetProgress(), 0.25);
    // The division gives whole frames, and the 1 allows for the first repaint, which waits for
    // none.
    EXPECT_LE(bar.GetRepaintCount(), 1 + elapsed / std::chrono::milliseconds(ProgressBarComponent::kFrameMs));
}

TEST_F(UpdateWidgetsTest, ATimerPastTheEndLeavesTheBarFull)
{
    ProgressBarComponent bar;
    bar.setSize(54, 6);
    bar.SetStep(0.4);
    bar.SetProgress(0.0);
    for (int i = 0; i < 5; ++i)
        bar.timerCallback();
    // Five steps of 0.4 go past 1.0 without being clamped as in SetProgress, but the fill stays
    // within the 50 inner pixels.
    EXPECT_DOUBLE_EQ(bar.GetProgress(), 2.0);
    EXPECT_EQ(bar.FillWidth(bar.getWidth()), 50);
    const juce::Image image = Draw(bar);
    EXPECT_EQ(image.getPixelAt(51, 3).getARGB(), ProgressBarComponent::kFill);
    EXPECT_EQ(image.getPixelAt(52, 3).getARGB(), ProgressBarComponent::kBackground);
}

TEST_F(UpdateWidgetsTest, AnAsynchronousTextReachesTheLabelOrIsDroppedWhenItWent)
{
    auto label = std::make_unique<AsyncLabel>("Message", "before");
    std::thread([&label] { label->SetTextAsync("after"); }).join();
    // The text is posted but not yet delivered, since the loop has not run.
    EXPECT_EQ(label->getText(), "before");
    RunPendingMessages();
    EXPECT_EQ(label->getText(), "after");

    std::thread([&label] { label->SetTextAsync("too late"); }).join();
    label.reset();
    RunPendingMessages();  // the posted call finds no label, and does nothing
    SUCCEED();
}

} // namespace
} // namespace Quorvane::Common
