#pragma once

// An engine context over a sandbox data root of its own, for the tests that
// run the context with its sound library and database.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Database/SoundLibrary.h"
#include "Engine/EngineContext.h"
#include "System/FileSystem.h"

namespace Quorvane::Testing {

// A product that names itself "m52730" and trusts its clock.
class SandboxProduct : public SoundLibraryProduct {
public:
    std::string GetProductNameCode() override { return "m52730"; }
    bool IsDateAndTimeValid() override { return true; }
};

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// SetUp makes a fresh data root (mRoot) and makes it the file system's root,
// with no sound library yet; the test builds the context, and may rebuild it
// for a restart. TearDown ends the context and the library and removes the
// root. A test that adds to SetUp calls this one first.
class EngineContextSandbox : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-engine-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot.string());
        SoundLibrary::DeleteInstance();
    }
    void TearDown() override
    {
        mContext.reset();
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    // A new engine context (4 voices, a 1 MiB sample heap) in place of the
    // one there was.
    void BuildContext()
    {
        mContext.reset();
        EngineContext::Options options;
        options.voiceCount = 4;
        options.pcmHeapMegabytes = 1;
        mContext = std::make_unique<EngineContext>(options);
    }

    // BuildContext, then mProduct installed in the library the context
    // opened; null when the library or its database is not there.
    SoundLibrary* Build()
    {
        BuildContext();
        SoundLibrary* library = SoundLibrary::GetInstanceIfCreated();
        if (library == nullptr || library->GetDatabase() == nullptr)
            return nullptr;
        SoundLibraryServices services = library->GetServices();
        services.product = &mProduct;
        library->InstallServices(services);
        return library;
    }

    // A restart: the context and the library go, and come back as Build
    // makes them.
    SoundLibrary* Restart()
    {
        mContext.reset();
        SoundLibrary::DeleteInstance();
        return Build();
    }

    std::string DatabaseFile() const { return (mRoot / "Internal" / "Database" / "quorvane.db").string(); }

    std::filesystem::path mRoot;
    SandboxProduct mProduct;
    std::unique_ptr<EngineContext> mContext;
};

} // namespace Quorvane::Testing
