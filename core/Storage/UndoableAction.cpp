/*
 * Gives undo actions their shared groundwork: finding an object by path, running an edit at a
 * suitable moment, and copying an object's state to and from a byte string. One process-wide
 * finder, guarded by a mutex, turns a path into a referenced object, and FoundObject holds that
 * reference until it is destroyed. The run helpers choose the engine's mechanism by the object's
 * dynamic type and otherwise call the task directly.
 */
#include "Storage/UndoableAction.h"

#include <mutex>
#include <utility>

#include "Engine/Context/Context.h"
#include "Storage/Object.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

namespace {

std::mutex& FinderMutex()
{
    static std::mutex mutex;
    return mutex;
}

UndoableAction::ObjectFinder& Finder()
{
    static UndoableAction::ObjectFinder finder;
    return finder;
}

} // namespace

void UndoableAction::SetObjectFinder(ObjectFinder finder)
{
    std::lock_guard<std::mutex> lock(FinderMutex());
    Finder() = std::move(finder);
}

UndoableAction::ObjectFinder UndoableAction::MakeTreeFinder(Object* root)
{
    return [root](const std::string& fullPath) -> Object* {
        Object* object = root ? root->FindObjectByPath(fullPath.c_str()) : nullptr;
        // FoundObject's destructor releases one reference for a non-null result, so one has to be
        // taken here to keep the count balanced.
        if (object != nullptr)
            object->AddReference();
        return object;
    };
}

UndoableAction::FoundObject::FoundObject(const std::string& fullPath) : mObject(nullptr)
{
    ObjectFinder finder;
    {
        // Copied under the lock but called after it is released, so a long tree walk does not hold
        // the mutex and a finder may itself call SetObjectFinder without deadlock.
        std::lock_guard<std::mutex> lock(FinderMutex());
        finder = Finder();
    }
    if (finder)
        mObject = finder(fullPath);
}

UndoableAction::FoundObject::~FoundObject()
{
    if (mObject != nullptr)
        mObject->Release();
}

void UndoableAction::RunPaused(Object* object, const std::function<void()>& task)
{
    if (auto* server = dynamic_cast<ServerObject*>(object))
        server->PauseSubrateWhileRunningTask(task);
    else
        task();
}

void UndoableAction::RunDrained(Object* object, const std::function<void()>& task)
{
    if (auto* server = dynamic_cast<ServerObject*>(object))
        server->GetContext().GetSubrateTransactionFifo().RunWhenDrained(task);
    else
        task();
}

bool UndoableAction::Save(Object* object, std::string& state)
{
    state.clear();
    return object != nullptr && object->WriteToBuffer(state);
}

bool UndoableAction::Restore(Object* object, const std::string& state)
{
    return object != nullptr && object->ReadFromBuffer(state);
}

bool UndoableAction::SaveDrained(Object* object, std::string& state)
{
    bool saved = false;
    RunDrained(object, [&] { saved = Save(object, state); });
    return saved;
}

} // namespace Quorvane
