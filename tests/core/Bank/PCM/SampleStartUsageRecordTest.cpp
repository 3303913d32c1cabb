/*
 * Checks how a usage record counts registrations per user and per sample start, and how it
 * notifies users when it is destroyed. One user class counts the notifications, and a sample stub
 * without a data source keeps cache work out of the picture. The first test adds registrations and
 * takes them away again, while the second destroys the record and looks at who was told.
 */
#include "Bank/PCM/SampleStartUsageRecord.h"

#include <gtest/gtest.h>

#include <memory>

#include "Bank/PCM/SampleBase.h"

namespace Quorvane {
namespace {

// A sample without data: its cache operations find nothing to take, so only
// the record's bookkeeping shows.
class DatalessSample final : public SampleBase {
public:
    bool HasLinkedSample() const override { return false; }
    SampleDataSourceBase* GetDataSource() const override { return nullptr; }
    int GetLoopTuneTenthCents() const override { return 0; }
    bool IsLoopOff() const override { return true; }
    bool IsReversed() const override { return false; }
    bool HasGainBoost() const override { return false; }
    bool GetOption14() const override { return false; }
    std::uint32_t GetStartOffset(int) const override { return 0; }
    std::int64_t GetLastFrame() const override { return -1; }
    std::uint32_t GetLoopStart() const override { return 0; }
    std::int64_t GetReverseStartFrame() const override { return 0; }
    std::uint32_t GetReverseEndFrame() const override { return 0; }
    void GetStartDecoderState(int, int, int& a, int& b) const override { a = b = 0; }
};

class CountingUser final : public SampleStartUsageRecord::User {
public:
    void SampleStartUsageRecordGone(SampleStartUsageRecord& record) override
    {
        ++gone;
        // Kept only to compare addresses: the record is on its way out when this call arrives, so
        // a test must not use the pointer afterwards.
        last = &record;
    }
    int gone = 0;
    SampleStartUsageRecord* last = nullptr;
};

TEST(SampleStartUsageRecordTest, KeepsEveryUsersRegistrations)
{
    DatalessSample first;
    DatalessSample second;
    CountingUser a;
    CountingUser b;
    SampleStartUsageRecord record;
    // The call returns false but still registers, which is why the total below is 4 and not 3.
    EXPECT_FALSE(record.Register(a, first, 0, 0, false)) << "a sample without data has no caches to take";
    record.Register(a, first, 0, 0, false);
    record.Register(a, second, 3, 7, true);
    record.Register(b, first, 0, 0, false);
    EXPECT_EQ(record.GetRegistrationCount(), 4);
    // Equal registrations add up instead of merging: two from a and one from b give 3. The flag is
    // part of the key too, so the same start with false instead of true finds none.
    EXPECT_EQ(record.GetRegistrationCount(&first, 0, 0, false), 3);
    EXPECT_EQ(record.GetRegistrationCount(&second, 3, 7, true), 1);
    EXPECT_EQ(record.GetRegistrationCount(&second, 3, 7, false), 0);
    EXPECT_EQ(record.GetRegistrationCount(a), 3);

    EXPECT_EQ(record.UnregisterUser(a), 3);
    EXPECT_EQ(record.GetRegistrationCount(), 1);
    EXPECT_TRUE(record.IsUserKnown(a)) << "a user stays known until it is removed";
    EXPECT_EQ(record.UnregisterUser(a), 0);
    EXPECT_EQ(record.ForgetUser(b), 1);
    EXPECT_EQ(record.GetRegistrationCount(), 0);
}

TEST(SampleStartUsageRecordTest, TellsItsUsersWhenItGoes)
{
    DatalessSample sample;
    CountingUser registered;
    CountingUser joined;
    CountingUser removed;
    auto record = std::make_unique<SampleStartUsageRecord>();
    record->Register(registered, sample, 1, 1, false);
    record->AddUser(joined);
    record->Register(removed, sample, 2, 2, false);
    // Removing a user also drops its registrations, so only the one of the first user is left.
    record->RemoveUser(removed);
    EXPECT_FALSE(record->IsUserKnown(removed));
    EXPECT_EQ(record->GetRegistrationCount(), 1);
    // Saved before the reset, since the notification can only be compared with the address once
    // the record is gone.
    SampleStartUsageRecord* address = record.get();
    record.reset();
    EXPECT_EQ(registered.gone, 1);
    EXPECT_EQ(registered.last, address);
    EXPECT_EQ(joined.gone, 1);
    EXPECT_EQ(removed.gone, 0);
}

} // namespace
} // namespace Quorvane
