#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Quorvane {

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class DatabaseTestFolder {
public:
    DatabaseTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-db-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "no temporary folder";
        mPath = pattern;
    }
    ~DatabaseTestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    DatabaseTestFolder(const DatabaseTestFolder&) = delete;
    DatabaseTestFolder& operator=(const DatabaseTestFolder&) = delete;

    std::string File(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

} // namespace Quorvane
