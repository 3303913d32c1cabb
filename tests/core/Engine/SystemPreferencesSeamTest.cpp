#include "Engine/SystemPreferencesSeam.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "System/SystemPaths.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

class SystemPreferencesSeamTest : public testing::Test {
protected:
    void SetUp() override
    {
        mRoot = fs::temp_directory_path() / ("prefs-seam-test-" + std::to_string(::getpid()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        mPreviousPrefix = SystemPaths::GetPrefix();
        SystemPaths::SetPrefix((mRoot / "system").string());
        const std::string script = SystemPaths::Map(SystemPaths::kUsbGadgetScript);
        fs::create_directories(fs::path(script).parent_path());
        std::ofstream(script) << "start\n#./network-rndis\n./network-ncm\n";
    }
    void TearDown() override
    {
        SystemPaths::SetPrefix(mPreviousPrefix);
        fs::remove_all(mRoot);
    }

    fs::path mRoot;
    std::string mPreviousPrefix;
};

TEST_F(SystemPreferencesSeamTest, LoadsWritesAndTellsMissingFromUnreadable)
{
    Context context;
    Context::ScopedInstall install(&context);
    SystemPreferences::Options options;
    options.file = mRoot / "Quorvane.preferences";
    options.writeDelayMs = 3600 * 1000;
    SystemPreferences preferences(options);
    SystemPreferencesSeam seam(preferences);
    EXPECT_EQ(seam.GetObject(), &preferences);

    EXPECT_EQ(seam.LoadSettings(), EngineSystemPreferences::LoadResult::MISSING);
    preferences.FindChildByName("Server Name")->SetValue(ParameterValue("Studio Synth"), Object::DIRECT);
    EXPECT_EQ(seam.GetServerName(), "Studio Synth");
    EXPECT_TRUE(seam.WriteSettings());
    EXPECT_EQ(seam.LoadSettings(), EngineSystemPreferences::LoadResult::LOADED);
    EXPECT_EQ(seam.GetGlobalChannel(), preferences.GetGlobalMidiChannel());

    std::ofstream(preferences.GetFile().GetPath(), std::ios::trunc) << "garbage";
    std::ofstream(preferences.GetFile().GetBackupPath(), std::ios::trunc) << "garbage";
    EXPECT_EQ(seam.LoadSettings(), EngineSystemPreferences::LoadResult::UNREADABLE);
    EXPECT_EQ(seam.GetServerName(), "Studio Synth");  // kept
}

TEST_F(SystemPreferencesSeamTest, EngineRestoresAndWritesTheRealPreferences)
{
    EngineContext context;
    Context::ScopedInstall install(&context);
    SystemPreferences::Options options;
    options.file = mRoot / "Quorvane.preferences";
    options.writeDelayMs = 3600 * 1000;
    SystemPreferences preferences(options);
    SystemPreferencesSeam seam(preferences);
    Engine& engine = context.GetEngine();
    engine.SetServices(EngineServices{nullptr, &seam, nullptr});

    Engine::StartOptions start;
    start.settingsFolder = mRoot.string();
    ASSERT_TRUE(engine.Start(start));
    EXPECT_EQ(context.GetServerRoot().FindObjectByPath("|System Preferences"), &preferences);
    preferences.FindChildByName("Server Name")->SetValue(ParameterValue("Stage Left"), Object::DIRECT);
    engine.Stop();
    EXPECT_EQ(context.GetServerRoot().FindObjectByPath("|System Preferences"), nullptr);
    ASSERT_TRUE(fs::exists(options.file));

    preferences.FindChildByName("Server Name")->SetValue(ParameterValue("changed"), Object::DIRECT);
    ASSERT_TRUE(engine.Start(start));
    EXPECT_EQ(seam.GetServerName(), "Stage Left");  // restored at start
    engine.Stop();
}

} // namespace
} // namespace Quorvane
