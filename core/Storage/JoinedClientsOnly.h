#pragma once

#include <mutex>
#include <unordered_set>

namespace Quorvane {

class Object;

// A mark on an object whose value only a client that has joined the
// instrument may change over the network: the object service refuses every
// change of a marked object that comes from a connection that has not joined
// (ClientService Add), as the services refuse the requests that change the
// machine. The instrument's own changes (the panel, the engine) are not
// affected.
//
// The mark lives beside the object, not in it, so that no object grows for
// the few that carry it. An owner marks its object for as long as the object
// lives: a Mark member declared after the object it marks.
//
// Threads: any; one lock guards the marks.
class JoinedClientsOnly {
public:
    class Mark {
    public:
        explicit Mark(const Object& object) : mObject(&object) { Marks().Add(mObject); }
        ~Mark() { Marks().Remove(mObject); }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        const Object* const mObject;
    };

    static bool IsMarked(const Object& object) { return Marks().Contains(&object); }

private:
    class Set {
    public:
        void Add(const Object* object)
        {
            std::lock_guard lock(mMutex);
            mObjects.insert(object);
        }
        void Remove(const Object* object)
        {
            std::lock_guard lock(mMutex);
            mObjects.erase(object);
        }
        bool Contains(const Object* object)
        {
            std::lock_guard lock(mMutex);
            return mObjects.count(object) != 0;
        }

    private:
        std::mutex mMutex;
        std::unordered_set<const Object*> mObjects;
    };

    // Never destroyed: a mark may go after the static objects do.
    static Set& Marks()
    {
        static Set* const marks = new Set;
        return *marks;
    }
};

} // namespace Quorvane
