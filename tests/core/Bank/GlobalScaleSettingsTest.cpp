/*
 * Checks the pitch offset that the global scale settings give a note, from the preferences' scale
 * list down to the scale table. The fixture loads a table with two records; the test then adds
 * list entries that refer to them by UUID, selects one and asks for offsets. Changed preferences
 * reach the settings through the refreshScaleSettings callback.
 */
#include "Bank/GlobalScaleSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "Bank/ScaleTable.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "TestScaleRecords.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

const Uuid kHalf = Uuid::Parse("5a61726e-0000-0000-000a-000000000000");
const Uuid kQuarter = Uuid::Parse("5a61726e-0000-0000-000a-000000000001");
const Uuid kUnknown = Uuid::Parse("00000000-1111-2222-3333-444444444444");

class GlobalScaleSettingsTest : public testing::Test {
protected:
    GlobalScaleSettingsTest()
    {
        // The process id keeps test processes that run at the same time from removing each other's
        // folder.
        mRoot = fs::temp_directory_path() / ("global-scale-test-" + std::to_string(::getpid()));
        fs::create_directories(mRoot);
        mRecords.Add(3, kHalf, OctaveWithSecondEntry("Half", 0.5f));
        mRecords.Add(4, kQuarter, OctaveWithSecondEntry("Quarter", 0.25f));
        mTable.LoadAll();
    }
    ~GlobalScaleSettingsTest() override { fs::remove_all(mRoot); }

    SystemPreferences::Options Options()
    {
        SystemPreferences::Options options;
        options.file = mRoot / SystemPreferences::kFileName;
        options.writeDelayMs = 60000;
        options.announceDelayMs = 60000;
        // The preferences' scale-settings refresh re-resolves their entries.
        options.refreshScaleSettings = [this] {
            // The preferences are built before mSettings and outlive it, so there may be no
            // settings to refresh yet.
            if (mSettings)
                mSettings->Refresh();
        };
        return options;
    }
    static void Set(SystemPreferences& preferences, const std::string& path, const ParameterValue& value)
    {
        Object* object = preferences.FindObjectByPath(path.c_str());
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(value, Object::DIRECT);
    }

    fs::path mRoot;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    TestScaleRecords mRecords;
    // Holds the address of mRecords, so it must stay declared after it: members are destroyed in
    // reverse order.
    ScaleTable mTable{&mRecords};
    std::unique_ptr<GlobalScaleSettings> mSettings;
};

TEST_F(GlobalScaleSettingsTest, TheSelectedEntryGivesTheOffset)
{
    SystemPreferences preferences(Options());
    ObjectTreeLock::WriteGuard guard(mContext.GetObjectTreeLock());
    mSettings = std::make_unique<GlobalScaleSettings>(preferences, mTable, mContext);
    EXPECT_EQ(mSettings->GetPitchOffset(61), 0);  // no entries
    EXPECT_FALSE(mSettings->IsOn());

    ASSERT_EQ(preferences.GetScaleListObject().CreateChildObject(-1, 3, Object::DIRECT), 3);
    Set(preferences, "Scale List|0|Scale Id", ParameterValue(kHalf));
    Set(preferences, "Scale List|1|Scale Id", ParameterValue(kQuarter));
    Set(preferences, "Scale List|1|Base Key", ParameterValue(std::int32_t{2}));
    Set(preferences, "Scale List|2|Scale Id", ParameterValue(kUnknown));
    Set(preferences, "Use Global Scale", ParameterValue(std::int32_t{1}));
    EXPECT_TRUE(mSettings->IsOn());

    struct Case {
        int selection;
        int note;
        std::int32_t offset;
    };
    // Offsets are 1/65536 semitone, and the entry is picked by the note's distance from the base
    // key within the octave. With base key 2, note 63 is 61 steps up, 61 % 12 = 1, the second
    // entry: 0.25 * 65536 = 16384. Note 61 gives 59 % 12 = 11, an entry without an offset.
    const Case cases[] = {
        {0, 61, 32768},
        {0, 62, 0},
        {1, 63, 16384},
        {1, 61, 0},
        {2, 61, 0},  // a UUID that no scale record has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        Set(preferences, "Scale", ParameterValue(std::int32_t{c.selection}));
        EXPECT_EQ(mSettings->GetPitchOffset(c.note), c.offset);
    }

    // Removing entries refreshes as well: the selection then names none.
    Set(preferences, "Scale", ParameterValue(std::int32_t{1}));
    ASSERT_TRUE(preferences.GetScaleListObject().DeleteChildObject(0, 3, Object::DIRECT));
    EXPECT_EQ(mSettings->GetPitchOffset(63), 0);
    // The settings were built on the local preferences, so they must go before the preferences
    // leave scope; the fixture's member would otherwise outlive them.
    mSettings.reset();
}

} // namespace
} // namespace Quorvane
