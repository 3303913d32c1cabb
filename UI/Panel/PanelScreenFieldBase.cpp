/*
 * Connects a bound object, its page and the screen for one field. Object changes arrive in
 * ObjectValueChanged and lead to DrawValue, directly or through a signal to the panel's thread,
 * while encoder turns go through ChangeValue back to the object. Drawing passes through a
 * ScreenDrawScope, which holds the screen lock and may refuse. The zero-stop state lasts from one
 * encoder event to the next.
 */
#include "UI/Panel/PanelScreenFieldBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane {

PanelScreenFieldBase::PanelScreenFieldBase(PanelScreenPageFieldEdit* page) : mPage(page)
{
    if (PanelBase* panel = GetPanel())
        mRedrawSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { RedrawIfShown(); });
}

PanelScreenFieldBase::~PanelScreenFieldBase()
{
    // The signal's callback captures this field and can end in the pure virtual DrawValue, so it
    // goes first, before the object is released.
    mRedrawSignal.reset();
    SetServerObject(nullptr, false);
}

PanelBase* PanelScreenFieldBase::GetPanel() const
{
    return mPage != nullptr ? mPage->GetPanel() : nullptr;
}

PanelObjectScreen* PanelScreenFieldBase::GetScreen() const
{
    return mPage != nullptr ? mPage->GetScreen() : nullptr;
}

void PanelScreenFieldBase::ObjectValueChanged(Object* object)
{
    PanelBase* panel = GetPanel();
    if (panel != nullptr && panel->GetEngineContext().IsOnAudioThread()) {
        // An audio thread must not draw or wait for the screen lock, so it only raises the signal;
        // RedrawIfShown then checks visibility when the callback runs.
        mRedrawSignal->Raise();
        return;
    }
    RedrawIfShown();
}

void PanelScreenFieldBase::ObjectDatabaseIdChanged(Object* object)
{
    ObjectValueChanged(object);
}

void PanelScreenFieldBase::Draw()
{
    if (mVisible)
        DrawValue();
}

bool PanelScreenFieldBase::IsPageShown() const
{
    return mPage != nullptr && mPage->IsShown();
}

bool PanelScreenFieldBase::IsPageVisible() const
{
    return mPage != nullptr && mPage->IsVisible();
}

void PanelScreenFieldBase::SetVisible(bool visible)
{
    if (visible == mVisible)
        return;
    // Set before either branch: Draw checks it, and a hidden field must already count as hidden
    // when the page selects another one.
    mVisible = visible;
    if (visible) {
        if (IsPageShown())
            Draw();
    } else if (mPage != nullptr && mPage->GetField(mPage->GetCurrentFieldIndex()) == this) {
        // The selection must not stay on a hidden field.
        mPage->SelectFirstField();
    }
}

void PanelScreenFieldBase::RedrawIfShown()
{
    if (mVisible && IsPageVisible())
        DrawValue();
}

bool PanelScreenFieldBase::CanAddChild()
{
    ServerObject* object = GetServerObject();
    // "Never" is tested first, so it wins if both child-edit flags are set.
    if (object == nullptr || mNoChildEdit)
        return false;
    if (mChildEditAlways)
        return true;
    return object->CanCreateChildObject();
}

void PanelScreenFieldBase::DrawBitmapValue()
{
    if (!mVisible || !IsPageVisible())
        return;
    int value = 0;
    if (ServerObject* object = GetServerObject()) {
        const ParameterValue current = object->GetValue();
        // Without an object, or with a value that is not an integer, the first bitmap is drawn.
        value = current.GetType() == ParameterValue::INT ? current.GetAsInt() : 0;
    }
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    screen->DrawBitmap(mValueFont + value, mValueRect.x, mValueRect.y);
    // The focus mark is a frame, so the bitmap stays readable.
    if (mFocused)
        screen->DrawRect(mValueRect, 0);
}

void PanelScreenFieldBase::DrawTextOnScreen(const std::string& text, const PanelRect& rect, int font, int alignment,
                                            bool inverted)
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The font is shared by all users of the screen, so it is changed and restored under the same
    // lock.
    const int previous = screen->GetFont();
    screen->SetFont(font);
    screen->DrawText(text, rect, alignment, true, inverted, true);
    screen->SetFont(previous);
}

// Applies one encoder event. A fast turn that reaches or crosses zero on a bipolar integer stops
// there: from -3, a step to 2 gives 0 and holds it for five detents. Further fast events of two
// detents leave 3, then 1, then 0, and that third one moves the value again. A slow event ends the
// hold at once.
void PanelScreenFieldBase::ChangeValue(const EncoderDelta& delta)
{
    ServerObject* object = GetServerObject();
    PanelBase* panel = GetPanel();
    if (object == nullptr || panel == nullptr || !object->IsValueEditable())
        return;
    const float speed = std::fabs(delta.speed);
    int extra = 0;
    if (speed >= kExtraStepSpeed) {
        // Speed 50 adds (50 - 40) * 0.4 = 4 steps, signed like the speed; the fraction is cut off,
        // so 42 adds none.
        extra = static_cast<int>((speed - kExtraStepSpeed) * 0.4f);
        if (delta.speed < 0)
            extra = -extra;
    }
    const int steps = delta.steps + extra;
    const ValueDescriptor* descriptor = object->GetParameterDescriptor();
    const ParameterValue current = object->GetValue();
    ParameterValue next = descriptor->ApplyRelativeSteps(current, steps, panel->IsEnterHeld());
    const bool bipolar = descriptor->GetMinimumValue().GetAsInt() < 0 && descriptor->GetMaximumValue().GetAsInt() > 0;
    if (bipolar && current.GetType() == ParameterValue::INT) {
        if (mZeroStop) {
            const int turned = std::abs(delta.steps);
            // Counts the encoder's own detents without the extra steps; the minimum keeps the
            // unsigned count from wrapping below zero.
            mZeroStopCount = static_cast<std::uint8_t>(mZeroStopCount - std::min<int>(mZeroStopCount, turned));
            if (speed < kFastSpeed)
                mZeroStop = false;
            else if (mZeroStopCount > 0)
                next = ParameterValue(0);
            else
                mZeroStop = false;
        } else if (speed >= kFastSpeed) {
            const int from = current.GetAsInt();
            const int to = next.GetAsInt();
            // Starting at zero is not a crossing, so a fast turn away from it is not held.
            if ((from < 0 && to >= 0) || (from > 0 && to <= 0)) {
                next = ParameterValue(0);
                mZeroStop = true;
                mZeroStopCount = kZeroStopDetents;
            }
        }
    }
    panel->SetObjectValue(object, next, true, false);
}

} // namespace Quorvane
