/*
 * Checks how a start-offset setting moves between the choice 0 to 8, the number stored for it and
 * the text shown. The stored mapping is tested through static functions and through the
 * descriptor's value conversions, which must agree. A stub multisample with a settable
 * start-offset count then drives the descriptor, because that count decides which choices are
 * valid and which starts the last two choices name.
 */
#include "SubRate/Components/PcmOsc/StartOffsetParameterDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"

namespace Quorvane {
namespace StartOffsetParameterDescriptorTests {

// A multisample that only answers its start-offset count.
class CountingMultiSample final : public MultiSampleBase {
public:
    explicit CountingMultiSample(int count) : mCount(count) {}
    std::string_view GetName() const override { return "Counting"; }
    std::string_view GetOwnerName() const override { return "User"; }
    int GetKeyZoneCount() const override { return 0; }
    MultiSampleKeyZoneBase* GetKeyZone(int) const override { return nullptr; }
    ZarnUuid GetUuid() const override { return {}; }
    int GetStartOffsetCount() const override { return mCount; }

private:
    int mCount;
};

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

TEST(StartOffsetParameterDescriptorTest, StoredFormsGoBothWaysAndLegatoAndLoopOnlySurvive)
{
    struct Case {
        int choice;
        int stored;
    };
    // Choice -> stored -> choice.
    const Case roundTrips[] = {{0, 0}, {1, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 14}, {6, 15}, {7, 1}, {8, 2}};
    StartOffsetParameterDescriptor descriptor;
    // Choices 1 to 6 are stored as the choice plus 9, so choice 3 becomes 12, while choices 7 and
    // 8 are stored as 1 and 2.
    for (const Case& c : roundTrips) {
        EXPECT_EQ(StartOffsetParameterDescriptor::ToStored(c.choice), c.stored) << c.choice;
        EXPECT_EQ(StartOffsetParameterDescriptor::FromStored(c.stored), c.choice) << c.stored;
        EXPECT_EQ(descriptor.ConvertValueToStorage(Int(c.choice)).GetAsInt(), c.stored) << c.choice;
        EXPECT_EQ(descriptor.ConvertValueFromStorage(Int(c.stored)).GetAsInt(), c.choice) << c.stored;
    }
    // Stored numbers outside the written set.
    const Case reads[] = {{7, 16}, {0, 3}, {0, 9}, {0, 17}, {0, 100}, {0, -1}};
    // Reading accepts more than writing produces: 16 reads as choice 7, although choice 7 is
    // written as 1. The other numbers here fall back to choice 0.
    for (const Case& c : reads)
        EXPECT_EQ(StartOffsetParameterDescriptor::FromStored(c.stored), c.choice) << c.stored;
}

TEST(StartOffsetParameterDescriptorTest, ChoicesAndTextsFollowTheStartOffsetCount)
{
    struct Case {
        int count;
        std::vector<int> valid;      // besides 0
        std::vector<std::string> texts;  // of choices 0 .. 8
    };
    // Choices 7 and 8 stand for the last two starts, and lower choices are valid for the starts
    // before those. Count 4 gives 1 and 2 as themselves, 7 as 3rd and 8 as 4th; count 1 leaves 7
    // without a start, so it reads Off. Count 20 behaves as count 8.
    const Case cases[] = {
        {0, {}, {"Off", "1st", "2nd", "3rd", "4th", "5th", "6th", "Off", "Off"}},
        {1, {8}, {"Off", "1st", "2nd", "3rd", "4th", "5th", "6th", "Off", "1st"}},
        {2, {7, 8}, {"Off", "1st", "2nd", "3rd", "4th", "5th", "6th", "1st", "2nd"}},
        {4, {1, 2, 7, 8}, {"Off", "1st", "2nd", "3rd", "4th", "5th", "6th", "3rd", "4th"}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}, {"Off", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"}},
        {20, {1, 2, 3, 4, 5, 6, 7, 8}, {"Off", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"}},
    };
    for (const Case& c : cases) {
        CountingMultiSample multiSample(c.count);
        StartOffsetParameterDescriptor descriptor;
        descriptor.UpdateFromMultiSample(&multiSample);
        std::vector<int> valid;
        for (int choice = 1; choice <= 8; ++choice)
            if (descriptor.IsValidValue(Int(choice)))
                valid.push_back(choice);
        EXPECT_TRUE(descriptor.IsValidValue(Int(0))) << c.count;
        EXPECT_EQ(valid, c.valid) << "count " << c.count;
        // Texts are checked for refused choices too: with count 0, choice 3 is not valid yet still
        // reads 3rd.
        for (int choice = 0; choice <= 8; ++choice)
            EXPECT_EQ(descriptor.ConvertValueToText(Int(choice)), c.texts[static_cast<std::size_t>(choice)])
                << "count " << c.count << ", choice " << choice;
    }
}

TEST(StartOffsetParameterDescriptorTest, WithoutAMultiSampleEveryChoiceIsKeptButNothingElse)
{
    StartOffsetParameterDescriptor descriptor;
    for (int choice = 0; choice <= 8; ++choice)
        EXPECT_TRUE(descriptor.IsValidValue(Int(choice))) << choice;
    EXPECT_FALSE(descriptor.IsValidValue(Int(9)));
    EXPECT_FALSE(descriptor.IsValidValue(Int(-1)));
    // A text value is refused even when its characters spell a valid choice.
    EXPECT_FALSE(descriptor.IsValidValue(ParameterValue("7")));
    EXPECT_STREQ(descriptor.GetName(), "MultiSample Set Velocity Zone Start Offset");
}

} // namespace StartOffsetParameterDescriptorTests
} // namespace Quorvane
