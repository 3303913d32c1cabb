/*
 * Covers how DefaultScaleSettings joins a context's scale table with the system preferences. Its
 * construction installs the table and a refresh component in the context, and Connect creates the
 * settings that resolve the chosen scale. A refresh reaches those settings by two routes:
 * ScaleSettingsRefresh::Request on the context, and the function handed to the preferences in
 * their options. The order of life is scales, preferences, Connect, Disconnect, then the
 * preferences destroyed before the scales.
 */
#include "platform/DefaultScaleSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "Bank/GlobalScaleSettings.h"
#include "Bank/ScaleSettingsRefresh.h"
#include "Bank/ScaleTable.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "core/Bank/TestScaleRecords.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

// Links the two sides of the tests: the preferences' list entry stores this id, and the fixture's
// records hold a scale under it.
const Uuid kHalf = Uuid::Parse("5a61726e-0000-0000-000a-000000000000");

class DefaultScaleSettingsTest : public testing::Test {
protected:
    DefaultScaleSettingsTest()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        mRoot = fs::temp_directory_path() / ("default-scale-settings-test-" + std::to_string(::getpid()));
        fs::create_directories(mRoot);
        mRecords.Add(3, kHalf, OctaveWithSecondEntry("Half", 0.5f));
    }
    ~DefaultScaleSettingsTest() override { fs::remove_all(mRoot); }

    SystemPreferences::Options Options(DefaultScaleSettings& scales)
    {
        SystemPreferences::Options options;
        options.file = mRoot / SystemPreferences::kFileName;
        // A minute for both delays is meant to keep delayed writes and announcements out of a
        // test's short run.
        options.writeDelayMs = 60000;
        options.announceDelayMs = 60000;
        // The preferences get the function when they are constructed, which is before Connect, so
        // it has to be callable while there are no settings yet.
        options.refreshScaleSettings = scales.GetRefreshFunction();
        return options;
    }
    static void Set(SystemPreferences& preferences, const std::string& path, const ParameterValue& value)
    {
        Object* object = preferences.FindObjectByPath(path.c_str());
        // A failed assertion here ends this helper and not the calling test, which goes on with
        // the failure recorded.
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(value, Object::DIRECT);
    }
    // The system-wide scale on, entry 0 chosen and naming kHalf, while the
    // table has no records yet.
    static void ChooseHalfWithoutRecords(SystemPreferences& preferences)
    {
        // The entry is created first, because the path with index 0 below leads to an object only
        // once the list has that entry.
        ASSERT_EQ(preferences.GetScaleListObject().CreateChildObject(-1, 1, Object::DIRECT), 1);
        Set(preferences, "Scale List|0|Scale Id", ParameterValue(kHalf));
        Set(preferences, "Use Global Scale", ParameterValue(std::int32_t{1}));
        Set(preferences, "Scale", ParameterValue(std::int32_t{0}));
    }

    fs::path mRoot;
    Context mContext;
    // Declared after the context and therefore destroyed before it.
    Context::ScopedInstall mInstall{&mContext};
    TestScaleRecords mRecords;
};

// No sound library has opened a database here: the table reads no scale.
TEST_F(DefaultScaleSettingsTest, TheTableAndTheRefreshAreInstalledWithoutAnOpenDatabase)
{
    DefaultScaleSettings scales(mContext);
    EXPECT_EQ(mContext.GetComponent<ScaleTable>(), &scales.GetTable());
    EXPECT_EQ(scales.GetTable().GetCount(), 0);
    EXPECT_EQ(scales.GetTable().FindByUuid(kHalf), nullptr);
    const ScaleSettingsRefresh* refresh = mContext.GetComponent<ScaleSettingsRefresh>();
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(refresh->function);
    // Nothing to refresh before the preferences are connected.
    EXPECT_EQ(scales.GetSettings(), nullptr);
    ScaleSettingsRefresh::Request(mContext);
    scales.GetRefreshFunction()();
    EXPECT_EQ(scales.GetSettings(), nullptr);
}

TEST_F(DefaultScaleSettingsTest, BothRefreshesReachTheConnectedSettings)
{
    struct Case {
        const char* name;
        std::function<void(Context&, SystemPreferences&)> refresh;
    };
    // Each case sets off one of the two routes from the same starting point. The second adds
    // another list entry, which is not the chosen one: the change of the list alone has to bring
    // the refresh.
    const Case cases[] = {
        {"the context's refresh (a scale entry changed)", [](Context& context, SystemPreferences&) {
             ScaleSettingsRefresh::Request(context);
         }},
        {"the preferences' refresh (their scale list changed)", [](Context&, SystemPreferences& preferences) {
             ASSERT_EQ(preferences.GetScaleListObject().CreateChildObject(-1, 1, Object::DIRECT), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context context;
        Context::ScopedInstall install(&context);
        // Constructed before the preferences, which take its refresh function, and so destroyed
        // after them.
        DefaultScaleSettings scales(context);
        SystemPreferences preferences(Options(scales));
        scales.Connect(preferences);
        ASSERT_NE(scales.GetSettings(), nullptr);
        EXPECT_EQ(context.GetComponent<ScaleTable>(), &scales.GetTable());
        {
            // The list and its values are changed under the tree's write lock, which is held
            // through the refresh and released before Disconnect.
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            ChooseHalfWithoutRecords(preferences);
            EXPECT_TRUE(scales.GetSettings()->IsOn());
            // The scale is switched on, but its id matches nothing in the empty table, so the note
            // stays unshifted.
            EXPECT_EQ(scales.GetSettings()->GetPitchOffset(61), 0);

            // The records arrive: the entry resolves to a scale only when
            // the settings are refreshed.
            scales.GetTable().SetRecords(&mRecords);
            scales.GetTable().LoadAll();
            // Loading the records alone changes nothing: the settings keep what they resolved
            // before.
            EXPECT_EQ(scales.GetSettings()->GetPitchOffset(61), 0);
            c.refresh(context, preferences);
            // Note 61 is 5 * 12 + 1, the second step of its octave and the entry the record sets
            // to 0.5. The expected offset is 0.5 * 65536 = 32768.
            EXPECT_EQ(scales.GetSettings()->GetPitchOffset(61), 32768);
        }
        scales.Disconnect();
    }
}

TEST_F(DefaultScaleSettingsTest, AfterDisconnectNeitherRefreshCallsAnything)
{
    // Both are held by pointer so that the test can destroy them in the program's order while the
    // context lives on.
    auto scales = std::make_unique<DefaultScaleSettings>(mContext);
    auto preferences = std::make_unique<SystemPreferences>(Options(*scales));
    scales->Connect(*preferences);
    ASSERT_NE(scales->GetSettings(), nullptr);

    scales->Disconnect();
    EXPECT_EQ(scales->GetSettings(), nullptr);
    ASSERT_NE(mContext.GetComponent<ScaleSettingsRefresh>(), nullptr);
    // The component stays in the context with an empty function, so a later request finds nothing
    // to call and no pointer to the destroyed scales.
    EXPECT_FALSE(mContext.GetComponent<ScaleSettingsRefresh>()->function);
    // Connecting again does nothing; a list change refreshes nothing.
    scales->Connect(*preferences);
    EXPECT_EQ(scales->GetSettings(), nullptr);
    {
        ObjectTreeLock::WriteGuard tree(mContext.GetObjectTreeLock());
        // The preferences still hold the function from their options, so this change calls it
        // after the disconnect.
        ASSERT_EQ(preferences->GetScaleListObject().CreateChildObject(-1, 1, Object::DIRECT), 1);
    }
    // The program's order: the preferences go, then the scales; the
    // context's refresh outlives both and calls nothing.
    preferences.reset();
    scales.reset();
    ScaleSettingsRefresh::Request(mContext);
}

} // namespace
} // namespace Quorvane
