#pragma once

// Test support for the filter models' object and sub-rate side: a fixture
// with the engine context that server objects need, and one voice vector
// whose lanes hold started voices at given notes (lane i plays notes[i]),
// with the vector's filter sub-rate storage and storage for an audio-rate
// block.

#include <cstddef>
#include <initializer_list>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"
#include "FilterAllocationCounter.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane::FilterTest {

// Models are built inside a test body (or a fixture derived from this).
class FilterModelTest : public ::testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

class FilterModelTestVoices {
public:
    // At most four notes, played into one vector in order.
    explicit FilterModelTestVoices(std::initializer_list<int> notes) : mFixture(8)
    {
        mFixture.patch.singleList = true;
        for (int note : notes)
            mFixture.allocator.NoteOn(0, note, 100);
    }

    SoundingVoiceVector& GetVector() { return *mFixture.patch.GetVoiceList(0).GetFirst(); }
    FilterSubRateStorage& GetStorage() { return mStorage; }

    // The model's block, built in this object's block storage.
    template <class Block>
    Block& Initialize(FilterBase& model)
    {
        static_assert(sizeof(Block) <= kBlockStorageSize);
        return *static_cast<Block*>(model.InitializeAudioRateParams(mBlockStorage));
    }

private:
    static constexpr std::size_t kBlockStorageSize = 1024;

    Testing::VoiceFixture mFixture;
    FilterSubRateStorage mStorage{};
    alignas(16) unsigned char mBlockStorage[kBlockStorageSize] = {};
};

// Every sub-rate operation of `model`, on a vector of four started voices,
// makes no allocation.
template <class Block>
void ExpectSubRateAllocatesNothing(FilterBase& model)
{
    FilterModelTestVoices voices({60, 64, 67, 72});
    FilterSubRateStorage other{};
    AllocationCount count;
    Block& block = voices.Initialize<Block>(model);
    model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), block, true);
    model.StartVoiceLanes(voices.GetVector(), voices.GetStorage(), block, FilterLanes::MaskFromBits(0b0010));
    model.StartVoiceLanesWithoutCommon(voices.GetVector(), voices.GetStorage(), block, FilterLanes::AllLanes());
    model.UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), block, false);
    model.CopySubRateLane(other, 0, voices.GetStorage(), 3);
    EXPECT_EQ(count.Stop(), 0u);
}

} // namespace Quorvane::FilterTest
