/*
 * Pairs the effect switches with their LEDs and extends the common effect listener, which keeps
 * its own bindings and gains a wet/dry knob when it refreshes with a slot.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8EffectsSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::Tessal8Panel {

void Tessal8EffectsSection::Tessal8SelectedEffectListener::Refresh()
{
    SelectedEffectListener::Refresh();
    // The parameter belongs to the effect inside the slot, hence the step down to "Object".
    if (ServerObject* slot = GetServerObject())
        AddSliderBinding(kWetDryInput, 2, slot->FindChildByName("Object"), "Wet/Dry", true, -1, -1);
}

Tessal8EffectsSection::Tessal8EffectsSection(CommonPanel::FrontPanel* panel)
    : EffectsSection(panel)
    , mListener(*this, *panel)
{
    // For i = 2 this pairs switch 13 with LED 8.
    for (int i = 0; i < kEffectCount; ++i)
        AddEntry(11 + i, 6 + i, 2);
    SetSelectedEffectListener(&mListener);
}

void Tessal8EffectsSection::SelectionChanged()
{
    mFrontPanel.MarkPanelStateChanged();
}

Object* Tessal8EffectsSection::GetMasterEffectObject()
{
    Object* performance = mFrontPanel.GetPerformanceObject();
    return FindObjectByPathRemembered(performance, "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0");
}

} // namespace Quorvane::Tessal8Panel
