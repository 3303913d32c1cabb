/*
 * Binds the arpeggiator switch and shows two parameters, "Enable" and "Hold", on its one LED.
 * Refresh rebuilds the bindings and attaches the hold listener; later changes of either value lead
 * to UpdateLed, which picks a steady colour or the blinker.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8ArpeggiatorSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::Tessal8Panel {

namespace {

// A missing object or a value that is not an integer counts as off.
bool IsIntOn(ServerObject* object)
{
    if (object == nullptr)
        return false;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT && value.GetAsInt() != 0;
}

} // namespace

Tessal8ArpeggiatorSection::ArpeggiatorSwitchBinding::ArpeggiatorSwitchBinding(PanelBase* panel, ServerObject* enable)
    : PanelObjectToggleBinding(panel, kSwitchInput, 2, enable, kLed, LedColour::On())
    , mBlinker(*panel)
{
    // Set last, as UpdateLed does nothing until then.
    mBuilt = true;
}

Tessal8ArpeggiatorSection::ArpeggiatorSwitchBinding::~ArpeggiatorSwitchBinding()
{
    // Cleared first, so that an UpdateLed call during teardown cannot start the blinker again.
    mBuilt = false;
    mBlinker.Stop(true);
    mHoldListener.SetServerObject(nullptr, false);
}

void Tessal8ArpeggiatorSection::ArpeggiatorSwitchBinding::UpdateLed()
{
    if (!mBuilt)
        return;
    const bool enabled = IsIntOn(GetServerObject());
    const bool hold = IsIntOn(mHoldListener.GetServerObject());
    if (hold) {
        // Enabled gives 3 x 270 = 810 ms lit and 270 ms dark.
        mBlinker.onTicks = enabled ? 3 : 1;
        mBlinker.offTicks = 1;
        const int period = enabled ? kEnabledPeriodMs : kDisabledPeriodMs;
        // A running blinker is stopped before its settings change, so the new pattern begins
        // afresh.
        if (mBlinker.IsRunning())
            mBlinker.StopBlinking();
        mBlinker.ledId = kLed;
        mBlinker.ledState = false;
        mBlinker.SetCountdown(1);
        mBlinker.Start(period);
        return;
    }
    // Stopped before the steady colour is set, or the blinker would overwrite it.
    if (mBlinker.IsRunning())
        mBlinker.StopBlinking();
    if (PanelObjectLed* led = GetPanel()->GetLed(kLed))
        led->SetColour(0, enabled ? LedColour::On() : LedColour::Off());
}

void Tessal8ArpeggiatorSection::Refresh()
{
    // This pointer does not own the binding, so it is dropped before the rebuild and stays null on
    // the early return.
    mSwitchBinding = nullptr;
    ArpeggiatorSection::Refresh();
    ServerObject* slot = GetServerObject();
    Object* object = FindObjectByPathRemembered(slot, "Object");
    auto* enable = AsServerObject(FindObjectByPathRemembered(object, "Enable"));
    if (enable == nullptr)
        return;
    auto binding = std::make_unique<ArpeggiatorSwitchBinding>(GetPanel(), enable);
    // Taken before the move, which leaves binding empty.
    ArpeggiatorSwitchBinding* made = binding.get();
    AddBinding(std::move(binding));
    mSwitchBinding = made;
    Object* performance = mFrontPanel.GetPerformanceObject();
    if (performance != nullptr)
        made->GetHoldListener().SetServerObject(AsServerObject(performance->FindChildByName("Hold")), false);
    // Only now is "Hold" known to the binding, so the LED is worked out again.
    made->UpdateLed();
    AddToggleBinding(kSwitchInput, -1, 1, performance, "Hold");
}

} // namespace Quorvane::Tessal8Panel
