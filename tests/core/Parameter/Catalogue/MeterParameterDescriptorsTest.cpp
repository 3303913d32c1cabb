/*
 * Checks the ranges, units and text forms of the meter descriptors, and then the order of their
 * ids. The descriptors come from shared catalogue getters. The upper limit of the CPU usage meter
 * is not fixed: it follows the cycle budget held by the CpuInfo singleton. The first test
 * therefore changes process-wide state and has to put it back before it ends.
 */
#include "Parameter/Catalogue/MeterParameterDescriptors.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Context/CpuInfo.h"
#include "Parameter/Catalogue/DebugSettingsDescriptors.h"
#include "Parameter/Catalogue/ProgramPatchDescriptors.h"
#include "Parameter/Catalogue/SystemMeterDescriptors.h"

namespace Quorvane {
namespace MeterParameterDescriptorsTests {

TEST(MeterParameterDescriptorsTest, RangesAndTexts)
{
    const EngineLoadDescriptors& load = GetEngineLoadDescriptors();
    const SystemMeterDescriptors& d = GetSystemMeterDescriptors();
    struct Case {
        const ParameterDescriptor* descriptor;
        int maximum;
        const char* unit;
    };
    const Case cases[] = {
        {&load.availableStorage, 500000000, "KB"}, {&load.diskThroughput, 150000000, "bytes/sec"},
        {&load.streamingBuffers, 96, "buffers"},   {&d.effectSlots, 28, "effects"},
        {&d.patchSlots, 8, "patches"},          {&d.mixerChannels, 8, "mixer channels"},
        {&d.cpuTemperature, 90000, "Celsius"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor->GetName());
        EXPECT_EQ(c.descriptor->GetMinimumInt(), 0);
        EXPECT_EQ(c.descriptor->GetMaximumInt(), c.maximum);
        EXPECT_EQ(c.descriptor->GetUnitText(), c.unit);
    }
    // The temperature is an integer in thousandths shown with two decimals, so 48312 reads 48.31.
    // Parsing scales back up: 45.5 becomes 45500.
    EXPECT_EQ(d.cpuTemperature.ConvertValueToText(ParameterValue(std::int32_t{45000})), "45.00");
    EXPECT_EQ(d.cpuTemperature.ConvertValueToText(ParameterValue(std::int32_t{48312})), "48.31");
    EXPECT_EQ(d.cpuTemperature.ConvertTextToValue("45.5").GetAsInt(), 45500);
    const ParameterDescriptor& tempo = GetProgramPatchDescriptors().systemTempo;
    EXPECT_EQ(tempo.ConvertValueToText(ParameterValue(std::int32_t{12000})), "120.00");
    EXPECT_EQ(tempo.GetMaximumInt(), 100000);

    CpuInfo& info = CpuInfo::GetInstance();
    // Saved so that the last line of the test can restore it. The checks in between are EXPECT,
    // which carry on after a failure, so the restore is still reached.
    const std::uint32_t budget = info.GetCycleBudget();
    info.SetCycleBudget(0);
    EXPECT_EQ(load.cpuUsage.GetMaximumInt(), 0);
    info.SetCycleBudget(2666);
    EXPECT_EQ(load.cpuUsage.GetMaximumInt(), 2666);
    EXPECT_EQ(load.cpuUsage.GetUnitText(), "cycles");
    info.SetCycleBudget(budget);
}

// The meters take their ids before main, in the catalogue's order.
TEST(MeterParameterDescriptorsTest, MetersAreBuiltInOrderBeforeTheProgramPatches)
{
    const EngineLoadDescriptors& load = GetEngineLoadDescriptors();
    const SystemMeterDescriptors& d = GetSystemMeterDescriptors();
    EXPECT_EQ(load.cpuUsage.GetID(), load.voiceVectors.GetID() + 1);
    // A distance of 3 leaves two ids between these meters, so a meter added or moved between them
    // shows up here.
    EXPECT_EQ(load.streamingBuffers.GetID(), load.cpuUsage.GetID() + 3);
    EXPECT_EQ(d.voiceVectorCount.GetID(), d.effectSlots.GetID() + 6);
    EXPECT_LT(d.voiceVectorCount.GetID(), GetProgramPatchDescriptors().systemTempo.GetID());
}

} // namespace MeterParameterDescriptorsTests
} // namespace Quorvane
