#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "UI/Panel/FrameBufferGraphicsInterface.h"
#include "UI/Panel/PanelObjectBase.h"
#include "UI/Panel/PanelScreenPageManager.h"

namespace Quorvane {

class PanelBase;

// A screen of the panel, entered at its index into the panel's screen table
// while it lives: the drawing interface, the page manager of its pages, the
// screen lock (recursive: a page drawing its fields nests) that every drawing
// sequence takes, and the suspended flag, set by the software-update and
// system-message screens and never cleared, while which nothing of pages,
// fields and popups draws.
class PanelObjectScreen : public PanelObjectBase, public FrameBufferGraphicsInterface {
public:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 64;

    PanelObjectScreen(PanelBase* panel, int index, int pageCount, int width = kWidth, int height = kHeight);
    // Deletes the pages (through the page manager), then leaves the table.
    ~PanelObjectScreen() override;

    int GetWidth() const override { return mWidth; }
    int GetHeight() const override { return mHeight; }

    PanelBase* GetPanel() const { return mPanel; }
    int GetIndex() const { return mIndex; }
    bool IsSuspended() const { return mSuspended; }
    void SetSuspended() { mSuspended = true; }
    PanelScreenPageManager& GetPageManager() { return mPageManager; }
    std::recursive_mutex& GetScreenLock() { return mScreenLock; }
    bool IsDark() const { return mDark; }

    void SetScreenDark(bool dark) override { mDark = dark; }
    void SetContrast(int level) override { mContrast = level; }
    int GetContrast() const { return mContrast; }

    // Drawing sequences refused because they began on an engine audio
    // thread ("Main Audio", "Synthesis", "Mixer"): nothing is drawn there
    // (ScreenDrawScope). A debug check: the first refusal prints an
    // "ERROR: " line.
    std::uint64_t GetAudioThreadDrawRefusals() const { return mAudioThreadRefusals.load(std::memory_order_relaxed); }
    // True (and counted) when the calling thread is an audio thread of the
    // panel's engine context.
    bool RefuseAudioThreadDraw();

private:
    PanelBase* const mPanel;
    const int mIndex;
    const int mWidth;
    const int mHeight;
    bool mSuspended = false;
    bool mDark = false;
    int mContrast = 127;
    std::recursive_mutex mScreenLock;
    std::atomic<std::uint64_t> mAudioThreadRefusals{0};
    PanelScreenPageManager mPageManager;
};

// Holds a screen's lock for a drawing sequence; Draws() is false while the
// screen is suspended (or there is none), and the sequence then draws
// nothing. On an engine audio thread it takes no lock and Draws() is false
// (counted by the screen: drawing never runs there).
class ScreenDrawScope {
public:
    explicit ScreenDrawScope(PanelObjectScreen* screen);
    ~ScreenDrawScope();
    ScreenDrawScope(const ScreenDrawScope&) = delete;
    ScreenDrawScope& operator=(const ScreenDrawScope&) = delete;

    bool Draws() const { return mDraws; }

private:
    PanelObjectScreen* mScreen;
    bool mDraws;
};

} // namespace Quorvane
