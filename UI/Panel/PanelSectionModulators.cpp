/*
 * Maps the selected entry of a button row to a modulator's content object and hands that object to
 * the listener, whose own Refresh rebuilds the knob bindings. The base group supplies the
 * selection, the LEDs and the switch handling. mOffset shifts entry 0 to the first modulator among
 * the bound object's children.
 */
#include "UI/Panel/PanelSectionModulators.h"

#include <algorithm>

#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane {

void PanelSectionModulators::SelectedModulatorListener::Refresh()
{
    ClearBindings();
    if (GetServerObject() != nullptr)
        CreateBindings();
}

PanelSectionModulators::PanelSectionModulators(PanelBase* panel, int offset)
    : PanelSectionSelectableObjectGroup(panel)
    , mOffset(offset)
{
}

int PanelSectionModulators::GetChildCount()
{
    ServerObject* object = GetServerObject();
    const int count = object != nullptr ? object->GetNumChildren() : 0;
    if (count < mOffset)
        return 0;
    // With 10 children, an offset of 6 and 8 entries this gives min(4, 8) = 4.
    return std::min(count - mOffset, static_cast<int>(GetEntries().size()));
}

Object* PanelSectionModulators::GetModulatorObject(int index)
{
    ServerObject* object = GetServerObject();
    if (object == nullptr || index < 0)
        return nullptr;
    Object* child = object->GetChildObject(index + mOffset);
    if (child == nullptr)
        return nullptr;
    Object* type = FindObjectByPathRemembered(child, "Type");
    const ParameterValue value = type != nullptr ? type->GetValue() : ParameterValue();
    // A missing or non-integer Type is tested as type 0, so the subclass decides whether that is
    // accepted.
    if (!IsTypeAccepted(value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0))
        return nullptr;
    return FindObjectByPathRemembered(child, "Object");
}

void PanelSectionModulators::Refresh()
{
    ClearBindings();
    Object* modulator = GetModulatorObject(GetSelected());
    if (mModulatorListener == nullptr)
        return;
    // Set before the object, because SetServerObject can run CreateBindings at once.
    mModulatorListener->modulatorIndex = GetSelected();
    mModulatorListener->SetServerObject(AsServerObject(modulator), false);
}

} // namespace Quorvane
