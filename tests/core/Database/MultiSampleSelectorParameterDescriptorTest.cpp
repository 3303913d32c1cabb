/*
 * Checks how the multisample selector turns a UUID into display text. A UUID that IsMakerUuid
 * accepts carries a bank number and a position and is looked up in SampleBankManager, while other
 * UUIDs are looked up in the sound database. The fixture registers a small bank in the shared
 * manager before each test and removes it afterwards. The statement log of mDatabase shows which
 * way was taken: it stays empty for maker content and gains one entry for a database name.
 */
#include "Database/MultiSampleSelectorParameterDescriptor.h"

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/ZarnUuid.h"
#include "SelectorLibraryFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Carries nothing but a name, since the selector's text is all these tests look at. It reports no
// key zones, so null from GetKeyZone agrees with the count.
class NamedMultiSample final : public MultiSampleBase {
public:
    explicit NamedMultiSample(std::string name) : mName(std::move(name)) {}
    std::string_view GetName() const override { return mName; }
    std::string_view GetOwnerName() const override { return "Zarn"; }
    int GetKeyZoneCount() const override { return 0; }
    MultiSampleKeyZoneBase* GetKeyZone(int) const override { return nullptr; }
    ZarnUuid GetUuid() const override { return ZarnUuid(); }

private:
    std::string mName;
};

// A maker bank whose multisamples are only names.
class NamesBank final : public SampleBankBase {
public:
    // The names are taken by value and then moved out one by one, so the order of the list becomes
    // the positions: "Grand" is 0 and "Strings" is 1.
    NamesBank(std::uint16_t bankNumber, std::vector<std::string> names) : SampleBankBase(0, bankNumber)
    {
        for (std::string& name : names)
            mMultiSamples.push_back(std::make_unique<NamedMultiSample>(std::move(name)));
    }
    std::string_view GetName() const override { return "Names"; }
    int GetMultiSampleCount() const override { return static_cast<int>(mMultiSamples.size()); }
    int GetSampleCount() const override { return 0; }
    MultiSampleBase* GetMultiSample(int index) const override
    {
        // Both ends are checked, so with two names index 2 gives null instead of reading past the
        // vector. The bank keeps ownership of what it returns.
        return index >= 0 && index < GetMultiSampleCount() ? mMultiSamples[index].get() : nullptr;
    }
    SampleBase* GetSample(int) const override { return nullptr; }

private:
    std::vector<std::unique_ptr<NamedMultiSample>> mMultiSamples;
};

class MultiSampleSelectorTest : public SelectorLibraryFixture {
protected:
    static constexpr std::uint16_t kBank = 0x0123;

    MultiSampleSelectorTest()
    {
        // The manager is shared by the whole process, so the destructor has to delete the bank
        // under this same key or it would still be there for later tests.
        SampleBankManager::GetInstance()->AddBank(GetSampleBankKey(0, kBank),
                                                  std::make_unique<NamesBank>(kBank, std::vector<std::string>{
                                                                                         "Grand", "Strings"}));
    }
    ~MultiSampleSelectorTest() override { SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(0, kBank), {}); }

    static Uuid MakerMultiSample(std::uint16_t bank, std::uint32_t position)
    {
        // The leading 0 matches the 0 in the fixture's GetSampleBankKey call; with another value
        // the UUID would not point to the registered bank.
        return Uuid(ZarnUuid(0, bank, ZarnUuid::kKindMultiSample, position).GetBytes());
    }
};

TEST_F(MultiSampleSelectorTest, MakerMultiSamplesAreNamedFromTheBanksWithoutAQuery)
{
    const MultiSampleSelectorParameterDescriptor& selector = MultiSampleSelectorParameterDescriptor::GetInstance();
    EXPECT_STREQ(selector.GetName(), "MultiSampleSelectorParameterDescriptor");
    EXPECT_EQ(selector.GetAssociatedDatabaseTypes()[0], Db::DATA_TYPE_MULTISAMPLE);
    EXPECT_EQ(selector.GetAssociatedDatabaseTypes()[1], 0);
    EXPECT_TRUE(selector.AllowUndo());
    struct Case {
        Uuid uuid;
        const char* text;
    };
    // Position 2 is the first one past the two names, and kBank + 1 is a bank number this fixture
    // does not register. A failed lookup gives the text "None", not an empty string.
    const Case cases[] = {
        {MakerMultiSample(kBank, 0), "Grand"},
        {MakerMultiSample(kBank, 1), "Strings"},
        {MakerMultiSample(kBank, 2), "None"},         // no multisample there
        {MakerMultiSample(kBank + 1, 0), "None"},     // bank not loaded
        {MakerMultiSample(kBank, 0xFFFFFFFFu), "None"},
    };
    // Empties the log of statements run during setup, so the check after the loop sees just those
    // of the conversions.
    mDatabase.TakeLog();
    for (const Case& c : cases) {
        ASSERT_TRUE(IsMakerUuid(c.uuid));
        EXPECT_EQ(selector.ConvertValueToText(ParameterValue(c.uuid)), c.text) << c.uuid.ToString();
    }
    // No statement ran for the "None" cases either: a maker UUID that is not found does not fall
    // back to the database.
    EXPECT_TRUE(mDatabase.TakeLog().empty());
}

TEST_F(MultiSampleSelectorTest, OtherUuidsAreNamedFromTheDatabase)
{
    // The maker's UUID with byte 6 set is no maker content.
    Uuid::Bytes bytes = MakerMultiSample(kBank, 0).GetBytes();
    // This one byte is enough to make IsMakerUuid refuse a UUID that otherwise still names
    // "Grand", so the expected "User Grand" can come from the row alone.
    bytes[6] = 1;
    const Uuid user(bytes);
    ASSERT_FALSE(IsMakerUuid(user));
    SoundDatabase::Record record;
    record.set_data_type(Db::DATA_TYPE_MULTISAMPLE);
    record.mutable_info()->set_name("User Grand");
    record.mutable_info()->set_uuid(user.ToBuffer());
    mDatabase.Database().WriteRecordGetRowId(record);
    mDatabase.TakeLog();

    const MultiSampleSelectorParameterDescriptor& selector = MultiSampleSelectorParameterDescriptor::GetInstance();
    EXPECT_EQ(selector.ConvertValueToText(ParameterValue(user)), "User Grand");
    EXPECT_EQ(mDatabase.TakeLog().size(), 1u);
    // The test writes no row with this UUID, and the next value is an integer instead of a UUID;
    // both end in "None".
    EXPECT_EQ(selector.ConvertValueToText(ParameterValue(OpenSoundDatabase::MakeUuid(9))), "None");
    EXPECT_EQ(selector.ConvertValueToText(ParameterValue(std::int64_t{1})), "None");
}

} // namespace
} // namespace Quorvane
