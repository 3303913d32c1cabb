/*
 * Runs a row of buttons and LEDs that enable the children of the bound object. Refresh ties
 * button, LED and child together by index, and is run again by the child listeners when something
 * is added below a child. Switch events take a second path through HandleEnableSwitch, where a
 * double tap toggles the child directly. Solo writes the whole row.
 */
#include "UI/Panel/PanelSectionEnables.h"

#include <algorithm>

#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane {

PanelSectionEnables::PanelSectionEnables(PanelBase* panel, int count, int firstInput, int firstLed, int mode)
    : PanelSectionBase(panel)
    , mCount(count)
    , mFirstInput(firstInput)
    , mFirstLed(firstLed)
    , mMode(mode)
{
    for (int i = 0; i < count; ++i) {
        mChildListeners.push_back(std::make_unique<ChildTypeChangeListener>(*this));
        mDoubleTaps.push_back(std::make_unique<DoubleTapDetector>(panel->Now()));
    }
}

PanelSectionEnables::~PanelSectionEnables()
{
    // The listeners hold a reference to this section and call its Refresh, so they go before the
    // bindings are cleared.
    mChildListeners.clear();
    mDoubleTaps.clear();
    ClearBindings();
}

int PanelSectionEnables::GetChildCount()
{
    ServerObject* object = GetServerObject();
    return object != nullptr ? object->GetNumChildren() : 0;
}

Object* PanelSectionEnables::GetChildObject(int index)
{
    ServerObject* object = GetServerObject();
    if (object == nullptr || index < 0 || index >= object->GetNumChildren())
        return nullptr;
    return object->GetChildObject(index);
}

// Rebuilds the row from the start, stopping at the first missing child. With 8 buttons and 5
// children, buttons 0 to 4 are bound and 5 to 7 let go of their objects. The listeners are
// re-pointed, not recreated, because ChildAdded of one of them may be the caller.
void PanelSectionEnables::Refresh()
{
    ClearBindings();
    const int count = std::min(GetChildCount(), mCount);
    int bound = 0;
    for (; bound < count; ++bound) {
        Object* child = GetChildObject(bound);
        if (child == nullptr)
            break;
        AddToggleBinding(mFirstInput + bound, mFirstLed + bound, mMode, FindObjectByPathRemembered(child, "Object"), "Enable");
        mChildListeners[static_cast<std::size_t>(bound)]->SetServerObject(AsServerObject(child), false);
    }
    // Buttons without a child listen to nothing.
    for (int i = bound; i < mCount; ++i)
        mChildListeners[static_cast<std::size_t>(i)]->SetServerObject(nullptr, false);
}

void PanelSectionEnables::AttachInputs()
{
    for (int i = 0; i < mCount; ++i)
        ListenToInput(mFirstInput + i);
}

void PanelSectionEnables::HandleEnableSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex() - mFirstInput;
    // Shifted events return before the detector sees them, so they do not count towards a double
    // tap.
    if (index < 0 || index >= mCount || GetPanel()->IsShifted())
        return;
    // Presses and releases are both passed on, as the detector needs the whole sequence; the
    // toggle follows when it reports the tap as completed.
    if (!mDoubleTaps[static_cast<std::size_t>(index)]->Update(pressed, GetPanel()->Now()).completed)
        return;
    Object* child = GetChildObject(index);
    Object* enable = child != nullptr ? child->FindObjectByPath("Object|Enable") : nullptr;
    if (enable == nullptr)
        return;
    const ParameterValue value = enable->GetValue();
    // A value that is not an integer counts as off: it and 0 become 1, and other integers become
    // 0.
    const int next = value.GetType() != ParameterValue::INT || value.GetAsInt() == 0 ? 1 : 0;
    GetPanel()->SetObjectValue(enable, ParameterValue(next), true, false);
}

// Goes by the objects the listeners hold, which are the children bound by the last Refresh. An
// index outside the row, such as -1, disables them all.
void PanelSectionEnables::Solo(int index)
{
    PanelBase* panel = GetPanel();
    // Opened ahead of the first write, so that the changes of the whole row fall into one undo
    // step.
    panel->BeginUndoTransaction(GetServerObject(), kSoloUndoName);
    const Object::ChangeType changeType = panel->AreEditsUndoable() ? Object::EDIT : Object::DIRECT;
    for (std::size_t i = 0; i < mChildListeners.size(); ++i) {
        ServerObject* child = mChildListeners[i]->GetServerObject();
        Object* enable = child != nullptr ? child->FindObjectByPath("Object|Enable") : nullptr;
        if (enable != nullptr)
            enable->SetValue(ParameterValue(static_cast<int>(i) == index ? 1 : 0), changeType);
    }
}

} // namespace Quorvane
