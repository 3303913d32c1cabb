/*
 * Gives a test its own folder on disk and helpers that write and read whole files byte for byte.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace Quorvane::Testing {

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp overwrites the six X with a unique ending, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-system-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        // Resolve links (a temporary folder may itself lie behind one).
        mPath = std::filesystem::canonical(pattern);
    }
    ~TemporaryFolder()
    {
        // With an error code remove_all does not throw on a file system error; an exception
        // leaving a destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    std::string operator/(const std::string& relative) const { return (mPath / relative).string(); }

private:
    std::filesystem::path mPath;
};

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// A file that cannot be opened reads as empty text, so a missing file and an empty one look the
// same.
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace Quorvane::Testing
