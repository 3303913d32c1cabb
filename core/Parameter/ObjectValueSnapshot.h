#pragma once

#include <string>
#include <vector>

#include "Storage/Object.h"

namespace Quorvane {

// The values of a set of objects, kept by full path so that they can be put
// back after the objects were deleted and created again (undo of signal
// deletions and type changes). The roots of the recorded objects' trees must
// outlive the snapshot.
class ObjectValueSnapshot {
public:
    struct Entry {
        std::string path;
        ParameterValue value;
    };

    // Appends the object's full path and value when the path finds the
    // object again from its root.
    void Record(Object* object);
    // Sets every recorded object found again by its path (DIRECT), in order;
    // true when every entry was found (and for an empty snapshot).
    bool Restore();

    const std::vector<Entry>& GetEntries() const { return mEntries; }

private:
    static Object* Find(Object* root, const std::string& path);

    std::vector<Entry> mEntries;
    std::vector<Object*> mRoots;  // the root each entry's path starts from
};

} // namespace Quorvane
