/*
 * Carries selector routing across a type change: Perform reads the values from the track's user
 * list before the base swaps the track, and Undo writes them back after the base has restored it.
 * Selectors are kept by path and looked up again, so one deleted in between is noticed rather than
 * dereferenced.
 */
#include "Bank/DynamicTrackTypeChangeAction.h"

#include "Bank/DynamicTrack.h"
#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

DynamicTrackTypeChangeAction::DynamicTrackTypeChangeAction(Object* typeParameter, Object* typedObject,
                                                           const ParameterValue& newType)
    : TypeChangeAction(typeParameter, typedObject, newType)
{
}

// A copied list that is not empty makes Perform skip saving, so the merged action keeps the
// routing from before the first change.
DynamicTrackTypeChangeAction::DynamicTrackTypeChangeAction(DynamicTrackTypeChangeAction& first,
                                                           const ParameterValue& newType)
    : TypeChangeAction(first, newType), mSavedSelectors(first.mSavedSelectors)
{
}

bool DynamicTrackTypeChangeAction::Perform()
{
    if (mSavedSelectors.empty()) {
        FoundObject typed(mTypedObjectPath);
        if (auto* track = typed ? dynamic_cast<DynamicTrack*>(typed.Get()) : nullptr) {
            for (MixerSignalSelector* selector : track->GetSelectorUserList())
                mSavedSelectors.push_back({selector->GetFullPath(), selector->GetValue()});
        }
    }
    return TypeChangeAction::Perform();
}

bool DynamicTrackTypeChangeAction::Undo()
{
    if (!TypeChangeAction::Undo())
        return false;
    bool restored = true;
    for (const SavedSelector& saved : mSavedSelectors) {
        FoundObject selector(saved.path);
        if (!selector) {
            restored = false;
            continue;
        }
        selector->SetValue(saved.value, Object::DIRECT);
    }
    mSavedSelectors.clear();
    return restored;
}

UndoableAction* DynamicTrackTypeChangeAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* change = dynamic_cast<DynamicTrackTypeChangeAction*>(next);
    // Null means no merge; only changes to the same object path combine.
    if (change == nullptr || change->mObjectPath != mObjectPath)
        return nullptr;
    return new DynamicTrackTypeChangeAction(*this, change->mNewValue);
}

} // namespace Quorvane
