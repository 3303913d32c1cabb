// The four-pole models keep each vector's last sections in its filter
// storage and reuse them while the cutoff, resonance, resonance type and
// lanes stay the same (without modulations or sources, straight from the
// unmodulated inputs). Whatever the block held before, an update with the
// kept storage writes byte for byte what an update that computes everything
// again writes.

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterBase.h"
#include "FilterModelTestVoices.h"

namespace Quorvane {
namespace FourPoleResonantFilterSectionReuseTests {

using FilterTest::FilterModelTest;
using FilterTest::FilterModelTestVoices;

void SetInt(ServerObject& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

struct alignas(kFilterBlockStorageAlignment) BlockStorage {
    unsigned char bytes[kFilterBlockStorageSize] = {};
};

class FourPoleResonantFilterSectionReuseTest : public FilterModelTest {};

// One edit before a block; `none` edits nothing.
enum class Edit { none, frequency, resonance, resonanceType, laneStart, scribble, source, noSource };

TEST_F(FourPoleResonantFilterSectionReuseTest, KeptSectionsWriteWhatAComputationWrites)
{
    const int fourPoleTypes[] = {4, 9, 12, 14};
    const Edit edits[] = {Edit::none,      Edit::none,      Edit::frequency, Edit::none, Edit::resonance,
                          Edit::none,      Edit::scribble,  Edit::resonanceType, Edit::none, Edit::laneStart,
                          Edit::none,      Edit::frequency, Edit::frequency, Edit::none,
                          Edit::source,    Edit::none,      Edit::frequency, Edit::noSource, Edit::none};
    for (int type : fourPoleTypes) {
        SCOPED_TRACE(type);
        std::unique_ptr<FilterBase> model(CreateFilterModel(type, nullptr));
        auto* fourPole = dynamic_cast<FourPoleResonantFilterBase*>(model.get());
        ASSERT_NE(fourPole, nullptr);
        SetInt(model->GetResonance(), 5000);
        FilterModelTestVoices voices({48, 60, 72, 84});
        SoundingVoiceVector& vector = voices.GetVector();
        BlockStorage kept;
        FilterBaseAudioRateParams* block = model->InitializeAudioRateParams(kept.bytes);
        ASSERT_NE(block, nullptr);
        model->StartVoiceLanes(vector, voices.GetStorage(), *block, FilterLanes::AllLanes());
        int frequency = 9000;
        int step = 0;
        for (Edit edit : edits) {
            SCOPED_TRACE(step++);
            switch (edit) {
            case Edit::none:
                break;
            case Edit::frequency:
                frequency = frequency == 9000 ? 5000 : 9000;
                SetInt(model->GetFrequency(), frequency);
                break;
            case Edit::resonance:
                SetInt(model->GetResonance(), 8000);
                break;
            case Edit::resonanceType:
                SetInt(fourPole->GetResonanceType(), 1);
                break;
            case Edit::laneStart:
                model->StartVoiceLanes(vector, voices.GetStorage(), *block, FilterLanes::MaskFromBits(0b0100));
                break;
            case Edit::source:
            case Edit::noSource:
                // A built-in modulation's source (here one that reads as
                // zeros) takes the cutoff off the unmodulated inputs.
                SetInt(model->GetKeyTrackModulation().GetSource(),
                       edit == Edit::source ? ModulationSourceId::kFirstProgramModulator : ModulationSourceId::kOff);
                break;
            case Edit::scribble: {
                // Another writer (a lane copy, say) changed the block's targets.
                auto& sections = static_cast<FourPoleResonantFilterAudioRateParams&>(*block);
                for (MultiModeFilterSectionAudioRateParams* section : {&sections.section1, &sections.section2}) {
                    section->targetFrequency = Float4(0.25f);
                    section->targetDamping = Float4(0.5f);
                    section->targetGain = Float4(2.0f);
                }
                break;
            }
            }
            // The same block updated from storage that holds nothing.
            BlockStorage fresh;
            FilterBaseAudioRateParams* computed = block->CloneInto(fresh.bytes);
            FilterSubRateStorage empty{};
            const bool first = step == 1;
            model->UpdateSubRateLanes(vector, voices.GetStorage(), *block, first);
            model->UpdateSubRateLanes(vector, empty, *computed, first);
            EXPECT_EQ(std::memcmp(kept.bytes, fresh.bytes, sizeof kept.bytes), 0);
            // Both storages now hold the same kept sections.
            EXPECT_EQ(std::memcmp(voices.GetStorage().bytes, empty.bytes, FilterSubRateStorage::kSize), 0);
        }
    }
}

} // namespace FourPoleResonantFilterSectionReuseTests
} // namespace Quorvane
