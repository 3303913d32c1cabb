#pragma once

#include "core/System/TemporaryFolder.h"

#include "System/SystemPaths.h"

#include <gtest/gtest.h>

namespace Quorvane::Testing {

// A test whose system paths all lie in a fresh temporary folder.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPreviousPrefix = SystemPaths::GetPrefix();
        SystemPaths::SetPrefix(mSandbox.Path().string());
    }
    void TearDown() override { SystemPaths::SetPrefix(mPreviousPrefix); }

    // The sandbox path of a system path.
    std::filesystem::path Real(const std::string& systemPath) const { return SystemPaths::Map(systemPath); }

    TemporaryFolder mSandbox;

private:
    std::string mPreviousPrefix;
};

} // namespace Quorvane::Testing
