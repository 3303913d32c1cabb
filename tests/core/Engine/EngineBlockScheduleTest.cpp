/*
 * Runs the block schedule with stages that record each call, its thread and its block, and checks
 * the records once the driver has stopped. Most tests use UnpacedEngineDriver, whose RunPeriods()
 * does the main audio thread's work on the test's own thread; RealtimeEngineDriver, with a device
 * that paces nothing, is used where the engine's own threads matter. Other threads reach the
 * running loop through transactions, stage changes and queued MIDI, each of which takes effect at
 * a set point of a period. The last test covers the way out, a task posted from the audio path to
 * the edit thread.
 */
#include "Engine/EngineBlockSchedule.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Context/EditTransactionThread.h"
#include "Engine/EngineDriver.h"
#include "Parameter/FloatingPointMode.h"
#include "core/Engine/RecordingStages.h"

namespace Quorvane {
namespace {

using Testing::RecordingStages;
using Testing::StageEvent;
using Testing::StageRecord;

// The records of one block, in the order they were made.
std::map<std::uint32_t, std::vector<StageRecord>> ByBlock(const RecordingStages& stages)
{
    // The map sorts by block number, so begin() is the first recorded period and rbegin() the
    // last, which later tests rely on. Call it only after the driver has stopped; until then the
    // audio threads may still add records.
    std::map<std::uint32_t, std::vector<StageRecord>> blocks;
    for (std::size_t i = 0; i < stages.GetCount(); ++i)
        blocks[stages.At(i).block].push_back(stages.At(i));
    return blocks;
}

// The main audio thread's stages of one period, in order.
const std::vector<StageEvent> kMainBefore = {
    StageEvent::PRE_SUBRATE,   StageEvent::PATCHES_BEFORE_EVENTS, StageEvent::SUBRATE,
    StageEvent::PATCHES_AFTER_SUBRATE, StageEvent::ADVANCE_BLOCK_PHASES, StageEvent::MIXER_SUBRATE,
    StageEvent::PASS_END,      StageEvent::PREPARE_BLOCK,         StageEvent::DEAL_TRACKS,
};
const std::vector<StageEvent> kMainAfter = {StageEvent::CHECK_SLOT_FLAGS, StageEvent::END_PERIOD};

// Checks one block's records: the main audio thread's stages in order, then
// three phases of the three synthesis lists on synthesis threads (each phase
// complete for every list before the next begins), then the mixer thread,
// then the end of the period. Fills the identities of the threads seen.
void CheckBlock(const std::vector<StageRecord>& records, std::thread::id& main,
                std::set<std::thread::id>& synthesis, std::thread::id& mixer)
{
    constexpr std::size_t kSynthesisRecords = 9;
    // 9 + 9 + 2 + 2 = 22 records. This must be fatal, as the indexing below has no other bounds
    // check. A period with a MIDI or transaction record would not pass.
    ASSERT_EQ(records.size(), kMainBefore.size() + kSynthesisRecords + 2 + kMainAfter.size());
    std::size_t i = 0;
    for (StageEvent event : kMainBefore) {
        EXPECT_EQ(records[i].event, event) << "record " << i;
        EXPECT_EQ(records[i].thread, main);
        ++i;
    }
    for (int phase = 0; phase < 3; ++phase) {
        // Inside a phase the three lists may finish in any order, so their indexes go into a set;
        // three records that fill {0, 1, 2} mean each list ran exactly once.
        std::set<int> threads;
        for (int n = 0; n < 3; ++n, ++i) {
            ASSERT_EQ(records[i].event, StageEvent::SYNTHESIS_PHASE) << "record " << i;
            EXPECT_EQ(records[i].phase, phase);
            threads.insert(records[i].threadIndex);
            synthesis.insert(records[i].thread);
            EXPECT_NE(records[i].thread, main);
        }
        EXPECT_EQ(threads, (std::set<int>{0, 1, 2}));
    }
    for (StageEvent event : {StageEvent::PROCESS_MIXER, StageEvent::MIXER_BLOCK}) {
        EXPECT_EQ(records[i].event, event);
        // An empty id means no mixer thread has been seen yet: the first block names it, and all
        // later ones must match it.
        if (mixer == std::thread::id())
            mixer = records[i].thread;
        EXPECT_EQ(records[i].thread, mixer);
        EXPECT_NE(records[i].thread, main);
        // The set holds the synthesis threads of all blocks checked so far, so the mixer may not
        // have done synthesis in an earlier block either.
        EXPECT_EQ(synthesis.count(records[i].thread), 0u);
        ++i;
    }
    for (StageEvent event : kMainAfter) {
        EXPECT_EQ(records[i].event, event);
        EXPECT_EQ(records[i].thread, main);
        ++i;
    }
    for (const StageRecord& record : records)
        EXPECT_TRUE(record.onAudioThread);
}

TEST(EngineBlockScheduleTest, ThousandUnpacedPeriodsAdvanceTheCounterAndRunTheStagesInOrder)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    RecordingStages stages;
    schedule.SetStages(stages.GetStages());
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());

    const std::uint32_t before = context.GetBlockCount();
    driver.RunPeriods(1000);
    EXPECT_EQ(context.GetBlockCount() - before, 1000u);
    driver.Stop();

    const auto blocks = ByBlock(stages);
    ASSERT_EQ(blocks.size(), 1000u);
    std::thread::id main = std::this_thread::get_id();
    std::set<std::thread::id> synthesis;
    std::thread::id mixer;
    for (const auto& [block, records] : blocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        CheckBlock(records, main, synthesis, mixer);
        // A fatal failure returns only from CheckBlock, so the loop has to look for it; one bad
        // block is enough to report.
        if (HasFatalFailure() || HasFailure())
            break;
    }
    // At most three synthesis threads did the lists (one may have taken on
    // another's list when it was late), none of them the mixer or the main
    // audio thread.
    EXPECT_GE(synthesis.size(), 1u);
    EXPECT_LE(synthesis.size(), 3u);
    EXPECT_EQ(synthesis.count(mixer), 0u);
    EXPECT_EQ(synthesis.count(main), 0u);

    // The 0.25 comes from the recording stages; a schedule without stages gives 0.
    for (int i = 0; i < AudioBlock::kSamples; ++i)
        ASSERT_EQ(driver.GetOutput()[i], 0.25f);
}

// With no stages a period still advances the counter, enters the CPU usage and writes its output
// as zeros.
TEST(EngineBlockScheduleTest, WithoutStagesPeriodsAreSilent)
{
    Context context;
    EngineBlockSchedule schedule(context);
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    driver.RunPeriods(10);
    EXPECT_EQ(context.GetBlockCount(), 10u);
    for (int i = 0; i < AudioBlock::kSamples; ++i)
        ASSERT_EQ(driver.GetOutput()[i], 0.0f);
    EXPECT_EQ(schedule.GetCpuUsage().GetPeriodCount(), 10u);
}

// 5 periods are ignored before the start, 3 run, 3 are ignored after the stop and 2 run after the
// restart: the counter goes on from 3 to 5 and is not reset.
TEST(EngineBlockScheduleTest, StoppedDriverRunsNoPeriods)
{
    Context context;
    EngineBlockSchedule schedule(context);
    UnpacedEngineDriver driver(schedule);
    driver.RunPeriods(5);
    EXPECT_EQ(context.GetBlockCount(), 0u);
    ASSERT_TRUE(driver.Start());
    driver.RunPeriods(3);
    driver.Stop();
    driver.RunPeriods(3);
    ASSERT_TRUE(driver.Start());  // restarts with new threads
    driver.RunPeriods(2);
    driver.Stop();
    EXPECT_EQ(context.GetBlockCount(), 5u);
}

// Paces nothing: every period is taken at once, like an unpaced sink.
class ImmediateDevice : public AudioBlockDevice {
public:
    bool WaitForPeriod() override { return true; }
    bool WriteBlock(const float* interleaved) override
    {
        mLastSample.store(interleaved[0], std::memory_order_relaxed);
        mBlocks.fetch_add(1, std::memory_order_release);
        return true;
    }
    std::uint64_t GetBlocks() const { return mBlocks.load(std::memory_order_acquire); }
    float GetLastSample() const { return mLastSample.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> mBlocks{0};
    std::atomic<float> mLastSample{0.0f};
};

void WaitForBlocks(const ImmediateDevice& device, std::uint64_t count)
{
    // Gives up after ten seconds without failing the test, so callers must check for themselves
    // that enough was done. More blocks than asked for may have passed on return.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device.GetBlocks() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(EngineBlockScheduleTest, IsOnAudioThreadOnlyOnTheAudioThreadsWhileRunning)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    RecordingStages stages;
    // Names have to be captured while a stage runs, as the threads are gone when the records are
    // checked; this must be on before the start.
    stages.SetCaptureThreadNames(true);
    schedule.SetStages(stages.GetStages());
    ImmediateDevice device;
    RealtimeEngineDriver driver(schedule, device);

    EXPECT_FALSE(context.IsOnAudioThread());
    RealtimeEngineDriver::Options options;
    options.policy = 2;  // tests never need real-time scheduling
    options.core = -1;
    ASSERT_TRUE(driver.Start(options));
    WaitForBlocks(device, 50);
    EXPECT_TRUE(context.AreAudioThreadsRunning());
    // Installing the context does not make this an audio thread, even while the loop runs: with
    // the real-time driver the stages run on other threads than the test's.
    EXPECT_FALSE(context.IsOnAudioThread());
    EXPECT_FALSE(context.IsOnSubrateThread());
    std::thread other([&] { EXPECT_FALSE(context.IsOnAudioThread()); });
    other.join();
    driver.Stop();
    EXPECT_FALSE(context.AreAudioThreadsRunning());
    EXPECT_GE(device.GetBlocks(), 50u);
    EXPECT_EQ(device.GetLastSample(), 0.25f);

    std::set<std::string> names;
    for (std::size_t i = 0; i < stages.GetCount(); ++i) {
        const StageRecord& record = stages.At(i);
        ASSERT_TRUE(record.onAudioThread) << "record " << i;
        ASSERT_NE(record.thread, std::this_thread::get_id());
        const std::string name = record.threadName;
        names.insert(name);
        if (record.event == StageEvent::SYNTHESIS_PHASE)
            EXPECT_EQ(name, "Synthesis");
        else if (record.event == StageEvent::PROCESS_MIXER || record.event == StageEvent::MIXER_BLOCK)
            EXPECT_EQ(name, "Mixer");
        else
            EXPECT_EQ(name, "Main Audio");
    }
    // Equality also proves that each of the three names was seen; the checks in the loop would
    // pass on no records at all.
    EXPECT_EQ(names, (std::set<std::string>{"Main Audio", "Synthesis", "Mixer"}));

    // After the stop nobody counts as an audio thread.
    stages.Clear();
    stages.Record(StageEvent::PRE_SUBRATE);
    EXPECT_FALSE(stages.At(0).onAudioThread);
}

// Flush-to-zero is on in every audio thread.
class FloatingPointProbe : public Testing::RecordingStages {
public:
    // Flush-to-zero is a setting of each thread, so the probe has to ask from inside: these three
    // stages cover the synthesis, mixer and main audio threads. They replace the base class's
    // versions, so these calls are counted, not recorded.
    void ProcessSynthesisPhase(int, int) override { Note(); }
    void ProcessMixer() override { Note(); }
    void ProcessPreSubRate() override { Note(); }
    std::atomic<int> checked{0};
    std::atomic<int> withoutFlushToZero{0};

private:
    void Note()
    {
        checked.fetch_add(1);
        if (!IsFlushToZeroSet())
            withoutFlushToZero.fetch_add(1);
    }
};

TEST(EngineBlockScheduleTest, AudioThreadsFlushDenormalsToZero)
{
    Context context;
    EngineBlockSchedule schedule(context);
    FloatingPointProbe probe;
    schedule.SetStages(probe.GetStages());
    ImmediateDevice device;
    RealtimeEngineDriver driver(schedule, device);
    RealtimeEngineDriver::Options options;
    options.policy = 2;
    options.core = -1;
    ASSERT_TRUE(driver.Start(options));
    WaitForBlocks(device, 5);
    driver.Stop();
    // A period calls Note() 11 times: 9 synthesis phases, one mixer and one pre-sub-rate stage. 5
    // periods give 55, so 25 is a loose bound that only guards against a probe that was hardly
    // called.
    EXPECT_GE(probe.checked.load(), 5 * 5);
    EXPECT_EQ(probe.withoutFlushToZero.load(), 0);
}

TEST(EngineBlockScheduleTest, TransactionFromAnotherThreadRunsBetweenTwoPeriods)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    RecordingStages stages;
    schedule.SetStages(stages.GetStages());
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    driver.RunPeriods(2);

    std::atomic<bool> returned{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::atomic<bool> ran{false};
    // ExecuteAndWait() blocks this thread until a period takes the work, so the test's thread must
    // keep running periods meanwhile.
    std::thread poster([&] {
        int local = 0;  // the work may use the caller's stack: ExecuteAndWait waits
        context.GetSubrateTransactionFifo().ExecuteAndWait([&] {
            stages.Record(StageEvent::TRANSACTION);
            local = 42;
            ran.store(true);
        });
        ranBeforeReturn.store(ran.load() && local == 42);
        returned.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned.load() && std::chrono::steady_clock::now() < deadline)
        driver.RunPeriods(1);
    // Joined before the ASSERT below: leaving the test with a joinable std::thread would end the
    // program.
    poster.join();
    driver.Stop();
    ASSERT_TRUE(returned.load());
    EXPECT_TRUE(ranBeforeReturn.load());

    // It ran on the main audio thread, in the sub-rate pass between the
    // performances' pass and the patches' post step: between the synthesis
    // of two blocks.
    bool found = false;
    for (const auto& [block, records] : ByBlock(stages)) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].event != StageEvent::TRANSACTION)
                continue;
            found = true;
            EXPECT_EQ(records[i].thread, std::this_thread::get_id());
            ASSERT_GT(i, 0u);
            EXPECT_EQ(records[i - 1].event, StageEvent::SUBRATE);
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].event, StageEvent::PATCHES_AFTER_SUBRATE);
        }
    }
    EXPECT_TRUE(found);
}

TEST(EngineBlockScheduleTest, TransactionRunsAtOnceWhileTheLoopIsStopped)
{
    Context context;
    EngineBlockSchedule schedule(context);
    bool ran = false;
    // No driver runs, so no pass would come to take the work; it has to be done before the call
    // returns, which is why a plain bool will do.
    context.GetSubrateTransactionFifo().ExecuteAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(EngineBlockScheduleTest, QueuedMidiReachesTheFirstEventStageOfTheNextPass)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    RecordingStages stages;
    schedule.SetStages(stages.GetStages());
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());

    std::thread producer([&] {
        EXPECT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(0x90, 60, 100)));
        EXPECT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(0x80, 60, 0)));
    });
    producer.join();
    const std::uint8_t sysexBytes[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // A system exclusive message and an empty one are refused on Push: false comes back, the
    // refused count rises by one each, and nothing reaches the stages.
    EXPECT_FALSE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(sysexBytes, sizeof(sysexBytes))));
    EXPECT_FALSE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage()));
    EXPECT_EQ(schedule.GetMidiInput().GetRefusedCount(), 2u);

    driver.RunPeriods(2);
    driver.Stop();
    const auto blocks = ByBlock(stages);
    const std::vector<StageRecord>& first = blocks.begin()->second;
    // Index 0 is PRE_SUBRATE. The two MIDI records sit right after PATCHES_BEFORE_EVENTS, which
    // moves SUBRATE from index 2 to 4.
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[1].event, StageEvent::PATCHES_BEFORE_EVENTS);
    EXPECT_EQ(first[2].event, StageEvent::MIDI);
    EXPECT_EQ(first[3].event, StageEvent::MIDI);
    EXPECT_EQ(first[4].event, StageEvent::SUBRATE);
    // The first pass emptied the queue, so the second period must have no MIDI record.
    for (const StageRecord& record : std::next(blocks.begin())->second)
        EXPECT_NE(record.event, StageEvent::MIDI);
}

// Stages whose pass end takes its time once asked to: the rest of the period
// comes well after the pass's transactions.
class SlowPassEndStages : public RecordingStages {
public:
    void OnEnginePassEnd() override
    {
        // Records first, then sleeps: the transactions of this pass are done while END_PERIOD is
        // still 20 ms away. A SetStages() that returned too early would show up as calls to the
        // old set after its return.
        RecordingStages::OnEnginePassEnd();
        if (slow.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::atomic<bool> slow{false};
};

TEST(EngineBlockScheduleTest, StagesChangedWhileRunningApplyFromTheNextPeriod)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    SlowPassEndStages first;
    RecordingStages second;
    schedule.SetStages(first.GetStages());
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    driver.RunPeriods(1);

    std::atomic<bool> done{false};
    std::size_t firstCountOnReturn = 0;
    first.slow.store(true);
    std::thread changer([&] {
        schedule.SetStages(second.GetStages());
        // Taken the moment SetStages() returns; any later call to the first set would raise its
        // count above this. The plain variable is read only after the join.
        firstCountOnReturn = first.GetCount();
        done.store(true);
    });
    while (!done.load())
        driver.RunPeriods(1);
    changer.join();
    // Makes sure the second set gets a period even if the change was handed over in the last one
    // of the loop.
    driver.RunPeriods(1);
    driver.Stop();
    // Once SetStages has returned, the old set is not called again: its
    // owner may destroy it.
    EXPECT_EQ(first.GetCount(), firstCountOnReturn);

    // Every period ran wholly with one set: the first set saw whole periods
    // only, ending with the period in which the change was handed over.
    const auto firstBlocks = ByBlock(first);
    for (const auto& [block, records] : firstBlocks)
        EXPECT_EQ(records.back().event, StageEvent::END_PERIOD);
    const auto secondBlocks = ByBlock(second);
    ASSERT_FALSE(secondBlocks.empty());
    EXPECT_EQ(secondBlocks.begin()->second.front().event, StageEvent::PRE_SUBRATE);
    EXPECT_GT(secondBlocks.begin()->first, firstBlocks.rbegin()->first);
}

// Posts one task from the sub-rate pass's last step, in the first period it
// sees, and notes where the task ran.
class PassEndPoster : public Testing::RecordingStages {
public:
    void OnEnginePassEnd() override
    {
        // Posts once. A refused post leaves posted false, so the next period tries again.
        if (posted.load())
            return;
        Context& context = *Context::sContext;
        onAudioPath.store(context.GetSubrateTaskQueue().IsAudioPostThread());
        const std::uint32_t block = context.GetBlockCount();
        // The task runs later on another thread and holds this, so the poster must outlive the
        // edit thread; block is copied, as the counter moves on.
        posted.store(context.GetSubrateTaskQueue().PostFromAudio(kNoObjectId, [this, block] {
            ranInBlock.store(block);
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            // Thread names are cut to 15 bytes.
            ranOnEditThread.store(std::strncmp(name, EditTransactionThread::kName, sizeof(name) - 1) == 0);
            // Stored last: once the test sees ran, the other results are in place.
            ran.store(true);
        }));
    }
    std::atomic<bool> posted{false};
    std::atomic<bool> onAudioPath{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnEditThread{false};
    std::atomic<std::uint32_t> ranInBlock{0};
};

TEST(EngineBlockScheduleTest, TaskPostedFromTheSubratePassRunsOnTheEditTransactionThread)
{
    Context context;
    Context::ScopedInstall install(&context);
    EngineBlockSchedule schedule(context);
    PassEndPoster poster;
    schedule.SetStages(poster.GetStages());
    EditTransactionThread editThread(context);
    ASSERT_TRUE(editThread.Start());
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    const std::uint32_t first = context.GetBlockCount();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!poster.ran.load() && std::chrono::steady_clock::now() < deadline) {
        driver.RunPeriods(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The driver stops first, so nothing more is posted while the edit thread ends.
    driver.Stop();
    editThread.Stop(Thread::kDefaultStopTimeoutMs);
    EXPECT_TRUE(poster.posted.load());
    EXPECT_TRUE(poster.onAudioPath.load());
    ASSERT_TRUE(poster.ran.load());
    EXPECT_TRUE(poster.ranOnEditThread.load());
    // The counter read at the end of the first pass still equals its value before the period, so
    // it moves on only after the pass. Equality also means that the first post was accepted.
    EXPECT_EQ(poster.ranInBlock.load(), first);
    EXPECT_EQ(context.GetSubrateTaskQueue().GetAudioRefusedCount(), 0u);
}

} // namespace
} // namespace Quorvane
