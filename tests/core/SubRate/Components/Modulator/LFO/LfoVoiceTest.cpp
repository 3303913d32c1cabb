#include "SubRate/Components/Modulator/LFO/LFO.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Context/LaneMask.h"
#include "Engine/Voice/VoiceCluster.h"
#include "SubRate/Components/Modulator/LFO/RegisterLFOModulator.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "TestSupport/AllocationCounter.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

using Testing::ContextHolder;
using Testing::Int;
using Testing::SettableSource;
using Testing::VoiceFixture;

constexpr int kPatchSource = 575;
constexpr std::uint32_t kIncrement = 5726623u;  // 2 Hz

class PatchContext : public ModulationContext {
public:
    PatchContext() : ModulationContext(nullptr, "Modulation Source Patch", "Modulation Target Patch") {}
    ModulationSource* FindModulationSource(int id) const override
    {
        return id == kPatchSource ? const_cast<SettableSource*>(&source) : nullptr;
    }
    SettableSource source;
};

// A patch with one voice LFO slot (listened to), voices of one note-on
// cluster and a records area for every vector they use.
class LfoVoiceTest : public testing::Test {
protected:
    LfoVoiceTest()
    {
        RegisterLFOModulator();
        patch.AddChildObject(&voice.GetModulators());
        patch.context = &voice;
        patch.AddChildObject(&selector);
        voice.GetModulators().CreateChildObject(-1, 1, Object::DIRECT);
        Slot().GetTypeParameter().SetValue(Int(1), Object::DIRECT);
        selector.SetValue(Int(703), Object::DIRECT);
    }
    ~LfoVoiceTest() override
    {
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        RegisterModulatorModel(1, nullptr);
    }

    DynamicVoiceModulator& Slot() { return *voice.GetModulators().GetTypedSlot(0); }
    LFO& Lfo() { return *static_cast<LFO*>(Slot().GetObject()); }

    // A started voice of the cluster; its vector gets records when new.
    Voice& Play(int note, int linkedNote = -1)
    {
        VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, note, 100));
        Voice* played = fixture.pool.AllocateVoice(state, &cluster, nullptr);
        EXPECT_NE(played, nullptr);
        played->SetLinkedNote(linkedNote);
        SoundingVoiceVector& vector = *played->GetVector();
        if (vector.GetSubRateBlock() == nullptr) {
            records.push_back(std::make_unique<VoiceModulatorRecords>());
            vector.SetBlocks(records.back().get(), nullptr, -1);
        }
        EXPECT_TRUE(played->Start(1));
        Slot().StartVoice(*played);
        return *played;
    }
    // Started voices in the free lanes of `voice`'s vector, so that the next
    // voice takes a vector of its own (the pool fills a vector first).
    std::vector<Voice*> FillVectorOf(const Voice& voice)
    {
        std::vector<Voice*> fillers;
        while (voice.GetVector()->FindFreeLane() >= 0)
            fillers.push_back(&Play(40 + static_cast<int>(fillers.size())));
        return fillers;
    }

    LfoSubRateParams& Block(const Voice& of)
    {
        return *static_cast<LfoSubRateParams*>(GetVoiceModulatorRecord(*of.GetVector(), 0)->block);
    }
    std::uint32_t Phase(const Voice& of) { return Block(of).phase[of.GetVectorLane()]; }
    // One step of the voice's vector.
    void Step(const Voice& of)
    {
        Lfo().ProcessSubRate(*of.GetVector(), Block(of), LaneMaskFromBits(of.GetVector()->GetActiveMask()));
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    PatchContext patchContext;
    VoiceModulators voice{&patchContext, 0, nullptr};
    ContextHolder patch{"Patch"};
    ModulationSourceSelector selector{"Route", &voice, -1};
    VoiceFixture fixture{16};
    VoiceCluster cluster;
    std::vector<std::unique_ptr<VoiceModulatorRecords>> records;
};

TEST_F(LfoVoiceTest, WaveformIsModulatedOnlyThroughThePatch)
{
    EXPECT_TRUE(Lfo().IsVoiceLfo());
    EXPECT_EQ(Lfo().GetWaveform().GetModulationContext(), &patchContext);
    EXPECT_EQ(Lfo().GetFrequency().GetModulationContext(), &voice);
    // A per-voice source (slot 0's output) resolves for the frequency, not
    // for the waveform.
    EXPECT_EQ(GetModulationSource(Lfo().GetWaveform().GetModulationContext(), 703), nullptr);
    EXPECT_NE(GetModulationSource(Lfo().GetFrequency().GetModulationContext(), 703), nullptr);
    EXPECT_NE(GetModulationSource(Lfo().GetWaveform().GetModulationContext(), kPatchSource), nullptr);

    // Outside any tree there is no such context.
    LFO loose(nullptr, 1, true);
    EXPECT_EQ(loose.GetWaveform().GetModulationContext(), nullptr);
}

TEST_F(LfoVoiceTest, SyncNotesAndLinkedNotesMakeANewVoiceTakeOver)
{
    Voice& first = Play(60);
    Voice& unlinked = Play(62);
    Voice& linked = Play(64, 60);
    struct Case {
        bool syncNotes;
        Voice* starting;
        bool running;
    };
    const Case cases[] = {
        {false, &unlinked, false}, {true, &unlinked, true}, {false, &linked, true}, {true, &linked, true},
    };
    for (const Case& c : cases) {
        Lfo().GetSyncNotes().SetValue(Int(c.syncNotes ? 1 : 0), Object::DIRECT);
        EXPECT_EQ(Lfo().IsRunning(*c.starting), c.running) << c.syncNotes << " " << c.starting->GetNote();
    }
    (void)first;
}

TEST_F(LfoVoiceTest, SyncNotesStartsANewVoiceInTheSoundingVoicesState)
{
    Lfo().GetSyncNotes().SetValue(Int(1), Object::DIRECT);
    Lfo().GetFade().SetValue(Int(50), Object::DIRECT);
    Voice& first = Play(60);
    for (int step = 0; step < 10; ++step)
        Step(first);
    Voice& second = Play(67);
    EXPECT_EQ(Phase(second), Phase(first));
    EXPECT_EQ(Phase(first), 10 * kIncrement);
    EXPECT_FLOAT_EQ(Block(second).fadeLevel[second.GetVectorLane()], 0.2f);
    // Without Sync Notes the new voice starts afresh.
    Lfo().GetSyncNotes().SetValue(Int(0), Object::DIRECT);
    Voice& third = Play(69);
    EXPECT_EQ(Phase(third), 0u);
    EXPECT_EQ(Block(third).fadeLevel[third.GetVectorLane()], 0.0f);
}

// At a voice start (the sub-rate pass) a lane copies from the voice its
// note is linked to, whichever list that voice's vector is in.
TEST_F(LfoVoiceTest, AVoiceStartCopiesTheLinkedVoiceFromAnyList)
{
    fixture.patch.singleList = false;
    Voice& first = Play(60);
    FillVectorOf(first);
    for (int step = 0; step < 10; ++step)
        Step(first);
    Voice& linked = Play(64, 60);
    ASSERT_NE(linked.GetVector()->GetListIndex(), first.GetVector()->GetListIndex());
    EXPECT_EQ(Phase(linked), Phase(first));
    // The model's own look-up at a lane start does the same.
    Step(linked);
    ASSERT_NE(Phase(linked), Phase(first));
    Lfo().RestartLane(*linked.GetVector(), Block(linked), linked.GetVectorLane());
    EXPECT_EQ(Phase(linked), Phase(first));
}

// A trigger restart runs on the synthesis thread of the lane's own list: it
// copies from the linked voice only when that voice's vector is in the
// same list, and otherwise starts the lane afresh.
TEST_F(LfoVoiceTest, ATriggerRestartCopiesTheLinkedVoiceOnlyWithinItsList)
{
    Lfo().GetTrigger().GetSource().SetValue(Int(kPatchSource), Object::DIRECT);
    Lfo().GetStartPhase().SetValue(Int(90), Object::DIRECT);
    for (const bool singleList : {false, true}) {
        fixture.patch.singleList = singleList;
        patchContext.source.Set(0.0f);
        Voice& first = Play(60);
        const std::vector<Voice*> fillers = FillVectorOf(first);
        for (int step = 0; step < 10; ++step)
            Step(first);
        Voice& linked = Play(64, 60);
        EXPECT_EQ(linked.GetVector()->GetListIndex() == first.GetVector()->GetListIndex(), singleList);
        EXPECT_EQ(Phase(linked), Phase(first));  // copied at the voice start either way
        for (int step = 0; step < 5; ++step) {
            Step(linked);
            if (linked.GetVector() != first.GetVector())
                Step(first);
        }
        // Only the linked voice's lane crosses the threshold.
        patchContext.source.lanes[static_cast<std::size_t>(linked.GetVectorLane())] = 0.9f;
        const std::uint32_t firstPhase = Phase(first);
        Step(linked);
        // Same list: the linked voice's phase; another list: its own start phase.
        EXPECT_EQ(Phase(linked), singleList ? firstPhase : 0x80000000u / 4);
        EXPECT_EQ(Block(linked).trigger.fired[linked.GetVectorLane()], 0xFFFFFFFFu);

        fixture.pool.FreeVoice(linked);
        for (Voice* filler : fillers)
            fixture.pool.FreeVoice(*filler);
        fixture.pool.FreeVoice(first);
    }
}

// A block the slot rebuilds (its type changed) restarts its lanes on the
// synthesis thread of its own list: a lane whose note is linked starts as
// without a linked voice and reads no other vector.
TEST_F(LfoVoiceTest, ARebuiltBlockStartsItsLanesWithoutTheLinkedVoice)
{
    Lfo().GetStartPhase().SetValue(Int(90), Object::DIRECT);
    fixture.patch.singleList = false;
    Voice& first = Play(60);
    FillVectorOf(first);
    for (int step = 0; step < 10; ++step)
        Step(first);
    Voice& linked = Play(64, 60);
    ASSERT_NE(linked.GetVector()->GetListIndex(), first.GetVector()->GetListIndex());
    ASSERT_EQ(Phase(linked), Phase(first));  // the voice start copies

    // The linked voice's record holds a block of another type: the list's
    // pass rebuilds it and restarts the lane afresh, then steps it.
    GetVoiceModulatorRecord(*linked.GetVector(), 0)->builtType = 0;
    EXPECT_FALSE(DynamicVoiceModulator::IsRestartingRebuiltBlock());
    Slot().ProcessVoiceVectors(fixture.patch.GetVoiceList(linked.GetVector()->GetListIndex()));
    EXPECT_FALSE(DynamicVoiceModulator::IsRestartingRebuiltBlock());
    EXPECT_EQ(GetVoiceModulatorRecord(*linked.GetVector(), 0)->builtType, 1);
    EXPECT_EQ(Phase(linked), 0x80000000u / 4 + kIncrement);
    EXPECT_EQ(Block(linked).trigger.fired[linked.GetVectorLane()], 0xFFFFFFFFu);
    // A restart outside a rebuild (a voice start) still copies.
    Lfo().RestartLane(*linked.GetVector(), Block(linked), linked.GetVectorLane());
    EXPECT_EQ(Phase(linked), Phase(first));
}

TEST_F(LfoVoiceTest, VoiceVectorsStepWithoutAllocating)
{
    Lfo().GetWaveform().SetValue(Int(17), Object::DIRECT);
    Voice& first = Play(60);
    Play(64, 60);
    Play(67);
    for (int list = 0; list < VoicePatch::kListCount; ++list)
        Slot().ProcessVoiceVectors(fixture.patch.GetVoiceList(list));
    Testing::AllocationCountingScope counting;
    for (int step = 0; step < 100; ++step)
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            Slot().ProcessVoiceVectors(fixture.patch.GetVoiceList(list));
    Slot().StartVoice(first);
    EXPECT_EQ(counting.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
