/*
 * Binds panel inputs to parameters found by path under a server object, and takes the bindings
 * down when that object changes or goes away. The typed Add calls describe a binding as a recipe
 * and ask mParked for a matching one before they build a new one; removed and cleared bindings are
 * handed to mParked with their recipe. mBindings and mRecipes run in parallel, index for index, so
 * both must change together. SetServerObject ends in the virtual Refresh, where a subclass
 * rebuilds its bindings.
 */
#include "UI/Panel/PanelServerObjectListener.h"

#include <cstddef>

#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelObjectToggleBinding.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane {

namespace {

// A null base or path gives null, so a caller can pass on the result of another lookup unchecked.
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
    // This moves bindings into mParked, so the park is emptied after it. The base's
    // SetServerObject is then called by name, because this class's own version would run Refresh
    // during destruction.
    ClearBindings();
    mParked.Clear();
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
    // With dynamic children the object stays bound, and this rebuilds the bindings against the
    // children that remain.
    Refresh();
}

void PanelServerObjectListener::SetServerObject(ServerObject* object, bool objectGone)
{
    // Setting the same object again does nothing unless mRebindPending asks for a full rebind; the
    // flag is cleared once Refresh has run.
    if (!mRebindPending && object == GetServerObject())
        return;
    {
        // Covers the change of object and its flag, and is released before Refresh rebuilds the
        // bindings.
        std::lock_guard<std::recursive_mutex> lock(GetBindingMutex());
        ServerObjectListener::SetServerObject(object, objectGone);
        if (object != nullptr)
            mHasDynamicChildren = object->HasDynamicChildren();
    }
    Refresh();
    mRebindPending = false;
}

// The shared path of the typed Add calls. The result tells whether the target was found, not
// whether a binding was built: `make` runs only when no matching binding is parked.
template <typename Make>
bool PanelServerObjectListener::AddRecipeBinding(Object* base, const char* path, const PanelBindingRecipe& recipe,
                                                 Make make)
{
    ServerObject* object = FindBound(base, path);
    if (object == nullptr)
        return false;
    if (!TakeBack(recipe, object))
        AddBinding(make(object), recipe);
    return true;
}

bool PanelServerObjectListener::AddToggleBinding(int input, int led, int mode, Object* base, const char* path)
{
    // The recipe goes to mParked.Take as the key, together with the object, so it names the
    // arguments that shape the binding. The LED colour is constant here and needs no field.
    const PanelBindingRecipe recipe{.kind = PanelBindingRecipe::kToggle, .input = input, .mode = mode, .led = led};
    return AddRecipeBinding(base, path, recipe, [&](ServerObject* object) {
        return std::make_unique<PanelObjectToggleBinding>(mPanel, input, mode, object, led, LedColour::On());
    });
}

bool PanelServerObjectListener::AddSliderBinding(int input, int mode, Object* base, const char* path,
                                                 bool centreDetent, int controlChange, int channel)
{
    // The combined flags go into both the recipe and the constructor, so sliders that differ only
    // in the detent have different recipes.
    const int flags = PanelObjectSliderBinding::kQuantize | (centreDetent ? PanelObjectSliderBinding::kCentreDetent : 0);
    const PanelBindingRecipe recipe{.kind = PanelBindingRecipe::kSlider,
                                    .input = input,
                                    .mode = mode,
                                    .flags = flags,
                                    .controlChange = controlChange,
                                    .channel = channel};
    return AddRecipeBinding(base, path, recipe, [&](ServerObject* object) {
        return std::make_unique<PanelObjectSliderBinding>(mPanel, input, mode, object, flags, controlChange, channel);
    });
}

bool PanelServerObjectListener::AddRoundRobinToggleBinding(int input, int mode,
                                                           const std::vector<RoundRobinToggleEntry>* values,
                                                           Object* base, const char* path)
{
    // The recipe stores the pointer, not a copy of the list, so it refers to the caller's vector
    // even while the binding is parked.
    const PanelBindingRecipe recipe{
        .kind = PanelBindingRecipe::kRoundRobin, .input = input, .mode = mode, .values = values};
    return AddRecipeBinding(base, path, recipe, [&](ServerObject* object) {
        return std::make_unique<PanelObjectRoundRobinToggleBinding>(mPanel, input, mode, object, values);
    });
}

void PanelServerObjectListener::AddBinding(std::unique_ptr<PanelObjectBindingBase> binding)
{
    // The default recipe keeps mRecipes as long as mBindings for a binding made outside the typed
    // calls.
    AddBinding(std::move(binding), PanelBindingRecipe{});
}

void PanelServerObjectListener::AddBinding(std::unique_ptr<PanelObjectBindingBase> binding,
                                           const PanelBindingRecipe& recipe)
{
    if (!binding)
        return;
    mBindings.push_back(std::move(binding));
    mRecipes.push_back(recipe);
}

bool PanelServerObjectListener::TakeBack(const PanelBindingRecipe& recipe, ServerObject* object)
{
    std::unique_ptr<PanelObjectBindingBase> binding = mParked.Take(recipe, object);
    if (!binding)
        return false;
    // Appended like a new binding, so the list order follows the order of the Add calls either
    // way.
    AddBinding(std::move(binding), recipe);
    return true;
}

void PanelServerObjectListener::RemoveBinding(int input, int mode)
{
    for (std::size_t i = 0; i < mBindings.size(); ++i) {
        if (mBindings[i]->GetInputIndex() == input && mBindings[i]->GetMode() == mode) {
            // Binding and recipe are taken out before the erases shift the later elements down.
            // Parking comes last, when both lists are consistent again. Only the first match is
            // removed.
            std::unique_ptr<PanelObjectBindingBase> removed = std::move(mBindings[i]);
            const PanelBindingRecipe recipe = mRecipes[i];
            mBindings.erase(mBindings.begin() + static_cast<std::ptrdiff_t>(i));
            mRecipes.erase(mRecipes.begin() + static_cast<std::ptrdiff_t>(i));
            mParked.Park(std::move(removed), recipe);
            return;
        }
    }
}

// The first match in list order wins. With `activeOnly`, a binding whose mode does not fit the
// current shift state is passed over, so bindings can share an input. The listener keeps ownership
// of the result.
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
    // Let go of in list order (parked, or deleted); the list is emptied
    // first, so a binding's destruction sees no half-cleared list.
    // The lists swap with spares that keep their room (with lists of its
    // own for a clearing from within a binding's deletion).
    std::vector<std::unique_ptr<PanelObjectBindingBase>> ownBindings;
    std::vector<PanelBindingRecipe> ownRecipes;
    const bool nested = mClearing;
    mClearing = true;
    std::vector<std::unique_ptr<PanelObjectBindingBase>>& bindings = nested ? ownBindings : mSpareBindings;
    std::vector<PanelBindingRecipe>& recipes = nested ? ownRecipes : mSpareRecipes;
    // The spare was left empty by the previous clearing, so mBindings is empty after the swap, and
    // a binding added during the loop below is not cleared with the old ones.
    bindings.swap(mBindings);
    recipes.swap(mRecipes);
    for (std::size_t i = 0; i < bindings.size(); ++i)
        mParked.Park(std::move(bindings[i]), recipes[i]);
    bindings.clear();
    recipes.clear();
    // Restores the value found on entry instead of false: a nested call must leave the flag set,
    // as the outer loop is still walking the spares.
    mClearing = nested;
}

} // namespace Quorvane
