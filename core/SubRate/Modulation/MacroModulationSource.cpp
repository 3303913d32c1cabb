/*
 * Keeps a macro's last two values and a list of the selectors that cache it, so that those
 * selectors can be told when the macro goes away.
 */
#include "SubRate/Modulation/MacroModulationSource.h"

#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

MacroModulationSource::MacroModulationSource() : ModulationSource("Macro", Kind::kMacro) {}

MacroModulationSource::~MacroModulationSource()
{
    // The callback unlinks the selector being visited, so ForEach has to allow removal during its
    // walk.
    mUsers.ForEach([](ModulationSourceSelector& selector) {
        selector.ForgetSource();
        ModulationSourceUserList::Unlink(selector.GetUserLink());
    });
}

std::string MacroModulationSource::GetName(int) const
{
    return "Macro " + mNameText;
}

void MacroModulationSource::AttachSelector(ModulationSourceSelector& selector)
{
    selector.GetUserLink().selector = &selector;
    mUsers.Link(selector.GetUserLink());
}

void MacroModulationSource::DetachSelector(ModulationSourceSelector& selector)
{
    // A link that is not in this macro's list is left alone, so a repeated detach does nothing.
    if (mUsers.Contains(selector.GetUserLink()))
        ModulationSourceUserList::Unlink(selector.GetUserLink());
}

void MacroModulationSource::StoreValue(float value)
{
    // The old value must be saved before it is overwritten: with 0.2 current, storing 0.5 leaves
    // 0.2 as previous.
    mPrevious.store(mCurrent.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mCurrent.store(value, std::memory_order_relaxed);
}

} // namespace Quorvane
