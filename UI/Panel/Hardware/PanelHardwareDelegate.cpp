/*
 * Brings the panel's hardware objects up and down and draws the restart notices. Start builds the
 * objects under the object-tree write lock and then starts the processor; Stop halts the link, the
 * panel's thread and the processor before the destructor deletes anything. Both notices unbind the
 * panel, draw on the first screen under its lock, suspend that screen, darken the LEDs and flush
 * the processor.
 */
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"

#include "Engine/Context/Context.h"
#include "UI/Panel/Hardware/PanelObjectInputHardware.h"
#include "UI/Panel/Hardware/PanelObjectLedHardware.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "UI/Panel/PanelBase.h"
#include "platform/Microcontroller/MicroControllers.h"

namespace Quorvane {

namespace {

constexpr int kNoticeLineHeight = 12;
constexpr int kNoticeTop = 4;
// Four lines start at 4, 18, 32 and 46; the last ends at 58, inside the 64 rows.
constexpr int kNoticeLineStep = 14;
// The notice's lines are up to 25 characters: the narrow font fits them.
constexpr int kNoticeFont = 1;
constexpr int kAlignCentred = FrameBufferGraphicsInterface::kAlignCentre | FrameBufferGraphicsInterface::kAlignMiddle;

} // namespace

// The processor is built from mDescription, not from the moved-from parameter, so mDescription
// must stay declared before mProcessor.
PanelHardwareDelegate::PanelHardwareDelegate(PanelBase& panel, PanelHardwareDescription description)
    : mPanel(panel)
    , mDescription(std::move(description))
    , mProcessor(panel, mDescription)
{
}

PanelHardwareDelegate::~PanelHardwareDelegate()
{
    // Stop comes before the lock is taken, since work on the panel's thread may itself need the
    // object-tree lock.
    Stop();
    ObjectTreeLock::WriteGuard tree(mPanel.GetEngineContext().GetObjectTreeLock());
    mScreens.clear();
    mLeds.clear();
    mInputs.clear();
}

bool PanelHardwareDelegate::Start(TovikPi::MicroControllers* controllers)
{
    if (controllers == nullptr)
        controllers = TovikPi::MicroControllers::GetInstalled();
    // Returns before the panel is touched, so a failed start here leaves no objects behind.
    if (controllers == nullptr)
        return false;
    {
        ObjectTreeLock::WriteGuard tree(mPanel.GetEngineContext().GetObjectTreeLock());
        mPanel.SetMessageProcessor(&mProcessor);
        mPanel.SetInputCount(mDescription.inputCount);
        mPanel.SetLedCount(mDescription.GetLedCount());
        mPanel.SetScreenCount(static_cast<int>(mDescription.screenPageCounts.size()));
        for (int i = 0; i < mDescription.inputCount; ++i)
            mInputs.push_back(std::make_unique<PanelObjectInputHardware>(&mPanel, i, mDescription.FindInputEntry(i)));
        for (int i = 0; i < mDescription.GetLedCount(); ++i)
            mLeds.push_back(std::make_unique<PanelObjectLedHardware>(&mPanel, i, mProcessor));
        for (std::size_t i = 0; i < mDescription.screenPageCounts.size(); ++i)
            mScreens.push_back(std::make_unique<PanelObjectScreenHardware<kScreenWidth, kScreenHeight>>(
                &mPanel, static_cast<int>(i), mDescription.screenPageCounts[i], mProcessor));
        // Comes last under the lock, so the pages are built when the inputs, LEDs and screens are
        // in place.
        mPanel.CreatePages();
    }
    // Started once the lock is released and every input exists, so that an event has an object to
    // go to.
    return mProcessor.Start(controllers);
}

void PanelHardwareDelegate::Stop()
{
    // Makes a second call do nothing, as when the destructor follows an explicit Stop.
    if (mStopped)
        return;
    mStopped = true;
    // Nothing arrives any more, and nothing is handed to an input, before
    // anything goes.
    mProcessor.StopLink();
    mPanel.GetThread().StopThread();
    mProcessor.Stop();
}

PanelObjectScreen* PanelHardwareDelegate::GetScreen(int index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. Before Start the
    // list is empty and the result is null.
    return index >= 0 && static_cast<std::size_t>(index) < mScreens.size() ? mScreens[static_cast<std::size_t>(index)].get()
                                                                          : nullptr;
}

void PanelHardwareDelegate::AllLedsOff()
{
    for (const auto& led : mLeds)
        led->SetColour(0, LedColour::Off());
}

void PanelHardwareDelegate::ShowSoftwareUpdateScreen(const std::string& version, const std::string& estimatedTime)
{
    // Lock order in both notices: the object tree first, then the screen.
    ObjectTreeLock::WriteGuard tree(mPanel.GetEngineContext().GetObjectTreeLock());
    mPanel.UnbindAll();
    if (PanelObjectScreen* screen = GetScreen(0)) {
        std::lock_guard lock(screen->GetScreenLock());
        // A popup shown on layer 1 would stay over the notice: it goes.
        screen->HideLayer(1);
        screen->SetDrawLayer(0);
        screen->ShowLayer(0);
        screen->ClearScreen();
        screen->SetFont(kNoticeFont);
        const std::string lines[] = {"Starting Software Update", "Version: " + version,
                                     "Estimated Time: " + estimatedTime, "Do not turn off power..."};
        int y = kNoticeTop;
        for (const std::string& line : lines) {
            screen->DrawText(line, PanelRect{0, y, kScreenWidth, kNoticeLineHeight}, kAlignCentred, false, false, true);
            y += kNoticeLineStep;
        }
        // Suspended after the last line is drawn, because suspension keeps later drawing off the
        // screen.
        screen->SetSuspended();
    }
    AllLedsOff();
    // Flushed last, so the wait of up to 1000 ms covers the LED commands as well as the drawing.
    // The screen's lock is released by now, but the tree lock is still held.
    mProcessor.Flush(kFlushTimeoutMs);
}

void PanelHardwareDelegate::ShowSystemMessage(const std::string& text)
{
    ObjectTreeLock::WriteGuard tree(mPanel.GetEngineContext().GetObjectTreeLock());
    mPanel.UnbindAll();
    if (PanelObjectScreen* screen = GetScreen(0)) {
        std::lock_guard lock(screen->GetScreenLock());
        const PanelRect whole{0, 0, kScreenWidth, kScreenHeight};
        screen->SetDrawLayer(1);
        // The window is set to the whole screen, since a popup may have left layer 1 with a
        // smaller one; ClearScreen then clears that layer and leaves the page on layer 0 alone.
        screen->SetLayerWindow(whole);
        screen->ShowLayer(1);
        screen->ClearScreen();
        screen->SetFont(0);
        screen->DrawText(text, whole, kAlignCentred, false, false, true);
        screen->SetSuspended();
    }
    AllLedsOff();
    mProcessor.Flush(kFlushTimeoutMs);
}

} // namespace Quorvane
