/*
 * Deletes a range of tracks or buses and, on undo, brings back the routing that pointed at them.
 * Perform notes each affected selector's path and value before the base class deletes; Undo lets
 * the base class rebuild the children, then looks the selectors up by path and sets their values.
 */
#include "Bank/ChildSignalDeleteAction.h"

#include "Storage/ServerObject.h"
#include "SubRate/Mixer/Bus.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

namespace {

// The selectors that currently select `child`, a bus or a track; null for
// any other child.
MixerSignalUserList* FindSelectorUsers(Object* child)
{
    if (auto* bus = dynamic_cast<Bus*>(child))
        return &bus->GetUserList();
    if (auto* track = dynamic_cast<MixerTrack*>(child))
        return &track->GetSelectorUserList();
    return nullptr;
}

} // namespace

ChildSignalDeleteAction::ChildSignalDeleteAction(Object* list, int index, int count)
    : ChildDeleteAction(list, index, count)
{
}

void ChildSignalDeleteAction::SaveSelectors(Object& list)
{
    for (int i = mIndex; i < mIndex + mCount; ++i) {
        MixerSignalUserList* users = FindSelectorUsers(list.GetChildObject(i));
        if (users == nullptr)
            continue;
        for (MixerSignalSelector* selector : *users) {
            if (selector == nullptr)
                continue;
            // The path must lead back to this same selector; otherwise undo could write the value
            // into a different object that answers to the path.
            std::string path = selector->GetFullPath();
            FoundObject found(path);
            if (found.Get() != static_cast<Object*>(selector))
                continue;
            mSavedSelectors.push_back({std::move(path), selector->GetValue()});
        }
    }
}

bool ChildSignalDeleteAction::Perform()
{
    // Saving has to come before the deletion, because afterwards the selectors no longer hold the
    // values to restore.
    if (mSavedSelectors.empty()) {
        FoundObject list(mParentPath);
        if (list)
            SaveSelectors(*list.Get());
    }
    return ChildDeleteAction::Perform();
}

bool ChildSignalDeleteAction::Undo()
{
    FoundObject list(mParentPath);
    auto* server = list ? dynamic_cast<ServerObject*>(list.Get()) : nullptr;
    if (server == nullptr)
        return false;
    bool undone = false;
    server->PauseSubrateWhileRunningTask([this, &undone] {
        undone = ChildDeleteAction::Undo();
        if (!undone)
            return;
        // The children exist again here, so a value naming one can take effect; a selector that
        // has gone is skipped.
        for (const SavedSelector& saved : mSavedSelectors) {
            FoundObject selector(saved.path);
            if (selector)
                selector->SetValue(saved.value, Object::UNDO_REDO);
        }
    });
    mSavedSelectors.clear();
    return undone;
}

} // namespace Quorvane
