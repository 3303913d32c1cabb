#include "UI/Panel/PanelServerObjectListener.h"

#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelObjectToggleBinding.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane {

namespace {

ServerObject* FindBound(Object* base, const char* path)
{
    if (base == nullptr || path == nullptr)
        return nullptr;
    return AsServerObject(FindObjectByPathRemembered(base, path));
}

} // namespace

PanelServerObjectListener::PanelServerObjectListener(PanelBase* panel) : mPanel(panel) {}

PanelServerObjectListener::~PanelServerObjectListener()
{
    ClearBindings();
    ServerObjectListener::SetServerObject(nullptr, false);
}

void PanelServerObjectListener::ObjectDeleted(Object* object)
{
    if (object == nullptr || static_cast<Object*>(GetServerObject()) != object)
        return;
    SetServerObject(nullptr, true);
    Refresh();
}

void PanelServerObjectListener::ChildRemoved(Object* parent, int index, int count)
{
    // The object itself lives on, so it is left properly (the listener
    // stays registered on it otherwise).
    if (!mHasDynamicChildren)
        SetServerObject(nullptr, false);
    Refresh();
}

void PanelServerObjectListener::SetServerObject(ServerObject* object, bool objectGone)
{
    if (!mRebindPending && object == GetServerObject())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(GetBindingMutex());
        ServerObjectListener::SetServerObject(object, objectGone);
        if (object != nullptr)
            mHasDynamicChildren = object->HasDynamicChildren();
    }
    Refresh();
    mRebindPending = false;
}

bool PanelServerObjectListener::AddToggleBinding(int input, int led, int mode, Object* base, const char* path)
{
    ServerObject* object = FindBound(base, path);
    if (object == nullptr)
        return false;
    AddBinding(std::make_unique<PanelObjectToggleBinding>(mPanel, input, mode, object, led, LedColour::On()));
    return true;
}

bool PanelServerObjectListener::AddSliderBinding(int input, int mode, Object* base, const char* path,
                                                 bool centreDetent, int controlChange, int channel)
{
    ServerObject* object = FindBound(base, path);
    if (object == nullptr)
        return false;
    const int flags = PanelObjectSliderBinding::kQuantize | (centreDetent ? PanelObjectSliderBinding::kCentreDetent : 0);
    AddBinding(std::make_unique<PanelObjectSliderBinding>(mPanel, input, mode, object, flags, controlChange, channel));
    return true;
}

bool PanelServerObjectListener::AddRoundRobinToggleBinding(int input, int mode,
                                                           const std::vector<RoundRobinToggleEntry>* values,
                                                           Object* base, const char* path)
{
    ServerObject* object = FindBound(base, path);
    if (object == nullptr)
        return false;
    AddBinding(std::make_unique<PanelObjectRoundRobinToggleBinding>(mPanel, input, mode, object, values));
    return true;
}

void PanelServerObjectListener::AddBinding(std::unique_ptr<PanelObjectBindingBase> binding)
{
    if (binding)
        mBindings.push_back(std::move(binding));
}

void PanelServerObjectListener::RemoveBinding(int input, int mode)
{
    for (auto it = mBindings.begin(); it != mBindings.end(); ++it) {
        if ((*it)->GetInputIndex() == input && (*it)->GetMode() == mode) {
            std::unique_ptr<PanelObjectBindingBase> removed = std::move(*it);
            mBindings.erase(it);
            return;
        }
    }
}

PanelObjectBindingBase* PanelServerObjectListener::FindBinding(int input, bool activeOnly) const
{
    for (const auto& binding : mBindings) {
        if (binding->GetInputIndex() != input)
            continue;
        if (!activeOnly || PanelObjectBindingBase::ModeIsActive(binding->GetMode(), mPanel->IsShifted()))
            return binding.get();
    }
    return nullptr;
}

void PanelServerObjectListener::ClearBindings()
{
    // Deleted in list order; the list is emptied first, so a binding's
    // destruction sees no half-cleared list.
    std::vector<std::unique_ptr<PanelObjectBindingBase>> bindings = std::move(mBindings);
    mBindings.clear();
    for (auto& binding : bindings)
        binding.reset();
}

} // namespace Quorvane
