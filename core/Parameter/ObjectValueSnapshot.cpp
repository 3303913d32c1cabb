/*
 * Keeps object values under full paths instead of object pointers, so a value can go back to a new
 * object that has taken the old one's place. Record appends to two vectors in step, and Restore
 * reads both by the same index, searching from the stored root again.
 */
#include "Parameter/ObjectValueSnapshot.h"

namespace Quorvane {

namespace {

Object* RootOf(Object* object)
{
    while (Object* parent = object->GetParent())
        object = parent;
    return object;
}

} // namespace

void ObjectValueSnapshot::Record(Object* object)
{
    if (object == nullptr)
        return;
    Object* root = RootOf(object);
    std::string path = object->GetFullPath();
    // A path that leads nowhere now could not be restored later, so no entry is made.
    if (Find(root, path) == nullptr)
        return;
    mEntries.push_back(Entry{std::move(path), object->GetValue()});
    mRoots.push_back(root);
}

bool ObjectValueSnapshot::Restore()
{
    bool allFound = true;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        const Entry& entry = mEntries[i];
        // A missing object only clears the result; the entries after it are still restored.
        if (Object* object = Find(mRoots[i], entry.path))
            object->SetValue(entry.value, Object::DIRECT);
        else
            allFound = false;
    }
    return allFound;
}

Object* ObjectValueSnapshot::Find(Object* root, const std::string& path)
{
    // Paths start with the root's own path ("" for the unnamed root).
    const std::string rootPath = root->GetFullPath();
    if (path.compare(0, rootPath.size(), rootPath) != 0)
        return nullptr;
    return root->FindObjectByPath(path.c_str() + rootPath.size());
}

} // namespace Quorvane
