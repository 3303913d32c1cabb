#pragma once

#include <functional>
#include <string>

namespace Quorvane {

class Object;

// One recorded edit of the object tree: it performs the edit, takes it back,
// performs it again, reports its size for the undo budget and may merge with
// the next action of the same transaction. The undo manager owns actions.
//
// Actions never keep pointers to objects: they record full paths ("|A|B")
// and find the objects again on every Perform and Undo, through the object
// finder installed with SetObjectFinder (the server installs one that walks
// from the tree's root). Without a finder every lookup fails, and so does
// every Perform and Undo.
//
// Edits made by actions use change type UNDO_REDO, so performing or undoing
// an action never records new actions. No action throws; failures are the
// false result.
//
// Threads: the thread that calls the undo manager, under the engine
// context's object-tree lock.
class UndoableAction {
public:
    // Returns the object at a full path with a reference taken (Release
    // gives it back), or null.
    using ObjectFinder = std::function<Object*(const std::string& fullPath)>;

    UndoableAction() = default;
    UndoableAction(const UndoableAction&) = delete;
    UndoableAction& operator=(const UndoableAction&) = delete;

    virtual ~UndoableAction() = default;
    virtual bool Perform() = 0;
    virtual bool Undo() = 0;
    // Size in undo units.
    virtual int GetSizeInUnits() { return 10; }
    // A new action that replaces this one (the last of its transaction) and
    // `next`, owned by the caller; null when the two do not merge.
    virtual UndoableAction* CreateCoalescedAction(UndoableAction* next) { return nullptr; }

    // Installs the program's object finder (an empty function removes it).
    static void SetObjectFinder(ObjectFinder finder);
    // A finder that walks `root`'s tree with FindObjectByPath; `root` must
    // outlive its use.
    static ObjectFinder MakeTreeFinder(Object* root);

    // An object found by path; gives its reference back when it goes.
    class FoundObject {
    public:
        explicit FoundObject(const std::string& fullPath);
        ~FoundObject();
        FoundObject(const FoundObject&) = delete;
        FoundObject& operator=(const FoundObject&) = delete;
        Object* Get() const { return mObject; }
        Object* operator->() const { return mObject; }
        explicit operator bool() const { return mObject != nullptr; }

    private:
        Object* mObject;
    };

protected:
    // Runs `task` while the engine's sub-rate pass is held off (the object's
    // PauseSubrateWhileRunningTask); objects outside the server tree run it
    // at once.
    static void RunPaused(Object* object, const std::function<void()>& task);
    // Runs `task` once every queued sub-rate transaction of the object's
    // engine context has been taken.
    static void RunDrained(Object* object, const std::function<void()>& task);
    // The object's stored bytes; false for objects that do not store
    // themselves.
    static bool Save(Object* object, std::string& state);
    static bool Restore(Object* object, const std::string& state);
    // Save, run drained.
    static bool SaveDrained(Object* object, std::string& state);
};

} // namespace Quorvane
