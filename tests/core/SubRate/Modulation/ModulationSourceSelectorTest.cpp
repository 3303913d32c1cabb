/*
 * Checks the parameter that selects a modulation source by id, and how it gets from the id to the
 * source. Setting a value looks the id up in the selector's context, caches the source and enters
 * the selector in that source's user list; choosing another id, or destroying the selector, undoes
 * this. A stored id may be read before its source exists and is then kept until the context's
 * sources change. An audio thread that finds no cached source reads through a direct lookup and
 * queues the caching as a task, which DrainEdits carries out on the test's thread.
 */
#include "SubRate/Modulation/ModulationSourceSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "TestSupport/AllocationCounter.h"
#include "ContextTestSupport.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "SourceTestData.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ModulationSource.pb.h"
#include "SubRate/Modulation/ModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"

namespace Quorvane {
namespace {

using Testing::LanesOf;
using Testing::RangeContext;
using Testing::SlotSource;

// Holds the context without owning it. In the fixture, program is declared before owner, so the
// pointer is good for as long as owner lives.
class ContextOwner : public ServerObject {
public:
    ContextOwner(const char* name, ModulationContext* context) : ServerObject(name), context(context) {}
    ModulationContext* GetModulationContext() override { return context; }
    ModulationContext* context;
};

class SelectorTest : public testing::Test {
protected:
    SelectorTest()
    {
        // Slot 0 is filled and slot 1 is empty. With four ids to a slot from 447 on, 447 to 450
        // lead to eg, and 451 to 454 find nothing.
        program.slots = {&eg, nullptr};
        root.AddChildObject(&owner);
    }

    // Returns how many queued resolutions were carried out; one whose selector is gone does not
    // count.
    std::size_t DrainEdits()
    {
        return mContext.GetSubrateTaskQueue().Drain(mContext.GetObjectTreeLock(), mContext.GetObjectDirectory());
    }

    // Runs `body` on a thread the context counts as an audio thread.
    template <class Body>
    void OnAudioThread(Body body)
    {
        std::thread thread([&] {
            // Must come before the body, as it is what makes the reads on this thread count as
            // audio-side reads.
            mContext.GetAudioThreadRegistry().RecordBlockRunner();
            body();
        });
        // Waiting here lets the body write to locals of the test, which are read only after the
        // thread has ended.
        thread.join();
    }

    Context mContext;
    // Declared right after mContext and ahead of the objects, so the context is installed before
    // they are made and until they are gone.
    Context::ScopedInstall mInstall{&mContext};
    // Output 0 reads 0.25, and each further output adds 0.125, as the expected values below show.
    SlotSource eg{"EG", 0.25f, 4, ModulationSource::CATEGORY_EG};
    RangeContext program{nullptr, "Modulation Source Program", "Modulation Target Program", 447, 574};
    ServerObject root{""};
    ContextOwner owner{"Program", &program};
    ChannelValues channel;
};

TEST_F(SelectorTest, AValueChangeCachesTheSourceAndMovesTheAttachment)
{
    ModulationSourceSelector selector("Source", &program);
    owner.AddChildObject(&selector);
    EXPECT_EQ(selector.GetSourceId(), 0);
    EXPECT_EQ(selector.GetCachedSource(), &ModulationSourceOff::GetInstance());
    EXPECT_EQ(selector.GetParameterDescriptor(), &program.GetSourceDescriptor());

    // 449 - 447 = 2, so this is output 2 of slot 0, which reads 0.25 + 2 * 0.125 = 0.5.
    selector.SetValue(ParameterValue(std::int32_t{449}), Object::DIRECT);
    EXPECT_EQ(selector.GetCachedSource(), &eg);
    EXPECT_EQ(selector.GetOutputIndex(), 2);
    EXPECT_EQ(eg.attached, 1);
    EXPECT_TRUE(eg.users.Contains(selector.GetUserLink()));
    EXPECT_FLOAT_EQ(selector.GetValue(channel).GetLane(3), 0.5f);
    EXPECT_TRUE(selector.IsSourceAvailable(channel));

    // Leaving eg has to notify it once and take the selector off its user list.
    selector.SetValue(ParameterValue(std::int32_t{253}), Object::DIRECT);
    EXPECT_EQ(eg.detached, 1);
    EXPECT_TRUE(eg.users.IsEmpty());
    channel.NoteOn(60, 64);
    // Velocity 64 has to read as 0.5; a plain 64 / 127 would give about 0.504 and fail.
    EXPECT_FLOAT_EQ(selector.GetValue(channel).GetLane(0), 0.5f);

    // An id that does not resolve is refused as an edit.
    selector.SetValue(ParameterValue(std::int32_t{451}), Object::DIRECT);
    // The refused edit leaves the earlier selection in place rather than falling back to Off.
    EXPECT_EQ(selector.GetSourceId(), 253);

    selector.SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    EXPECT_EQ(LanesOf(selector.GetValue(channel)), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(selector.IsSourceAvailable(channel));
}

TEST_F(SelectorTest, FilteredSelectorsUseTheFilteredDescriptor)
{
    ModulationSourceSelector selector("Trigger Source", &program, ModulationSource::CATEGORY_EG);
    // The category given to the constructor decides which of the context's descriptors the
    // selector uses, and with it which ids it accepts.
    EXPECT_EQ(selector.GetParameterDescriptor(), &program.GetFilteredSourceDescriptor(1));
    selector.SetValue(ParameterValue(std::int32_t{253}), Object::DIRECT);  // not an EG
    EXPECT_EQ(selector.GetSourceId(), 0);
    selector.SetValue(ParameterValue(std::int32_t{447}), Object::DIRECT);
    EXPECT_EQ(selector.GetSourceId(), 447);
}

TEST_F(SelectorTest, StoredFormBothWays)
{
    ModulationSourceSelector selector("Source", &program);
    owner.AddChildObject(&selector);
    ZarnProtocolMessage::ModulationSource message;
    selector.SetValue(ParameterValue(std::int32_t{449}), Object::DIRECT);
    selector.WriteToMessage(message);
    // The stored form splits the id: 10000 stands for slot 0, and the output is kept beside it.
    EXPECT_EQ(message.type(), 10000);
    EXPECT_EQ(message.output_index(), 2);

    ModulationSourceSelector reader("Other", &program);
    reader.ReadFromMessage(message, 0);
    EXPECT_EQ(reader.GetSourceId(), 449);
    message.set_output_index(0);
    reader.ReadFromMessage(message, 3);  // an output index stored elsewhere
    // 447 + 3 = 450: the output index passed as an argument counts when the message itself holds
    // 0.
    EXPECT_EQ(reader.GetSourceId(), 450);
    message.set_output_index(5);
    reader.ReadFromMessage(message, 0);
    // Simple addition would give 447 + 5 = 452, an output of slot 1. An index past the last output
    // has to read as Off instead.
    EXPECT_EQ(reader.GetSourceId(), 0);
    message.set_type(0);
    message.set_output_index(5);  // never a controller by addition
    reader.ReadFromMessage(message, 0);
    EXPECT_EQ(reader.GetSourceId(), 0);
    message.set_type(267);
    message.set_output_index(0);
    reader.ReadFromMessage(message, 0);
    EXPECT_EQ(reader.GetSourceId(), 253);
}

// A stored selection whose source is read later in the same recall keeps
// its id, reads zeros meanwhile and resolves once the sources change.
TEST_F(SelectorTest, RecallKeepsIdsThatResolveLater)
{
    ModulationSourceSelector selector("Source", &program);
    owner.AddChildObject(&selector);
    ZarnProtocolMessage::ModulationSource stored;
    stored.set_type(10001);  // slot 1, not there yet
    stored.set_output_index(1);
    selector.ReadFromMessage(stored, 0);
    // 447 + 1 * 4 + 1 = 452. Unlike an edit, which is refused when its id finds no source, a read
    // from a message keeps the id.
    EXPECT_EQ(selector.GetSourceId(), 452);
    EXPECT_EQ(selector.GetCachedSource(), nullptr);
    EXPECT_EQ(program.GetSourceDescriptor().ConvertValueToText(selector.GetValue()), "Unused");
    EXPECT_FALSE(selector.IsCurrentValueValid());
    EXPECT_EQ(LanesOf(selector.GetValue(channel)), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(selector.IsLookupPending());  // an unresolved id asks no more
    EXPECT_EQ(DrainEdits(), 0u);

    ZarnProtocolMessage::ModulationSource written;
    selector.WriteToMessage(written);
    // Saving while the source is still missing must write the same bytes, or the selection would
    // be lost on the way.
    EXPECT_EQ(written.SerializeAsString(), stored.SerializeAsString());

    SlotSource lfo{"LFO", 0.5f, 4, ModulationSource::CATEGORY_LFO};
    program.slots[1] = &lfo;
    // Filling the slot is not noticed by itself; this call makes the selectors look their ids up
    // again.
    program.UpdateSourceDescriptors();
    EXPECT_EQ(selector.GetCachedSource(), &lfo);
    EXPECT_EQ(lfo.attached, 1);
    EXPECT_FLOAT_EQ(selector.GetValue(channel).GetLane(0), 0.625f);
    // The slot is emptied while lfo still exists. Being declared after the selector, lfo is
    // destroyed first, and the selector must have let go of it by then.
    program.slots[1] = nullptr;
    program.UpdateSourceDescriptors();
    EXPECT_EQ(selector.GetCachedSource(), nullptr);
    EXPECT_EQ(lfo.detached, 1);
}

TEST_F(SelectorTest, TheAudioSideQueuesOneLazyResolution)
{
    ModulationSourceSelector selector("Source", &program);
    owner.AddChildObject(&selector);
    selector.SetValue(ParameterValue(std::int32_t{448}), Object::DIRECT);
    // Drops the cached source but keeps the id, so the next read has to look it up again.
    selector.ForgetSource();
    ASSERT_EQ(selector.GetCachedSource(), nullptr);

    mContext.GetAudioThreadRegistry().SetRunning(true);
    // Starts at 1 so that the check for 0 fails if the thread never stores its count.
    std::uint64_t allocations = 1;
    float value = 0.0f;
    OnAudioThread([&] {
        Testing::AllocationCountingScope counting;
        // Ten reads must leave a single task in the queue: while a lookup is pending, further
        // reads do not queue another.
        for (int block = 0; block < 10; ++block)
            value = selector.GetValue(channel).GetLane(0);
        allocations = counting.GetCount();
    });
    mContext.GetAudioThreadRegistry().SetRunning(false);
    EXPECT_EQ(allocations, 0u);
    // 448 is output 1, hence 0.25 + 0.125 = 0.375.
    EXPECT_FLOAT_EQ(value, 0.375f);  // the direct lookup, not cached
    EXPECT_TRUE(selector.IsLookupPending());
    EXPECT_EQ(selector.GetCachedSource(), nullptr);
    EXPECT_EQ(mContext.GetSubrateTaskQueue().GetQueuedCount(), 1u);

    EXPECT_EQ(DrainEdits(), 1u);
    EXPECT_EQ(selector.GetCachedSource(), &eg);
    EXPECT_FALSE(selector.IsLookupPending());
    EXPECT_TRUE(eg.users.Contains(selector.GetUserLink()));
}

TEST_F(SelectorTest, AResolutionForAGoneSelectorIsDropped)
{
    auto selector = std::make_unique<ModulationSourceSelector>("Source", &program);
    selector->SetValue(ParameterValue(std::int32_t{447}), Object::DIRECT);
    selector->ForgetSource();
    mContext.GetAudioThreadRegistry().SetRunning(true);
    OnAudioThread([&] { selector->GetValue(channel); });
    mContext.GetAudioThreadRegistry().SetRunning(false);
    // The task is still queued when its selector is destroyed. Draining has to notice this and
    // skip the task instead of reaching for the freed object.
    selector.reset();
    EXPECT_EQ(DrainEdits(), 0u);
}

TEST_F(SelectorTest, AudioSideReadsDoNotAllocate)
{
    ModulationSourceSelector selector("Source", &program);
    owner.AddChildObject(&selector);
    selector.SetValue(ParameterValue(std::int32_t{253}), Object::DIRECT);
    Testing::FakeVoiceData voices;
    voices.channel = &channel;
    // Counting begins after the setup, which may allocate; only the reads in the loop are held to
    // zero.
    Testing::AllocationCountingScope counting;
    // Collects every result, so that the reads have a use and the last check can tell that they
    // delivered something.
    Float4 sum;
    for (int block = 0; block < 100; ++block) {
        sum += selector.GetValue(voices);
        sum += selector.GetValuePair(channel).value;
        sum += Float4(selector.IsSourceAvailable(voices) ? 1.0f : 0.0f);
        sum += Float4(static_cast<float>(selector.GetOutputIndex()));
    }
    EXPECT_EQ(counting.GetCount(), 0u);
    EXPECT_GT(sum.GetLane(0), 0.0f);
}

TEST_F(SelectorTest, RestoreGivesEachPathItsOwnId)
{
    ModulationSourceSelector first("First", &program);
    ModulationSourceSelector second("Second", &program);
    // Both need a place in the tree, because the restore finds selectors by their full path from
    // root.
    owner.AddChildObject(&first);
    owner.AddChildObject(&second);
    const std::vector<ModulationSourceSelection> selections = {
        {first.GetFullPath(), 447},
        {second.GetFullPath(), 450},
    };
    EXPECT_TRUE(RestoreModulationSourceSelections(root, selections));
    EXPECT_EQ(first.GetSourceId(), 447);
    EXPECT_EQ(second.GetSourceId(), 450);
    EXPECT_EQ(second.GetCachedSource(), &eg);

    // This form gives one id to all listed paths. The unknown path makes the result false, but the
    // selector that is found is still set.
    EXPECT_FALSE(RestoreModulationSourceSelections(root, {first.GetFullPath(), "Program|Gone"}, 253));
    EXPECT_EQ(first.GetSourceId(), 253);
}

TEST_F(SelectorTest, DestructionLeavesTheSourceAndItsUserList)
{
    {
        ModulationSourceSelector selector("Source", &program);
        selector.SetValue(ParameterValue(std::int32_t{447}), Object::DIRECT);
        EXPECT_EQ(eg.users.GetCount(), 1u);
    }
    EXPECT_EQ(eg.detached, 1);
    EXPECT_TRUE(eg.users.IsEmpty());

    // A source that goes unlinks its users without notifications.
    ModulationSourceSelector selector("Source", &program);
    selector.SetValue(ParameterValue(std::int32_t{447}), Object::DIRECT);
    // Unlinks the current user during the walk, so ForEach must not depend on that link to get to
    // the next one.
    eg.users.ForEach([](ModulationSourceSelector& user) {
        ModulationSourceUserList::Unlink(user.GetUserLink());
        user.ForgetSource();
    });
    EXPECT_EQ(selector.GetCachedSource(), nullptr);
    // The id outlives the source, which leaves something to look up should the source come back.
    EXPECT_EQ(selector.GetSourceId(), 447);
}

TEST_F(SelectorTest, ASelectorOutlivingItsContextFallsBackToTheFixedSources)
{
    auto context = std::make_unique<RangeContext>(nullptr, "Modulation Source Track", "Modulation Target Track", 447, 574);
    ModulationSourceSelector selector("Source", context.get());
    selector.SetValue(ParameterValue(std::int32_t{253}), Object::DIRECT);
    // The selector has to learn of the context's end, as it would otherwise keep a pointer to
    // freed memory.
    context.reset();
    EXPECT_EQ(selector.GetSelectorContext(), nullptr);
    EXPECT_STREQ(selector.GetParameterDescriptor()->GetName(), "Modulation Source");
    // 253 is no modulator of the context but a fixed source, so it still resolves and reads 1.0 at
    // velocity 127.
    EXPECT_EQ(selector.GetSourceId(), 253);
    channel.NoteOn(60, 127);
    EXPECT_FLOAT_EQ(selector.GetValue(channel).GetLane(0), 1.0f);
}

TEST_F(SelectorTest, AContextGivenLaterResolves)
{
    // Without a context the stored id can be kept but not resolved, so the cached source stays
    // null until one is set.
    ModulationSourceSelector selector("Source", nullptr);
    ZarnProtocolMessage::ModulationSource stored;
    stored.set_type(10000);
    selector.ReadFromMessage(stored, 0);
    EXPECT_EQ(selector.GetSourceId(), 447);
    EXPECT_EQ(selector.GetCachedSource(), nullptr);
    // Switches the descriptor and looks the kept id up at once, with no further edit or read
    // needed.
    selector.SetSelectorContext(&program);
    EXPECT_EQ(selector.GetParameterDescriptor(), &program.GetSourceDescriptor());
    EXPECT_EQ(selector.GetCachedSource(), &eg);
}

} // namespace
} // namespace Quorvane
