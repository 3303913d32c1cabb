#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Common {

// Where the context registers the product's file types for the current
// user: text values by whole key path (a path ending in a backslash names
// the key's default value), as the desktop's registry takes them.
class FileTypeRegistry {
public:
    virtual ~FileTypeRegistry() = default;
    // Failures are not reported.
    virtual void SetValue(const std::string& keyPath, const std::string& value) = 0;
};

// This desktop has no registry of file types that the updater writes: the
// values are recorded, in order, and nothing else happens.
class RecordingFileTypeRegistry : public FileTypeRegistry {
public:
    void SetValue(const std::string& keyPath, const std::string& value) override;
    const std::vector<std::pair<std::string, std::string>>& GetValues() const { return mValues; }

private:
    std::vector<std::pair<std::string, std::string>> mValues;
};

} // namespace Quorvane::Common
