// StartVoiceLanesWithoutCommon, which the wave sequencer's sample lane calls
// to restart a lane's coefficients: for every model it writes exactly what
// StartVoiceLanes writes for the masked lanes, except the common input and
// output gains, which it leaves alone.

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"
#include "FilterAllocationCounter.h"
#include "FilterModelTestVoices.h"

namespace Quorvane {
namespace FilterStartVoiceLanesWithoutCommonTests {

using FilterTest::FilterModelTest;
using FilterTest::FilterModelTestVoices;

void SetInt(ServerObject& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

struct alignas(kFilterBlockStorageAlignment) BlockStorage {
    unsigned char bytes[kFilterBlockStorageSize] = {};
};

class FilterStartVoiceLanesWithoutCommonTest : public FilterModelTest {};

TEST_F(FilterStartVoiceLanesWithoutCommonTest, WritesTheModelsStartValuesAndKeepsTheCommonGains)
{
    const Float4 sentinel(7.0f, -3.0f, 0.125f, 42.0f);
    for (int type = 1; type <= 15; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<FilterBase> model(CreateFilterModel(type, nullptr));
        SetInt(model->GetInputTrim(), 6000);
        SetInt(model->GetOutputLevel(), 8000);
        if (model->HasResonance())
            SetInt(model->GetResonance(), 7000);

        // A vector that has run one block at one cutoff, then the cutoff
        // moves before the masked lanes restart.
        FilterModelTestVoices voices({48, 60, 72, 84});
        BlockStorage base;
        FilterBaseAudioRateParams* running = model->InitializeAudioRateParams(base.bytes);
        ASSERT_NE(running, nullptr);
        SetInt(model->GetFrequency(), 9000);
        model->UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), *running, true);
        SetInt(model->GetFrequency(), 5000);

        BlockStorage withCommonStorage, withoutCommonStorage;
        FilterBaseAudioRateParams* withCommon = running->CloneInto(withCommonStorage.bytes);
        FilterBaseAudioRateParams* withoutCommon = running->CloneInto(withoutCommonStorage.bytes);
        FilterSubRateStorage withCommonMemory = voices.GetStorage();
        FilterSubRateStorage withoutCommonMemory = voices.GetStorage();
        withoutCommon->inputTrim = sentinel;
        withoutCommon->outputLevel = sentinel;

        const Float4 mask = FilterLanes::MaskFromBits(0b0101);
        model->StartVoiceLanes(voices.GetVector(), withCommonMemory, *withCommon, mask);
        FilterTest::AllocationCount count;
        model->StartVoiceLanesWithoutCommon(voices.GetVector(), withoutCommonMemory, *withoutCommon, mask);
        EXPECT_EQ(count.Stop(), 0u);

        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(withoutCommon->inputTrim.GetLane(lane), sentinel.GetLane(lane)) << lane;
            EXPECT_EQ(withoutCommon->outputLevel.GetLane(lane), sentinel.GetLane(lane)) << lane;
        }
        // The restart did change the model's own start values.
        EXPECT_NE(std::memcmp(withCommonStorage.bytes, base.bytes, sizeof base.bytes), 0);
        // Apart from the common gains, byte for byte what StartVoiceLanes wrote.
        withoutCommon->inputTrim = withCommon->inputTrim;
        withoutCommon->outputLevel = withCommon->outputLevel;
        EXPECT_EQ(std::memcmp(withCommonStorage.bytes, withoutCommonStorage.bytes, sizeof base.bytes), 0);
        EXPECT_EQ(std::memcmp(withCommonMemory.bytes, withoutCommonMemory.bytes, FilterSubRateStorage::kSize), 0);
    }
}

} // namespace FilterStartVoiceLanesWithoutCommonTests
} // namespace Quorvane
