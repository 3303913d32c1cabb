// The step generators' read cache and the pass's own voice modulator slot:
// a value that the slot whose block the pass steps modulates is read anew at
// every read (the pass writes that slot's outputs); one that another slot
// modulates is read once in the pass.

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/Modulation/Modulation.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace RhythmicStepGeneratorReadCacheOwnSlotTests {

using Cache = RhythmicStepGeneratorReadCache;

bool SameLanes(Int4 a, Int4 b)
{
    for (int lane = 0; lane < 4; ++lane) {
        if (a.GetLane(lane) != b.GetLane(lane))
            return false;
    }
    return true;
}

// Two voice slots of the test model (one output each) and a target
// parameter of the patch with one modulation; one sounding voice whose
// vector holds the slots' blocks.
class ReadCacheOwnSlotTest : public testing::Test {
protected:
    // Slot 0 and slot 1, output 0 each.
    static constexpr int kFirstSlotOutput = 703;
    static constexpr int kSecondSlotOutput = 707;

    ReadCacheOwnSlotTest()
    {
        InstallModulationFactory();
        patch.context = &voice;
        patch.AddChildObject(&voice.GetModulators());
        VoiceModulatorList& list = voice.GetModulators();
        list.CreateChildObject(-1, 2, Object::DIRECT);
        for (int slot = 0; slot < 2; ++slot)
            list.GetTypedSlot(slot)->GetTypeParameter().SetValue(Testing::Int(1), Object::DIRECT);
        patch.AddParameter(&target, "Target", &descriptor, Testing::Int(0));
        target.CreateChildObject(-1, 1, Object::DIRECT);
        modulation = dynamic_cast<Modulation*>(target.GetChildObject(0));
        fixture.patch.singleList = true;
        VoiceInitialState* initial = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60, 100));
        Voice* voice0 = fixture.pool.AllocateVoice(initial, nullptr, nullptr);
        if (voice0 != nullptr && voice0->Start(1)) {
            vector = voice0->GetVector();
            vector->SetBlocks(&records, nullptr, -1);
            list.ProcessVoiceVectors(fixture.patch.GetVoiceList(vector->GetListIndex()));
        }
    }
    ~ReadCacheOwnSlotTest() override
    {
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        SetParameterModulationFactory(nullptr);
    }

    // Reads the target twice in a pass over slot 0's block, slot 0's outputs
    // moved between the reads; whether the second read saw the move.
    bool SecondReadFollowsSlotZero(int sourceId)
    {
        modulation->GetSource().SetSourceId(sourceId, Object::DIRECT);
        modulation->GetIntensity().SetValue(Testing::Int(100), Object::DIRECT);
        ModulatorBaseSubRateParams& own = *records.records[0].block;
        ModulatorBaseSubRateParams& other = *records.records[1].block;
        own.SetValue(0, Float4(0.25f));
        other.SetValue(0, Float4(0.25f));
        const RhythmicStepGeneratorReadCache pass(*vector, own);
        const Int4 first = Cache::Rounded(target, vector);
        EXPECT_TRUE(SameLanes(first, target.GetRoundedModulatedValue(vector)));
        own.SetValue(0, Float4(-0.5f));
        other.SetValue(0, Float4(-0.5f));
        const Int4 second = Cache::Rounded(target, vector);
        return !SameLanes(first, second);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::TestModelsInstalled mModels;
    VoiceModulators voice{nullptr, 0, nullptr};
    Testing::ContextHolder patch{"Patch"};
    BasicParameterDescriptor descriptor{"Target", -100, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true};
    IntParameter target;
    Modulation* modulation = nullptr;
    Testing::VoiceFixture fixture{4};
    VoiceModulatorRecords records;
    SoundingVoiceVector* vector = nullptr;
};

TEST_F(ReadCacheOwnSlotTest, TheOwnSlotsOutputIsReadAtEveryReadAnotherSlotsOncePerPass)
{
    ASSERT_NE(modulation, nullptr);
    ASSERT_NE(vector, nullptr);
    ASSERT_NE(records.records[0].block, nullptr);
    ASSERT_NE(records.records[1].block, nullptr);
    EXPECT_TRUE(SecondReadFollowsSlotZero(kFirstSlotOutput)) << "the pass's own slot";
    EXPECT_FALSE(SecondReadFollowsSlotZero(kSecondSlotOutput)) << "another slot: held for the pass";
    EXPECT_TRUE(SecondReadFollowsSlotZero(kFirstSlotOutput)) << "back to the own slot";
}

} // namespace RhythmicStepGeneratorReadCacheOwnSlotTests
} // namespace Quorvane
