/*
 * Drives insert effects through activation, fades, failures and release, and checks what they take
 * from two shared resources: the numbered effect slots and the MIXER fixed cost budget. An insert
 * requests activation, RunBlock then polls it once per period and processes the effect slot it
 * holds, and the tests read the allocator, the cost trackers and the budget to see what is held.
 * TestOwner stands in for the group that owns the inserts and records what they ask of it. Edits
 * queued from the sub-rate side take effect when DrainEdits runs them.
 */
#include "SubRate/Fx/DynamicInsertEffect.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSkeleton.pb.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/DrainEditsOnEditThread.h"
#include "TestSupport/RunOnAudioThread.h"
#include "core/SubRate/Fx/FixedCostMutexHolder.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::MutexHolder;
using Testing::TestGainAlgorithm;
using State = FixedCostAllocationTrackerBase::State;

constexpr std::uint32_t kGainCost = 1000;  // TestGainAlgorithm's fixed cost
constexpr int kNoSlot = DynamicInsertEffect::kNoEffectSlot;

// A group of the tests' own: counts what the slot asks of it.
class TestOwner : public InsertEffectSlotOwner, public FixedCostFreer {
public:
    // The two values differ so that the creation record test can tell which one landed in which
    // field.
    std::intptr_t GetOwnerContextValue() const override { return 11; }
    std::intptr_t GetContainerInfoValue() const override { return 22; }
    bool ReportsFailureToTrack() const override { return toTrack; }
    bool ReportToTrack(const char* message) override
    {
        // Counted before the refusal below, so a refused report shows in the count and a retry can
        // be told from a first attempt.
        ++reportAttempts;
        if (!trackAccepts)
            return false;
        // Keeps the pointer, not a copy of the text, so the message must outlive the last check of
        // lastReport.
        lastReport = message;
        return true;
    }
    FixedCostFreer* GetFixedCostFreer() override { return this; }
    void FreeFixedCost(int effectSlots) override { freedSlots += effectSlots; }

    // Chooses how a cost failure is answered: false lets the insert queue an edit that turns
    // Enable off, true sends a message through ReportToTrack and leaves Enable on.
    bool toTrack = false;
    bool trackAccepts = true;
    int reportAttempts = 0;
    const char* lastReport = nullptr;
    // A running sum of the slots asked for, not a count of calls.
    int freedSlots = 0;
};

class DynamicInsertEffectTest : public testing::Test {
protected:
    DynamicInsertEffectTest()
        : install(&context),
          algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context))
    {
        // Register takes ownership of the algorithms. The second one has no category, which the
        // object info test relies on.
        algorithms.Register(std::make_unique<TestGainAlgorithm>(10, "Gain A", "Test"), false);
        algorithms.Register(std::make_unique<TestGainAlgorithm>(11, "Gain B", nullptr), false);
        // The type parameter holds a registry index, not a type number. With the bypass at entry
        // 0, type 10 lands at index 1 and type 11 at index 2.
        gainA = algorithms.FindIndexOfType(10);
        gainB = algorithms.FindIndexOfType(11);
        // 100 effects' worth of cost, so even the 29 inserts of the largest test run out of effect
        // slots and not of budget. Tests about a short budget set their own.
        SetBudget(100 * kGainCost);
        input.fill(0.25f);
    }

    void SetBudget(std::uint64_t cycles)
    {
        // The budget is shared with the cost trackers and changes under their mutex. It is
        // recursive, so a thread that already holds it may call this too.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, cycles);
    }

    // `type` is a registry index. Zero leaves the parameter untouched, so the insert keeps its
    // initial effect.
    std::unique_ptr<DynamicInsertEffect> MakeSlot(int index = 0, int type = 0)
    {
        auto slot = std::make_unique<DynamicInsertEffect>("Insert", &owner, index);
        if (type != 0)
            slot->GetTypeParameter().SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
        return slot;
    }

    // One period: the sub-rate pass of every slot, the "Mixer" thread's run
    // of the slots they hold, the end of the period.
    // Allocates nothing itself.
    void RunBlock(DynamicInsertEffect* const* inserts, std::size_t count)
    {
        slots.ProcessMixerSubRate();
        // A fixed array keeps the helper free of heap use. `count` must not exceed 32; the largest
        // caller passes 29.
        std::array<int, 32> held{};
        // Every insert is polled before any slot is processed, since this call is where a waiting
        // insert can obtain a slot or a finished fade can give up its cost.
        for (std::size_t i = 0; i < count; ++i)
            held[i] = inserts[i]->ComputeSubrate(nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            // An insert that is waiting or switched off holds no slot and has nothing to process.
            if (held[i] != kNoSlot)
                slots.ProcessSlot(held[i], input.data(), output.data());
        }
        slots.EndPeriod();
        context.GetSubrateBlockCount().Advance();
    }
    // A braced list picks this overload, and its pointers need no heap, so it can be used while
    // allocations are counted.
    void RunBlock(std::initializer_list<DynamicInsertEffect*> inserts) { RunBlock(inserts.begin(), inserts.size()); }
    void RunBlock(const std::vector<DynamicInsertEffect*>& inserts) { RunBlock(inserts.data(), inserts.size()); }
    void RunBlocks(DynamicInsertEffect& insert, int count)
    {
        for (int i = 0; i < count; ++i)
            RunBlock({&insert});
    }
    // Runs the queued edits as the "Edit Transaction" thread does.
    std::size_t DrainEdits() { return Testing::DrainEditsOnEditThread(context); }
    // Runs `body` as the sub-rate pass does, on a registered engine audio
    // thread.
    void RunOnAudioThread(const std::function<void()>& body) { Testing::RunOnAudioThread(context, body); }
    static void SetEnable(DynamicInsertEffect& insert, bool on)
    {
        insert.GetEffect()->GetEnableParameter().SetValue(ParameterValue(std::int32_t{on ? 1 : 0}), Object::DIRECT);
    }

    // Declaration order matters: the context must exist before it is installed and before the two
    // managers are put into it, and it must be destroyed after the owner and the references that
    // depend on it.
    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    TestOwner owner;
    int gainA = 0;
    int gainB = 0;
    std::array<float, 128> input{};
    std::array<float, 128> output{};
};

std::string Uuid16(const EffectAlgorithmBase& algorithm)
{
    // The message field holds the UUID as raw bytes, not as text.
    const auto& bytes = algorithm.GetUuid();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The settings message of a test effect with "Enable" on.
std::string EnabledSettings()
{
    ZarnProtocolMessage::EffectSkeleton settings;
    settings.mutable_common()->mutable_enable()->set_value(true);
    return settings.SerializeAsString();
}

// An Effect message whose only content is a length-delimited unknown field.
ZarnProtocolMessage::Effect LegacyMessage(int fieldNumber, const std::string& content)
{
    std::string wire;
    // A protobuf tag is the field number shifted left by three, plus the wire type, where 2 means
    // length-delimited. Field 79 gives 79 * 8 + 2 = 634.
    std::uint32_t tag = static_cast<std::uint32_t>(fieldNumber) << 3 | 2;
    // Varint coding: seven bits at a time, lowest first, with the top bit set while more follow.
    // The tag 634 becomes the bytes 0xFA and 0x04.
    while (tag >= 0x80) {
        wire.push_back(static_cast<char>(tag | 0x80));
        tag >>= 7;
    }
    wire.push_back(static_cast<char>(tag));
    // The length is written as a single byte, which is a valid varint for content of up to 127
    // bytes.
    wire.push_back(static_cast<char>(content.size()));
    wire += content;
    ZarnProtocolMessage::Effect message;
    EXPECT_TRUE(message.ParseFromString(wire));
    return message;
}

TEST_F(DynamicInsertEffectTest, RecallsTypeByUuidLegacyFieldOrNothing)
{
    ZarnProtocolMessage::Effect unknown;
    unknown.set_type_uuid(std::string(16, '\x7f'));
    unknown.set_data(EnabledSettings());
    ZarnProtocolMessage::Effect byUuid;
    byUuid.set_name("Mine");
    byUuid.set_type_uuid(Uuid16(algorithms.GetAlgorithm(static_cast<std::size_t>(gainB))));
    byUuid.set_data(EnabledSettings());
    // Field 79 stands for type 10 in the legacy table, hence gainA. A UUID or field that matches
    // nothing falls back to index 0, and a legacy field with empty content still selects its type
    // but leaves Enable off.
    struct Case {
        const char* what;
        ZarnProtocolMessage::Effect message;
        int type;
        bool enabled;
    } cases[] = {
        {"unknown UUID", unknown, 0, true},
        {"UUID", byUuid, gainB, true},
        {"legacy field 79", LegacyMessage(79, EnabledSettings()), gainA, true},
        {"unlisted unknown field", LegacyMessage(5000, EnabledSettings()), 0, true},
        {"empty message", ZarnProtocolMessage::Effect(), 0, true},
        {"legacy field without data", LegacyMessage(79, ""), gainA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from gainB makes the cases that end at 0 or gainA prove that Recall changed the
        // type.
        auto slot = MakeSlot(0, gainB);
        slot->Recall(c.message);
        EXPECT_EQ(slot->GetTypeParameter().GetIntValue(), c.type);
        EXPECT_EQ(&slot->GetEffect()->GetAlgorithm(), &algorithms.GetAlgorithm(static_cast<std::size_t>(c.type)));
        // An effect without an Enable child has nothing to compare, so its `enabled` entry in the
        // table goes unused.
        if (slot->GetEffect()->HasEnableChild()) {
            EXPECT_EQ(slot->GetEffect()->IsEnabled(), c.enabled);
        }
    }
}

TEST_F(DynamicInsertEffectTest, StoresNameTypeUuidAndDataForARoundTrip)
{
    auto slot = MakeSlot(0, gainA);
    slot->GetNameParameter().SetValue(ParameterValue("Crunch"), Object::DIRECT);
    slot->GetEffect()->GetWetDryParameter().SetValue(ParameterValue(std::int32_t{30}), Object::DIRECT);
    ZarnProtocolMessage::Effect message;
    slot->Store(message);
    EXPECT_EQ(message.name(), "Crunch");
    EXPECT_EQ(message.type_uuid(), Uuid16(algorithms.GetAlgorithm(static_cast<std::size_t>(gainA))));
    EXPECT_FALSE(message.data().empty());

    // The copy has another index and no type set, so the type and name found below must come from
    // the message.
    auto copy = MakeSlot(1);
    copy->Recall(message);
    EXPECT_EQ(copy->GetTypeParameter().GetIntValue(), gainA);
    EXPECT_EQ(copy->GetNameParameter().GetValue(), ParameterValue("Crunch"));
    EXPECT_EQ(copy->GetEffect()->GetWetDryParameter().GetIntValue(), 30);
}

TEST_F(DynamicInsertEffectTest, NamesFollowThePositionAndInfoListsTheEffect)
{
    auto slot = MakeSlot(0, gainA);
    EXPECT_EQ(slot->GetNameParameter().GetValue(), ParameterValue("Effect 1"));
    // The default name counts positions from one, so moving to index 2 turns "Effect 1" into
    // "Effect 3".
    slot->SetIndex(2);
    EXPECT_EQ(slot->GetNameParameter().GetValue(), ParameterValue("Effect 3"));
    EXPECT_EQ(slot->GetDatabaseTypes()[0], ZarnProtocolMessage::SoundDatabase::DATA_TYPE_EFFECT);
    EXPECT_EQ(slot->GetDatabaseTypes()[1], 0);

    struct Case {
        int type;
        std::vector<std::string> types;
    } cases[] = {{gainA, {"Test", "Gain A"}}, {gainB, {"Gain B"}}};
    for (const Case& c : cases) {
        slot->GetTypeParameter().SetValue(ParameterValue(std::int32_t{c.type}), Object::DIRECT);
        ZarnProtocolMessage::ObjectInfo info;
        // An entry already in the message shows that FillObjectInfo replaces the list instead of
        // adding to it. The category comes first and is left out when it is null, as for gainB.
        info.add_additional_type("stale");
        slot->FillObjectInfo(info);
        EXPECT_EQ(std::vector<std::string>(info.additional_type().begin(), info.additional_type().end()), c.types);
    }
}

TEST_F(DynamicInsertEffectTest, HandsItsEffectTheCreationRecord)
{
    struct Case {
        bool toTrack;
        bool slotAgain;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        // Set before the insert is made, because the record is read from an effect created inside
        // MakeSlot. An owner that reports to the track leaves `slotAgain` null.
        owner.toTrack = c.toTrack;
        auto slot = MakeSlot(0, gainA);
        const EffectCreationRecord& record = slot->GetEffect()->GetCreationRecord();
        EXPECT_EQ(record.algorithm, &algorithms.GetAlgorithm(static_cast<std::size_t>(gainA)));
        EXPECT_EQ(record.containerValue, 11);
        EXPECT_EQ(record.slot, slot.get());
        EXPECT_EQ(record.secondContainerValue, 22);
        EXPECT_EQ(record.slotAgain, c.slotAgain ? slot.get() : nullptr);
    }
}

TEST_F(DynamicInsertEffectTest, TheTwentyNinthRequestWaitsAndTakesAFreedSlotWithinABlock)
{
    std::vector<std::unique_ptr<DynamicInsertEffect>> inserts;
    std::vector<DynamicInsertEffect*> all;
    // There are 28 effect slots, so 29 requests leave exactly one waiting. They are handed out in
    // request order, which gives insert i the slot number i.
    for (int i = 0; i < 29; ++i) {
        inserts.push_back(MakeSlot(0, gainA));
        all.push_back(inserts.back().get());
        inserts.back()->RequestActivation(0);
    }
    EXPECT_EQ(owner.freedSlots, 1);  // the 29th asked for a slot to be freed
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(inserts[static_cast<std::size_t>(i)]->GetEffectSlot(), i);
    DynamicInsertEffect& waiting = *inserts.back();
    EXPECT_EQ(waiting.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    // Blocks alone do not help the waiting insert while the others keep their slots.
    RunBlock(all);
    RunBlock(all);
    EXPECT_EQ(waiting.GetEffectSlot(), kNoSlot);
    EXPECT_EQ(slots.GetAllocator().GetWaitingCount(), 1);

    // Slot 5 is free as soon as Deactivate returns, without a block in between. The next block
    // hands that same number to the waiting insert, so the used count is back at 28.
    inserts[5]->Deactivate();
    EXPECT_EQ(inserts[5]->GetEffectSlot(), kNoSlot);
    EXPECT_EQ(inserts[5]->GetTotalFixedCost(), 0u);
    RunBlock(all);
    EXPECT_EQ(waiting.GetEffectSlot(), 5);
    EXPECT_EQ(waiting.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(slots.GetAllocator().GetUsedCount(), 28);
    EXPECT_EQ(slots.GetAllocator().GetWaitingCount(), 0);
    EXPECT_EQ(waiting.GetTotalFixedCost(), kGainCost);
    // This also deactivates insert 5 a second time, which must not give anything back twice: the
    // counts have to end at exactly zero.
    for (auto& insert : inserts)
        insert->Deactivate();
    EXPECT_EQ(slots.GetAllocator().GetUsedCount(), 0);
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, 0u);
}

TEST_F(DynamicInsertEffectTest, DisablingKeepsTheCostUntilTheFadeOutIsAcknowledged)
{
    auto slot = MakeSlot(0, gainA);
    // The argument is the sounding index, which ends up in the header of the effect slot's block.
    slot->RequestActivation(1);
    const int number = slot->GetEffectSlot();
    ASSERT_NE(number, kNoSlot);
    EXPECT_EQ(slots.GetBlock(number).header.soundingIndex, 1);
    EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::COMMITTED);
    // Long enough for the fade-in to finish, which the fader state confirms. Disabling in mid-fade
    // would test something else.
    RunBlocks(*slot, 300);
    ASSERT_STREQ(slots.GetFader(number).GetStateName(), "On");

    SetEnable(*slot, false);
    EXPECT_EQ(slot->GetEnablement().GetActivationState(), DelayedActivationBase::DEACTIVATION_PENDING);
    int blocks = 0;
    // Checked before each block: as long as the fade-out has not been acknowledged, the whole cost
    // must stay committed, because the effect is still being processed. The limit of 1000 keeps a
    // fade that never ends from hanging the test.
    while (slot->GetEnablement().GetActivationState() != DelayedActivationBase::OFF && blocks < 1000) {
        EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::COMMITTED);
        EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, kGainCost);
        RunBlock({slot.get()});
        ++blocks;
    }
    // Rules out a cost that is dropped at once instead of after a fade.
    EXPECT_GT(blocks, 2);
    EXPECT_STREQ(slots.GetFader(number).GetStateName(), "Off");
    EXPECT_EQ(slot->GetTotalFixedCost(), 0u);
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, 0u);

    // With budget to spare, enabling commits the cost straight away, before any block runs.
    // Deactivate then returns it just as directly.
    SetEnable(*slot, true);
    EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::COMMITTED);
    slot->Deactivate();
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, 0u);
}

TEST_F(DynamicInsertEffectTest, ATypeChangeWhileEnabledMovesTheCostAfterTheFadeOut)
{
    auto slot = MakeSlot(0, gainA);
    slot->RequestActivation(0);
    RunBlocks(*slot, 300);
    // The running effect cannot be swapped at once: it has to fade out first, so the enablement
    // goes through the same pending state as when it is disabled.
    slot->GetTypeParameter().SetValue(ParameterValue(std::int32_t{gainB}), Object::DIRECT);
    EXPECT_EQ(slot->GetEnablement().GetActivationState(), DelayedActivationBase::DEACTIVATION_PENDING);
    int blocks = 0;
    while (slot->GetEnablement().GetActivationState() != DelayedActivationBase::RUNNING && blocks < 1000) {
        RunBlock({slot.get()});
        ++blocks;
    }
    // Shows that the loop ended by reaching RUNNING and not by running into its limit.
    EXPECT_LT(blocks, 1000);
    EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::COMMITTED);
    // Both types cost 1000, so a total of 1000 and not 2000 shows that the old cost was returned
    // when the new one was taken.
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, kGainCost);
    slot->Deactivate();
}

TEST_F(DynamicInsertEffectTest, AShortBudgetSwitchesEnableOffOrReportsToTheTrack)
{
    // 500 cycles against a cost of 1000: the effect can never fit, and no pending release gives a
    // reason to wait.
    SetBudget(kGainCost / 2);
    {
        auto slot = MakeSlot(0, gainA);
        slot->RequestActivation(0);
        EXPECT_EQ(slot->GetEnablement().GetActivationState(), DelayedActivationBase::OFF);
        EXPECT_TRUE(slot->GetEffect()->IsEnabled());  // the edit is queued
        EXPECT_EQ(DrainEdits(), 1u);
        EXPECT_FALSE(slot->GetEffect()->IsEnabled());
        EXPECT_EQ(owner.reportAttempts, 0);
        slot->Deactivate();
    }
    owner.toTrack = true;
    // A track that refuses the message leaves the report pending, and the next block tries again.
    // That makes two attempts, and the message counts as delivered only after the second.
    owner.trackAccepts = false;
    auto slot = MakeSlot(0, gainA);
    slot->RequestActivation(0);
    EXPECT_EQ(owner.reportAttempts, 1);
    EXPECT_TRUE(slot->GetEnablement().IsReportPending());
    owner.trackAccepts = true;
    RunBlock({slot.get()});
    EXPECT_EQ(owner.reportAttempts, 2);
    EXPECT_STREQ(owner.lastReport, "Insufficient Fixed Cost For Insert Effect");
    EXPECT_FALSE(slot->GetEnablement().IsReportPending());
    // On this path Enable stays on although the effect holds no cost.
    EXPECT_TRUE(slot->GetEffect()->IsEnabled());
    EXPECT_EQ(slot->GetTotalFixedCost(), 0u);
    slot->Deactivate();
}

TEST_F(DynamicInsertEffectTest, APendingBudgetWaitsAndCommitsAtTheNextPoll)
{
    // The budget is 1500 and the dying sound has 1000 of it, so just 500 are free. Its announced
    // release of 1000 would make room for the new effect's 1000, so the insert reserves and waits
    // instead of failing.
    SetBudget(kGainCost * 3 / 2);
    FixedMixerCostAllocationTracker dying(context.GetSystemCost(), "Dying sound");
    bool pending = false;
    ASSERT_TRUE(dying.Reserve(kGainCost, pending));
    ASSERT_TRUE(dying.Commit());
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().AddPendingRelease(FixedCostKind::MIXER, kGainCost);
    }
    auto slot = MakeSlot(0, gainA);
    slot->RequestActivation(0);
    EXPECT_EQ(slot->GetEnablement().GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::RESERVED);
    // The reservation turns into a commitment at the insert's next poll, not at the release
    // itself.
    dying.Release();
    RunBlock({slot.get()});
    EXPECT_EQ(slot->GetEnablement().GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::COMMITTED);
    slot->Deactivate();
}

TEST_F(DynamicInsertEffectTest, TheSubrateSideNeverWaitsForTheFixedCostMutex)
{
    auto slot = MakeSlot(0, gainA);
    {
        // While the mutex is held elsewhere, the request and the blocks must return without a slot
        // and leave the insert waiting.
        MutexHolder holder;
        slot->RequestActivation(0);
        RunBlocks(*slot, 5);
        EXPECT_EQ(slot->GetEffectSlot(), kNoSlot);
        EXPECT_EQ(slot->GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    }
    RunBlock({slot.get()});
    const int number = slot->GetEffectSlot();
    EXPECT_NE(number, kNoSlot);
    // The first block after the mutex is free obtains the effect slot; a second one is run before
    // the cost is expected to be committed.
    RunBlock({slot.get()});
    EXPECT_EQ(slot->GetEnablement().GetTracker().GetState(), State::COMMITTED);

    {
        MutexHolder holder;
        // Deactivate cannot return the slot or the cost now, so both are marked as pending and the
        // slot number stays used. The first block after the mutex is free makes up for both.
        slot->Deactivate();
        EXPECT_TRUE(slot->IsReleasePending());
        EXPECT_TRUE(slot->GetEnablement().IsReleasePending());
        RunBlocks(*slot, 3);
        EXPECT_TRUE(slots.GetAllocator().IsUsed(number));
    }
    RunBlock({slot.get()});
    EXPECT_FALSE(slot->IsReleasePending());
    EXPECT_FALSE(slot->GetEnablement().IsReleasePending());
    EXPECT_FALSE(slots.GetAllocator().IsUsed(number));
    EXPECT_EQ(slots.GetAllocator().GetUsedCount(), 0);
    EXPECT_EQ(slots.GetAllocator().GetWaitingCount(), 0);
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, 0u);
    // A reservation left over from the blocked attempts would show here even with nothing
    // committed.
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).reserved, 0u);
}

TEST_F(DynamicInsertEffectTest, TheSubrateSideAllocatesNothing)
{
    // Made outside the counted part, since building the inserts allocates.
    auto first = MakeSlot(0, gainA);
    auto second = MakeSlot(1, gainB);
    // Starts at 1 so that the check below fails if the body never runs.
    std::uint64_t allocations = 1;
    // Activation, fades, a cost failure's queued edit, deactivation.
    RunOnAudioThread([&] {
        Testing::AllocationCountingScope counting;
        first->RequestActivation(0);
        RunBlocks(*first, 50);
        // With no budget left the second insert's activation fails, which brings the queuing of
        // its Enable edit into the counted part.
        SetBudget(0);
        second->RequestActivation(1);
        RunBlock({first.get(), second.get()});
        first->Deactivate();
        second->Deactivate();
        RunBlock({first.get(), second.get()});
        allocations = counting.GetCount();
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(DrainEdits(), 1u);
    EXPECT_FALSE(second->GetEffect()->IsEnabled());
}

TEST_F(DynamicInsertEffectTest, AnEnableOffEditThatFindsTheQueueFullIsRetriedNextBlock)
{
    SetBudget(0);
    // A separate insert supplies the edits that fill the queue, so draining them does not touch
    // the one under test.
    auto filler = MakeSlot(1, gainA);
    auto slot = MakeSlot(0, gainA);
    RunOnAudioThread([&] {
        IntParameter& wetDry = filler->GetEffect()->GetWetDryParameter();
        // Queues edits until one is refused, which means the queue is full. The values wrap from
        // 99 to 0, so they stay in range and two neighbours always differ.
        for (int i = 0; wetDry.SetValueAsEditTransaction(ParameterValue(std::int32_t{i % 100}), Object::DIRECT); ++i) {
        }
        slot->RequestActivation(0);
        RunBlocks(*slot, 3);
    });
    EXPECT_TRUE(slot->GetEnablement().IsReportPending());
    // Drains just the filler's edits and makes room. The Enable edit was never accepted, so the
    // effect is still on until the next block queues it again.
    DrainEdits();
    EXPECT_TRUE(slot->GetEffect()->IsEnabled());

    RunOnAudioThread([&] { RunBlock({slot.get()}); });
    EXPECT_FALSE(slot->GetEnablement().IsReportPending());
    EXPECT_EQ(DrainEdits(), 1u);
    EXPECT_FALSE(slot->GetEffect()->IsEnabled());
    EXPECT_EQ(slot->GetEnablement().GetActivationState(), DelayedActivationBase::OFF);
}

TEST_F(DynamicInsertEffectTest, DestroyingAnActiveSlotGivesEverythingBack)
{
    auto slot = MakeSlot(0, gainA);
    slot->RequestActivation(0);
    RunBlocks(*slot, 3);
    ASSERT_EQ(slots.GetAllocator().GetUsedCount(), 1);
    // No Deactivate and no further block: the destructor itself has to return the slot and the
    // cost.
    slot.reset();
    EXPECT_EQ(slots.GetAllocator().GetUsedCount(), 0);
    EXPECT_EQ(slots.GetAllocator().GetWaitingCount(), 0);
    EXPECT_EQ(context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed, 0u);
}

} // namespace
} // namespace Quorvane
