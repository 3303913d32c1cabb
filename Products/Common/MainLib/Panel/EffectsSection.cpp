/*
 * Keeps the effect knobs and the effects page on the effect that the four switches select. The
 * section's Refresh finds the selected effect, an insert effect of the layer or the master effect,
 * and hands it to the selected-effect listener. The listener's Refresh looks up the effect's three
 * macros once, binds the knobs to them and passes the same three to the page, so knobs and page
 * edit the same objects.
 */
#include "Products/Common/MainLib/Panel/EffectsSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

EffectsSection::SelectedEffectListener::SelectedEffectListener(EffectsSection& section, FrontPanel& panel)
    : PanelServerObjectListener(&panel)
    , mSection(section)
    , mPanel(panel)
{
}

void EffectsSection::SelectedEffectListener::Refresh()
{
    ClearBindings();
    ServerObject* slot = GetServerObject();
    if (slot == nullptr)
        return;
    const std::array<Object*, 3> macros = GetEffectMacroModifiers(mSection, effectIndex);
    // Mode 2 is the knob alone, mode 1 the knob with Shift. The first binding that fails keeps the
    // later ones from being tried, but the page below still gets all three macros, null ones
    // included.
    if (AddSliderBinding(kEditInput, 2, macros[0], "Value", true, -1, -1) &&
        AddSliderBinding(kEditInput, 1, macros[1], "Value", true, -1, -1))
        AddSliderBinding(kWetDryInput, 1, macros[2], "Value", true, -1, -1);
    if (auto* page = mPanel.FindPageAsIs<EffectsPageInterface>(kEffectsPage))
        page->SetEffect(slot, macros[0], macros[1], macros[2], effectIndex);
}

EffectsSection::EffectsSection(FrontPanel* panel) : PanelSectionSelectableObjectGroup(panel), mFrontPanel(*panel) {}

void EffectsSection::Refresh()
{
    PanelSectionSelectableObjectGroup::Refresh();
    if (mSelectedListener == nullptr)
        return;
    // Detached first, so that the early return below, or a selection without an object, does not
    // leave the listener on the former effect.
    mSelectedListener->SetServerObject(nullptr, false);
    if (GetServerObject() == nullptr)
        return;
    if (auto* effect = AsServerObject(GetChildObject(GetSelected()))) {
        // Stored before the object is set, because the listener's Refresh reads it to pick the
        // macros and the page's slot.
        mSelectedListener->effectIndex = GetSelected();
        mSelectedListener->SetServerObject(effect, false);
    }
}

Object* EffectsSection::GetChildObject(int index)
{
    if (index == kMasterEffect)
        return GetMasterEffectObject();
    return PanelSectionSelectableObjectGroup::GetChildObject(index);
}

int EffectsSection::GetChildCount()
{
    ServerObject* container = GetServerObject();
    Object* performance = mFrontPanel.GetPerformanceObject();
    if (container == nullptr || performance == nullptr)
        return 0;
    Object* master = FindObjectByPathRemembered(performance, "Audio Outputs|Main|Pre-Fader Effects|Insert Effects");
    // Three insert effects and one master effect give 4; without a master list only the insert
    // effects count.
    return container->GetNumChildren() + (master != nullptr ? master->GetNumChildren() : 0);
}

std::array<Object*, 3> GetEffectMacroModifiers(EffectsSection& section, int index)
{
    std::array<Object*, 3> macros{nullptr, nullptr, nullptr};
    Object* list = nullptr;
    int first = 0;
    if (index == EffectsSection::kMasterEffect) {
        Object* performance = section.GetFrontPanel().GetPerformanceObject();
        list = FindObjectByPathRemembered(performance, "Macro Modifiers");
    } else if (ServerObject* container = section.GetServerObject()) {
        list = FindObjectByPathRemembered(container, "..|..|Macro Modifiers|Assignable");
        // Each insert effect owns three macros in a row: for effect 2, first is 16 + 3 * 2 = 22,
        // so the loop below reads 22, 23 and 24.
        first = 16 + 3 * index;
    }
    if (list == nullptr)
        return macros;
    for (int i = 0; i < 3; ++i)
        macros[static_cast<std::size_t>(i)] = list->GetChildObject(first + i);
    return macros;
}

} // namespace Quorvane::CommonPanel
