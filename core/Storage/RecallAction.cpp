/*
 * Carries out whole-state recalls as undoable edits. The constructor keeps only the object's path;
 * Perform and Undo look the object up by it each time and return false when it is not found.
 * Subclasses supply the ApplyRecall step, which runs inside RunPaused, as the restore does.
 */
#include "Storage/RecallAction.h"

#include "Storage/ServerObject.h"

namespace Quorvane {

RecallActionBase::RecallActionBase(Object* object) : mObjectPath(object->GetFullPath()) {}

bool RecallActionBase::Perform()
{
    FoundObject object(mObjectPath);
    if (!object)
        return false;
    // An empty mSavedState means that nothing has been saved yet. A failed save is cleared again
    // below, so the next Perform starts afresh.
    bool result = !mSavedState.empty() || SaveDrained(object.Get(), mSavedState);
    if (!result)
        mSavedState.clear();
    auto* server = dynamic_cast<ServerObject*>(object.Get());
    mApplied = false;
    RunPaused(object.Get(), [&] { mApplied = server != nullptr && ApplyRecall(server); });
    return result && mApplied;
}

bool RecallActionBase::Undo()
{
    FoundObject object(mObjectPath);
    if (!object)
        return false;
    bool restored = false;
    RunPaused(object.Get(), [&] { restored = Restore(object.Get(), mSavedState); });
    return restored;
}

ReadFromBufferAction::ReadFromBufferAction(Object* object, const std::string& buffer)
    : RecallActionBase(object), mBuffer(buffer)
{
}

bool ReadFromBufferAction::ApplyRecall(ServerObject* object)
{
    return object->ReadFromBuffer(mBuffer);
}

bool RecallDefaultSettingsAction::ApplyRecall(ServerObject* object)
{
    return object->RecallDefaultSettings();
}

CopyFromDatabaseAction::CopyFromDatabaseAction(Object* object, std::int64_t rowId)
    : RecallActionBase(object), mRowId(rowId)
{
}

bool CopyFromDatabaseAction::ApplyRecall(ServerObject* object)
{
    return object->CopyFromDatabase(mRowId, Object::UNDO_REDO);
}

} // namespace Quorvane
