#pragma once

// Shared by the sample-bank tests: a private data root, files of given
// sizes, a collection registry, and counting the error lines of a call.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Bank/PCM/SampleCollectionRegistry.h"
#include "System/FileSystem.h"

namespace Quorvane::Testing {

// A fresh data root for one test, installed as the file system's root and
// removed afterwards.
class TemporaryDataRoot {
public:
    TemporaryDataRoot()
    {
        char pattern[] = "/tmp/sample-bank-test-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            mPath = pattern;
        FileSystem::GetInstance()->SetRootPath(mPath);
    }
    ~TemporaryDataRoot()
    {
        FileSystem::GetInstance()->SetRootPath("");
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    TemporaryDataRoot(const TemporaryDataRoot&) = delete;
    TemporaryDataRoot& operator=(const TemporaryDataRoot&) = delete;

    const std::string& GetPath() const { return mPath; }

private:
    std::string mPath;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes (sparse; reads as zeros).
inline void WriteSizedFile(const std::string& path, std::int64_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
}

inline int CountErrorLines(const std::string& text)
{
    int count = 0;
    for (std::size_t at = text.find("ERROR: "); at != std::string::npos; at = text.find("ERROR: ", at + 1))
        ++count;
    return count;
}

// Registers every collection, marking those for preloading as asked;
// installed for its lifetime.
class TestCollectionRegistry final : public SampleCollectionRegistry {
public:
    explicit TestCollectionRegistry(bool preload) : mPreload(preload) { Install(this); }
    ~TestCollectionRegistry() override { Install(nullptr); }

    bool IsCollectionRegistered(const ZarnUuid& collection) const override { return true; }
    bool IsPreloadCollection(const ZarnUuid& collection) const override { return mPreload; }
    bool FindMultiSampleBankReference(const ZarnUuid& multisample, ZarnUuid& bankReference) const override
    {
        return false;
    }

private:
    bool mPreload;
};

} // namespace Quorvane::Testing
