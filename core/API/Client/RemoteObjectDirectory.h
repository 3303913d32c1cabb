#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Storage/ObjectReference.h"

namespace Quorvane {

class RemoteFileSystem;
class RemoteSoundLibrary;

// The desktop client's directory of the instrument's objects and services:
// objects by id, by "|" path and in bulk, the remote file system and sound
// library, and the identity of the instrument joined last. The Client
// implements it. (The engine context's own ObjectDirectory is the
// instrument's id map, a different thing.)
class RemoteObjectDirectory {
public:
    virtual ~RemoteObjectDirectory() = default;

    // A counted reference to the object, or null.
    virtual ObjectReference GetObject(std::int64_t objectId) = 0;
    virtual ObjectReference GetObjectByPath(const std::string& path) = 0;
    // One reference per path, in order (null where there is none).
    virtual bool GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects) = 0;
    // The object at the path and everything below it.
    virtual bool GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects) = 0;
    // Never null.
    virtual RemoteFileSystem* GetFileSystem() = 0;
    // Null while not joined.
    virtual RemoteSoundLibrary* GetSoundLibrary() = 0;
    virtual std::string GetProductName() = 0;
    virtual std::string GetProductNameCode() = 0;
    virtual std::string GetProductVersion() = 0;
};

} // namespace Quorvane
