// The insert-effect groups of a performance's racks (the "Main" output's two,
// every aux track's and every instrument program's) follow the performance
// as their owners join it, move in it, change and are recalled: the
// performance holds at most 14 insert effects across all of them, and a
// track rack's effect is charged against the mixer budget, or, when the
// budget is short, switches its track off.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bank/ProgramContainer.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "core/Bank/PerformanceTestRig.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane::Testing {
namespace {

constexpr int kGainType = 10;
constexpr std::uint64_t kGainCost = 1000;  // the test gain's fixed cost

class PerformanceInsertEffectLimitTest : public PerformanceTestRig {
protected:
    PerformanceInsertEffectLimitTest()
        : algorithms(EffectAlgorithmManager::Install(context)), slots(EffectSlotManager::Install(context))
    {
        algorithms.Register(std::make_unique<TestGainAlgorithm>(kGainType), false);
        gain = algorithms.FindIndexOfType(kGainType);
        SetMixerBudget(1000000);
    }

    void SetMixerBudget(std::uint64_t size)
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, size);
    }
    SystemCost::Budget MixerBudget() { return context.GetSystemCost().GetBudget(FixedCostKind::MIXER); }

    static AudioOutputChannel& Main(Performance& target) { return *target.GetAudioOutputs().GetChannel(0); }
    // The racks' groups: "pre" and "post" of "Main", then one per track (an
    // aux track's or the instrument's program's).
    static InsertEffectGroup& Rack(Performance& target, const std::string& name)
    {
        if (name == "pre")
            return Main(target).GetPreFaderEffects().GetInsertEffects();
        if (name == "post")
            return Main(target).GetPostFaderEffects().GetInsertEffects();
        const int index = std::stoi(name);
        Track* track = target.GetTracks().GetTrack(index)->GetTrack();
        if (auto* aux = dynamic_cast<AuxTrack*>(track))
            return aux->GetEffectRack().GetInsertEffects();
        return dynamic_cast<InstrumentTrack&>(*track).GetProgramContainer().GetProgram().GetEffectRack()
            .GetInsertEffects();
    }
    InsertEffectGroup& Rack(const std::string& name) { return Rack(*performance, name); }

    // Asks `group` for `count` more gain effects; how many it made.
    int Add(InsertEffectGroup& group, int count)
    {
        const int before = group.GetNumChildren();
        const int made = group.CreateChildObject(-1, count, Object::DIRECT);
        for (int i = before; i < group.GetNumChildren(); ++i)
            group.GetSlot(i)->GetTypeParameter().SetValue(IntValue(gain), Object::DIRECT);
        return made;
    }

    // Every rack of the performance follows it, and none may grow.
    void ExpectFollowingAndFull(Performance& target, const std::vector<std::string>& racks)
    {
        EXPECT_EQ(target.GetInsertEffectCount(), 14);
        for (const std::string& name : racks) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Rack(target, name).GetPerformance(), &target);
            EXPECT_EQ(Rack(target, name).CreateChildObject(-1, 1, Object::DIRECT), 0);
        }
    }

    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    int gain = 0;
    const std::vector<std::string> kRacks = {"pre", "post", "0", "1", "2", "3"};
};

TEST_F(PerformanceInsertEffectLimitTest, EveryRackCountsAgainstTheLimitOf14AsItIsBuilt)
{
    AddTracks(*performance, {TrackType::Instrument, TrackType::Aux, TrackType::Aux, TrackType::Instrument});
    for (const std::string& name : kRacks)
        EXPECT_EQ(Rack(name).GetPerformance(), performance.get()) << name;

    const struct {
        const char* rack;
        int asked;
        int made;
    } steps[] = {{"pre", 3, 3}, {"1", 3, 3}, {"0", 3, 3}, {"post", 3, 3}, {"2", 3, 2}, {"3", 1, 0}, {"1", 1, 0}};
    int total = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(Add(Rack(step.rack), step.asked), step.made) << step.rack;
        total += step.made;
        EXPECT_EQ(performance->GetInsertEffectCount(), total) << step.rack;
    }
    ExpectFollowingAndFull(*performance, kRacks);

    // Room made in one rack is room for any other.
    ASSERT_TRUE(Rack("1").DeleteChildObject(0, 1, Object::DIRECT));
    EXPECT_EQ(Add(Rack("3"), 2), 1);
    ExpectFollowingAndFull(*performance, kRacks);
}

TEST_F(PerformanceInsertEffectLimitTest, TheRacksFollowTracksThatMoveChangeTheirKindOrTakeAnotherProgram)
{
    AddTracks(*performance, {TrackType::Instrument, TrackType::Aux, TrackType::Aux, TrackType::Instrument});
    for (const char* name : {"pre", "post", "0", "1"})
        ASSERT_EQ(Add(Rack(name), 3), 3);
    ASSERT_EQ(Add(Rack("2"), 2), 2);

    // Moved: the list in reverse order.
    performance->GetTracks().RearrangeChildObject({3, 2, 1, 0}, Object::DIRECT);
    EXPECT_EQ(Rack("3").GetNumChildren(), 3);  // the instrument that was first
    ExpectFollowingAndFull(*performance, kRacks);

    // A new kind: the empty instrument track (now first) becomes an aux
    // track, whose new rack follows the performance at once.
    performance->GetTracks().GetTrack(0)->GetTypeParameter()->SetValue(IntValue(static_cast<int>(TrackType::Aux)),
                                                                        Object::DIRECT);
    ASSERT_NE(dynamic_cast<AuxTrack*>(performance->GetTracks().GetTrack(0)->GetTrack()), nullptr);
    ExpectFollowingAndFull(*performance, kRacks);
    ASSERT_TRUE(Rack("post").DeleteChildObject(0, 2, Object::DIRECT));
    EXPECT_EQ(Add(Rack("0"), 3), 2);
    ExpectFollowingAndFull(*performance, kRacks);

    // Another program: built apart with three effects, it keeps the three of
    // the program it replaces and follows the performance; the replaced one
    // follows none.
    auto& instrument = TrackAs<InstrumentTrack>(*performance, 3);
    Program& replaced = instrument.GetProgramContainer().GetProgram();
    auto incoming = std::make_shared<Program>("Program", &instrument);
    EXPECT_EQ(incoming->GetEffectRack().GetInsertEffects().GetPerformance(), nullptr);
    ASSERT_EQ(Add(incoming->GetEffectRack().GetInsertEffects(), 3), 3);
    std::shared_ptr<Program> old = instrument.GetProgramContainer().InstallProgram(incoming);
    ASSERT_EQ(old.get(), &replaced);
    EXPECT_EQ(old->GetEffectRack().GetInsertEffects().GetPerformance(), nullptr);
    EXPECT_EQ(&Rack("3"), &incoming->GetEffectRack().GetInsertEffects());
    EXPECT_EQ(Rack("3").GetNumChildren(), 3);
    ExpectFollowingAndFull(*performance, kRacks);

    // A track that leaves its performance takes its rack out of it.
    DynamicTrack& moved = *performance->GetTracks().GetTrack(1);
    moved.SetPerformance(nullptr);
    EXPECT_EQ(Rack("1").GetPerformance(), nullptr);
    moved.SetPerformance(performance.get());
    ExpectFollowingAndFull(*performance, kRacks);
}

TEST_F(PerformanceInsertEffectLimitTest, ARecalledPerformanceKeepsItsEffectsWithinTheLimitAndItsRacksFollowIt)
{
    AddTracks(*performance, {TrackType::Instrument, TrackType::Aux, TrackType::Aux, TrackType::Instrument});
    const struct {
        const char* rack;
        int stored;
        int before;
    } racks[] = {{"pre", 0, 3}, {"post", 2, 3}, {"0", 3, 3}, {"1", 3, 3}, {"2", 3, 2}, {"3", 3, 0}};
    for (const auto& rack : racks)
        ASSERT_EQ(Add(Rack(rack.rack), rack.stored), rack.stored);
    Performance::Message stored;
    performance->Store(stored);

    // Another spread of 14 while the stored one is recalled: the output
    // racks' old effects do not take the room of the tracks' stored ones.
    for (const auto& rack : racks) {
        InsertEffectGroup& group = Rack(rack.rack);
        if (group.GetNumChildren() > 0)
            ASSERT_TRUE(group.DeleteChildObject(0, group.GetNumChildren(), Object::DIRECT));
    }
    for (const auto& rack : racks)
        ASSERT_EQ(Add(Rack(rack.rack), rack.before), rack.before);
    performance->Recall(stored);
    for (const auto& rack : racks)
        EXPECT_EQ(Rack(rack.rack).GetNumChildren(), rack.stored) << rack.rack;
    ExpectFollowingAndFull(*performance, kRacks);

    // In a performance of its own, the same.
    Performance other("Other");
    other.Recall(stored);
    for (const auto& rack : racks)
        EXPECT_EQ(Rack(other, rack.rack).GetNumChildren(), rack.stored) << rack.rack;
    ExpectFollowingAndFull(other, kRacks);

    // A stored performance with more than 14 (three more in "pre") recalls
    // 14: the tracks' effects first, then what room is left.
    Performance::Message crowded = stored;
    ZarnProtocolMessage::TrackEffectRack& pre =
        *crowded.mutable_audio_output_channel(0)->mutable_pre_fader_effect_rack();
    for (int i = 0; i < 3; ++i)
        *pre.add_effect() = crowded.audio_output_channel(0).post_fader_effect_rack().effect(0);
    performance->Recall(crowded);
    EXPECT_EQ(Rack("pre").GetNumChildren(), 2);
    EXPECT_EQ(Rack("post").GetNumChildren(), 0);
    ExpectFollowingAndFull(*performance, kRacks);
}

// A track rack's enabled effect, as its track starts to sound: its cost is
// charged; with too little budget left, the track's "Enable" goes off as one
// undoable edit of its own (an edit made before it stays its own step), and
// the effect keeps its own "Enable".
TEST_F(PerformanceInsertEffectLimitTest, ATrackRacksEffectIsChargedOrSwitchesItsTrackOff)
{
    AddTracks(*performance, {TrackType::Aux, TrackType::Instrument});
    for (int index : {0, 1}) {
        Track& track = *performance->GetTracks().GetTrack(index)->GetTrack();
        TrackEffectRack& rack = index == 0 ? TrackAs<AuxTrack>(*performance, 0).GetEffectRack()
                                           : TrackAs<InstrumentTrack>(*performance, 1)
                                                 .GetProgramContainer()
                                                 .GetProgram()
                                                 .GetEffectRack();
        SCOPED_TRACE(index == 0 ? "aux track" : "instrument program");
        ASSERT_EQ(Add(rack.GetInsertEffects(), 1), 1);
        EffectBase* effect = rack.GetInsertEffects().GetSlot(0)->GetEffect();
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(effect->IsEnabled());

        SetMixerBudget(1000000);
        rack.Activate(0);
        EXPECT_EQ(rack.GetFixedCost().mixerCost, kGainCost);
        EXPECT_EQ(MixerBudget().committed, kGainCost);
        rack.Deactivate();
        EXPECT_EQ(MixerBudget().committed, 0u);

        // A user's edit just before, as its own undo step (edits are
        // recorded on the active performance).
        performance->SetActive(true);
        UndoManagerBase& undo = performance->GetOwnUndoManager();
        Object* transpose = performance->FindChildByName("Transpose");
        ASSERT_NE(transpose, nullptr);
        undo.BeginNewTransaction("Value Change: Transpose");
        transpose->SetValue(IntValue(index + 1), Object::EDIT);
        const std::string before = undo.GetUndoName();
        ASSERT_EQ(before, "Value Change: Transpose");

        SetMixerBudget(kGainCost / 2);
        rack.Activate(0);
        EXPECT_EQ(rack.GetFixedCost().mixerCost, 0u);
        EXPECT_EQ(MixerBudget().committed + MixerBudget().reserved, 0u);
        EXPECT_TRUE(track.GetEnable().IsOn()) << "not before the edit runs";
        EXPECT_EQ(context.DrainSubrateTasks(), 1u);
        EXPECT_FALSE(track.GetEnable().IsOn());
        EXPECT_TRUE(effect->IsEnabled());
        ASSERT_TRUE(undo.CanUndo());
        EXPECT_EQ(undo.GetUndoName(), Track::kEnableEditName);
        ASSERT_TRUE(undo.Undo());
        EXPECT_TRUE(track.GetEnable().IsOn());
        EXPECT_EQ(undo.GetUndoName(), before) << "the step before stays apart";
        rack.Deactivate();
    }
}

} // namespace
} // namespace Quorvane::Testing
