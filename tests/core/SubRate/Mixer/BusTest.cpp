/*
 * Checks how buses take and give back numbers in a list, and how a bus stores its name. A bus
 * takes the lowest free number when it is built and keeps it when others come and go, while its
 * name as a child of the list follows its position. The list records the numbers in use, at most
 * four, as a bit mask.
 */
#include "SubRate/Mixer/Bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/BusList.h"
#include "SubRate/Mixer/OutputBusSelector.h"
#include "TestSupport/MixerPerformanceStandIn.h"

namespace Quorvane {
namespace {

using Testing::MixerPerformanceStandIn;

std::vector<int> Numbers(BusList& list)
{
    std::vector<int> numbers;
    for (int i = 0; i < list.GetSignalCount(); ++i)
        numbers.push_back(list.GetSignal(i)->GetBusNumber());
    return numbers;
}

class BusTest : public testing::Test {
protected:
    BusTest() : install(&context) { MixerSignalPorts::Install(context, &ports); }
    // This body runs before the members are destroyed, so the context no longer refers to the
    // ports when they go.
    ~BusTest() override { MixerSignalPorts::Install(context, nullptr); }

    Context context;
    Context::ScopedInstall install;
    Testing::MixerPortsStandIn ports;
    BusList list;
};

TEST_F(BusTest, NumbersStayWithTheirBusesAndFreedOnesAreReused)
{
    EXPECT_EQ(list.CreateChildObject(0, 3, Object::DIRECT), 3);
    EXPECT_EQ(Numbers(list), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(list.DeleteChildObject(1, 1, Object::DIRECT));
    EXPECT_EQ(Numbers(list), (std::vector<int>{0, 2}));
    EXPECT_STREQ(list.GetSignal(1)->GetName(), "1");
    EXPECT_EQ(list.GetAllocationMask(), 0b101u);
    EXPECT_EQ(list.GetAllocatedCount(), 2);

    // Numbers 0 and 2 are taken, so the new bus gets 1 although it stands at position 2. The next
    // one is put in front and gets 3, the last number left.
    list.CreateChildObject(2, 1, Object::DIRECT);
    EXPECT_EQ(Numbers(list), (std::vector<int>{0, 2, 1}));
    EXPECT_STREQ(list.GetSignal(2)->GetName(), "2");
    list.CreateChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(Numbers(list), (std::vector<int>{3, 0, 2, 1}));
    EXPECT_EQ(list.CreateChildObject(4, 1, Object::DIRECT), 0);  // at most four

    list.DeleteChildObject(0, 4, Object::DIRECT);
    EXPECT_EQ(list.GetAllocationMask(), 0u);
    EXPECT_EQ(list.GetAllocatedCount(), 0);
}

TEST_F(BusTest, ABusBeyondTheFourNumbersHasNone)
{
    list.CreateChildObject(0, 4, Object::DIRECT);
    {
        // This bus holds no number, so destroying it at the end of the scope must not clear a bit
        // of the mask.
        Bus extra("extra", &list);
        EXPECT_EQ(extra.GetBusNumber(), Bus::kNoBusNumber);
        EXPECT_EQ(list.GetAllocatedCount(), 4);
    }
    EXPECT_EQ(list.GetAllocationMask(), 0b1111u);
    EXPECT_EQ(list.GetAllocatedCount(), 4);
}

TEST_F(BusTest, StoresAndRecallsItsName)
{
    Bus bus("0", &list);
    EXPECT_STREQ(bus.GetStorageTypeName(), "Performance.Bus");
    EXPECT_EQ(bus.GetNameParameter().GetRawValue(), "");
    bus.GetNameParameter().SetValue(ParameterValue("Drums"), Object::DIRECT);
    std::string buffer;
    ASSERT_TRUE(bus.WriteToBuffer(buffer));
    ZarnProtocolMessage::Performance_Bus message;
    ASSERT_TRUE(message.ParseFromString(buffer));
    ASSERT_TRUE(message.has_name());

    Bus copy("1", &list);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetNameParameter().GetRawValue(), "Drums");
    // An empty buffer is a valid message, so reading succeeds and the name becomes empty instead
    // of staying "Drums".
    ASSERT_TRUE(copy.ReadFromBuffer(std::string()));  // no `name`
    EXPECT_EQ(copy.GetNameParameter().GetRawValue(), "");
}

TEST_F(BusTest, ARecalledUnnamedBusShowsItsPosition)
{
    MixerPerformanceStandIn performance;
    performance.AddBuses({"A", "B"});
    OutputBusSelector selector("Bus", &performance, 1, nullptr);
    // Recalling an empty message takes the name "B" away, so the selector falls back to the
    // position of the bus.
    ASSERT_TRUE(performance.BusAt(1).ReadFromBuffer(std::string()));
    EXPECT_EQ(selector.ConvertValueToText(ParameterValue(std::int32_t{3})), "(Bus 1)");
}

} // namespace
} // namespace Quorvane
