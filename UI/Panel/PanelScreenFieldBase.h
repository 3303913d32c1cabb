#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelInputTypes.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PanelBase;
class PanelObjectScreen;
class PanelScreenPageFieldEdit;

// One editable item of a screen page: its value drawn in a rectangle, bound
// to one object whose value it shows (redrawn on every change) and changes
// (the value encoder, ChangeValue). A field draws only while it is visible
// and its page is visible; the focused field is drawn inverted.
//
// Threads: the panel's thread under the object-tree write lock; a change
// notified on an audio thread is redrawn on the panel's thread.
class PanelScreenFieldBase : public ServerObjectListener {
public:
    static constexpr int kZeroStopDetents = 5;
    static constexpr float kFastSpeed = 10.0f;
    static constexpr float kExtraStepSpeed = 40.0f;

    explicit PanelScreenFieldBase(PanelScreenPageFieldEdit* page);
    ~PanelScreenFieldBase() override;

    void ObjectValueChanged(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object) override;

    virtual void DrawValue() = 0;
    virtual void Draw();
    virtual void ClearField() {}
    // The value encoder: steps (more when turned fast), coarse with Enter
    // held, with the zero stop of bipolar integer values.
    virtual void ChangeValue(const EncoderDelta& delta);
    virtual bool EnterPressed() { return false; }

    // The page and all its ancestors active.
    bool IsPageShown() const;
    // The page and all its ancestors active and enabled.
    bool IsPageVisible() const;
    void SetVisible(bool visible);
    bool IsVisible() const { return mVisible; }
    void RedrawIfShown();
    bool CanAddChild();
    void DrawBitmapValue();

    PanelScreenPageFieldEdit* GetPage() const { return mPage; }
    void SetPage(PanelScreenPageFieldEdit* page) { mPage = page; }
    PanelBase* GetPanel() const;
    PanelObjectScreen* GetScreen() const;
    int GetId() const { return mId; }
    void SetId(int id) { mId = id; }
    bool IsFocused() const { return mFocused; }
    void SetFocused(bool focused) { mFocused = focused; }
    bool IsZeroStopHeld() const { return mZeroStop; }
    int GetZeroStopCount() const { return mZeroStopCount; }
    void ClearZeroStop()
    {
        mZeroStop = false;
        mZeroStopCount = 0;
    }
    void SetUnitSpace(bool on) { mUnitSpace = on; }
    void SetChildEdit(bool never, bool always)
    {
        mNoChildEdit = never;
        mChildEditAlways = always;
    }
    const PanelRect& GetValueRect() const { return mValueRect; }
    void SetValueRect(const PanelRect& rect) { mValueRect = rect; }
    int GetValueFont() const { return mValueFont; }
    void SetValueFont(int font) { mValueFont = font; }
    int GetValueAlignment() const { return mValueAlignment; }
    void SetValueAlignment(int alignment) { mValueAlignment = alignment; }
    // Not copied: the text must outlive the field. Null: the descriptor's
    // unit.
    void SetUnitText(const char* unit) { mUnitText = unit; }
    void SetUpperCase(bool on) { mUpperCase = on; }

protected:
    // Under the screen lock unless it is suspended: `text` in `rect` in
    // `font` (the screen's font restored after), cleared first and clipped.
    void DrawTextOnScreen(const std::string& text, const PanelRect& rect, int font, int alignment, bool inverted);

    PanelScreenPageFieldEdit* mPage;
    int mId = -1;
    bool mFocused = false;
    bool mVisible = true;
    bool mFlag = false;
    bool mUnitSpace = true;
    bool mNoChildEdit = false;
    bool mChildEditAlways = false;
    bool mZeroStop = false;
    std::uint8_t mZeroStopCount = 0;
    PanelRect mValueRect;
    int mValueFont = 0;
    int mValueAlignment = 0;
    const char* mUnitText = nullptr;
    bool mUpperCase = false;

private:
    std::unique_ptr<PanelThread::Signal> mRedrawSignal;
};

} // namespace Quorvane
