/*
 * Randomizes a running four-layer performance and checks what changed, how it is undone and how
 * each operation ends. The fixture builds the performance, its library and its preset files, then
 * starts it and creates the randomizer last. A typical test takes a Snapshot, seeds the shared
 * random generator, calls RandomizeScope and compares a second Snapshot with the first. Program
 * selection can end later than the call: its loads count as finished when a track reports its
 * program, so tests send those reports themselves or move a test clock to the time-out.
 */
#include "Products/Tessal8/Product/Tessal8Randomizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"
#include "Database/SoundLibrary.h"
#include "Products/Common/MainLib/RandomGenerator.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/UndoableAction.h"
#include "System/SharedThreadTimer.h"
#include "platform/PerformanceTestRig.h"

namespace Quorvane::Tessal8 {
namespace {

using CommonProduct::RandomGenerator;
using CommonProduct::Randomizer;
namespace Db = ZarnProtocolMessage::SoundDatabase;

// The instrument's sounding performance, conformed to its four layers, with
// real effects in the layers' inserts, an arpeggiator on layer 1, the
// program and performance knobs, and one preset file of every kind (each a
// copy of the layer's own object with one value changed). Randomizing runs
// on a control thread under the object-tree lock while periods run.
class Tessal8RandomizerTest : public Testing::PerformanceTestRig {
protected:
    static constexpr int kInsertTypes[3] = {18, 11, 26};  // Parametric EQ, Modern Chorus, Tape Echo

    void RegisterAlgorithms(EffectAlgorithmManager& manager) override { RegisterEffectAlgorithms(manager); }

    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        // An ASSERT in a called function only returns from that function, so SetUp has to look for
        // the failure itself before it uses what the rig built.
        if (HasFatalFailure())
            return;
        // The random state is static and so outlives the fixture; it is kept here so that TearDown
        // can put it back after a test has seeded it.
        mSavedState = RandomGenerator::GetState();
        SoundLibrary::DeleteInstance();
        ASSERT_NE(SoundLibrary::GetInstance(), nullptr);
        ASSERT_TRUE(SoundLibrary::GetInstance()->OpenDatabase());

        Tessal8Conformance().ConformRecalledPerformance(*mPerformance);
        ASSERT_EQ(mPerformance->GetTracks().GetSignalCount(), 4);
        for (int layer = 0; layer < 4; ++layer) {
            Object* track = Track(layer);
            for (int insert = 0; insert < 3; ++insert)
                Set(track, ("Program|Effect Rack|Insert Effects|" + std::to_string(insert) + "|Type").c_str(),
                    kInsertTypes[insert]);
            Object* knobs = track->FindObjectByPath("Program|Macro Modifiers|Assignable");
            ASSERT_NE(knobs, nullptr);
            // Only the missing knobs are created: with 8 present, 25 - 8 = 17 are added.
            knobs->CreateChildObject(-1, 25 - knobs->GetNumChildren(), Object::DIRECT);
            Set(track, "Arpeggiator|Type", 1);
        }
        Object* performanceKnobs = mPerformance->FindChildByName("Macro Modifiers");
        performanceKnobs->CreateChildObject(-1, 12 - performanceKnobs->GetNumChildren(), Object::DIRECT);

        Object* track = Track(0);
        Object* voice = track->FindObjectByPath("Program|Patches|0|Object|Voice");
        ASSERT_NE(voice, nullptr);
        // The presets come from live objects of layer 0 and of the performance. The last argument
        // names the value to change, relative to the object; Pitch and Amp pass null and leave the
        // choice to FirstInteger.
        WritePreset(voice->FindChildByName("Filter"), "Filter/0.filter", "Object|Resonance");
        WritePreset(voice->FindObjectByPath("Modulators|2|Object"), "ADSR/0.adsr", "Attack Time");
        WritePreset(voice->FindObjectByPath("Modulators|4|Object"), "LFO/0.lfo", "Frequency");
        WritePreset(voice->FindChildByName("Pitch"), "Pitch/0.pitch", nullptr);
        WritePreset(voice->FindChildByName("Amp"), "Amp/0.voiceamp", nullptr);
        WritePreset(voice->FindChildByName("Amp EG"), "Amp EG/0.adsr", "Attack Time");
        WritePreset(track->FindChildByName("Arpeggiator"), "Arpeggiator/0.dynamicarpeggiator", "Object|Gate");
        WritePreset(mPerformance->FindChildByName("Vector EG"), "Vector EG/0.classicvectoreg", "Loop Type");
        if (HasFatalFailure())
            return;

        // The finder is made from a raw pointer to this performance, so TearDown clears it before
        // the rig takes the performance down.
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(mPerformance.get()));
        StartPerformance();
        if (HasFatalFailure())
            return;
        mRandomizer = std::make_unique<Tessal8Randomizer>();
    }

    void TearDown() override
    {
        // Undoes SetUp from the end: the randomizer goes before the performance it works on, and
        // the library goes last.
        mRandomizer.reset();
        UndoableAction::SetObjectFinder(nullptr);
        RandomGenerator::SetState(mSavedState);
        PerformanceTestRig::TearDown();
        SoundLibrary::DeleteInstance();
    }

    void StartPerformance() { StartActive(); }

    Object* Track(int layer) const
    {
        return mPerformance->FindObjectByPath(("Tracks|" + std::to_string(layer) + "|Object").c_str());
    }
    static void Set(Object* object, const char* path, int value)
    {
        Object* child = object->FindObjectByPath(path);
        ASSERT_NE(child, nullptr) << path;
        child->SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }
    // A missing path gives -1000. That differs from the 0 and 1 the tests expect, so a lost
    // parameter fails the comparison instead of passing as switched off.
    static int Get(Object* object, const char* path)
    {
        Object* child = object->FindObjectByPath(path);
        return child != nullptr ? child->GetValue().GetAsInt() : -1000;
    }

    // A preset file of `object` below the randomization data folder: a copy
    // with `path` (or else its first changeable integer) moved to the other
    // end of its range.
    void WritePreset(Object* object, const std::string& file, const char* path)
    {
        ASSERT_NE(object, nullptr) << file;
        // The object belongs to the performance under test, so its state is saved here and read
        // back at the end; only the file keeps the changed value.
        std::string original;
        ASSERT_TRUE(object->WriteToBuffer(original)) << file;
        Object* parameter = path != nullptr ? object->FindObjectByPath(path) : FirstInteger(object);
        ASSERT_NE(parameter, nullptr) << file;
        const int minimum = parameter->GetMinimumValue().GetAsInt();
        const int maximum = parameter->GetMaximumValue().GetAsInt();
        const int value = parameter->GetValue().GetAsInt();
        // Going to the far end makes the file differ from the live object: in a range of 0 to 100,
        // 40 becomes 100 and 100 becomes 0.
        parameter->SetValue(ParameterValue(std::int32_t{value == maximum ? minimum : maximum}), Object::DIRECT);
        const std::filesystem::path target =
            std::filesystem::path(Root()) / "Internal" / "Randomization Data" / file;
        ASSERT_TRUE(object->WriteToFile(target.string(), nullptr)) << file;
        ASSERT_TRUE(object->ReadFromBuffer(original)) << file;
    }
    // Searches depth first, testing a child before its own children and passing over null ones.
    // The range has to hold at least three values, so a 0 to 1 switch is skipped (1 > 0 + 1 is
    // false) while 0 to 2 qualifies. Null means that nothing below the object fits.
    static Object* FirstInteger(Object* object)
    {
        for (int i = 0; i < object->GetNumChildren(); ++i) {
            Object* child = object->GetChildObject(i);
            if (child == nullptr)
                continue;
            if (child->GetValue().GetType() == ParameterValue::INT &&
                child->GetMaximumValue().GetAsInt() > child->GetMinimumValue().GetAsInt() + 1)
                return child;
            if (Object* inner = FirstInteger(child))
                return inner;
        }
        return nullptr;
    }

    // The parts of the performance a randomize may change.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> parts;
        Edit([&] {
            for (int layer = 0; layer < 4; ++layer)
                Track(layer)->WriteToBuffer(parts["track " + std::to_string(layer)]);
            // No row of the scope table lists master, so a randomize that touched the main output
            // would fail the comparison there.
            mPerformance->FindObjectByPath("Audio Outputs|Main")->WriteToBuffer(parts["master"]);
            mPerformance->FindChildByName("Vector EG")->WriteToBuffer(parts["vector"]);
            parts["name"] = mPerformance->FindChildByName("Name")->GetValue().ToString();
            Object* knobs = mPerformance->FindChildByName("Macro Modifiers");
            for (int i = 0; i < knobs->GetNumChildren(); ++i)
                parts["performance knobs"] += std::to_string(Get(knobs->GetChildObject(i), "Value")) + " ";
        });
        return parts;
    }
    // Returns the keys whose stored text differs. Both maps have to come from Snapshot, which
    // writes the same keys each time, because at() throws for a key that is missing from after.
    static std::set<std::string> Changed(
        const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
    {
        std::set<std::string> changed;
        for (const auto& [key, value] : before)
            if (after.at(key) != value)
                changed.insert(key);
        return changed;
    }

    // One amount feeds all three amount arguments and the outcome is dropped, so tests that need
    // the outcome call the randomizer directly. The completion is captured by value because
    // program loads can end the operation after this call has returned.
    void RandomizeScope(int scope, int layer, float amount, bool effectEnables, std::function<void()> completion = {})
    {
        Edit([&] {
            mRandomizer->RandomizeScope(scope, layer, amount, amount, effectEnables, amount,
                                        [completion](Randomizer::Outcome outcome) {
                                            if (completion)
                                                completion();
                                        });
        });
    }
    std::string UndoName()
    {
        std::string name;
        Edit([&] { name = mPerformance->GetOwnUndoManager().GetUndoName(); });
        return name;
    }
    bool Undo()
    {
        bool undone = false;
        Edit([&] { undone = mPerformance->GetOwnUndoManager().Undo(); });
        return undone;
    }

    std::unique_ptr<Tessal8Randomizer> mRandomizer;
    std::uint32_t mSavedState = 0;
};

// Runs each scope from the same seed and compares the exact set of changed parts, so a part
// changed by mistake fails as surely as one left alone. Each change is undone before the next
// case, which keeps all cases on the same starting performance.
TEST_F(Tessal8RandomizerTest, EachScopeChangesItsObjectsAndOneUndoRestoresThem)
{
    const std::set<std::string> allTracks = {"track 0", "track 1", "track 2", "track 3"};
    auto with = [](std::set<std::string> parts, std::initializer_list<const char*> more) {
        parts.insert(more.begin(), more.end());
        return parts;
    };
    struct Case {
        int scope;
        const char* transaction;
        std::set<std::string> changed;
        // With the knobs and intensities moved too, a whole-performance
        // randomize is larger than the performance's undo budget (1000
        // units); it is still one undo step.
        float amount = 0.5f;
    };
    // Scope 14 is given layer 1 but changes track 2: layer scopes start at 12 and carry their own
    // layer, 14 - 12 = 2. Scopes 3 and -1 record no transaction and change nothing, yet must still
    // call their completion. The two rows for scope 0 differ in amount: at 0 the performance knobs
    // stay, at 0.5 they move.
    const std::vector<Case> cases = {
        {1, "Randomize Program Selections", with(allTracks, {"name", "performance knobs"})},
        {2, "Randomize Program Selections & FX", with(allTracks, {"name", "performance knobs"})},
        {3, nullptr, {}},
        {4, "Randomize Layer Effects", {"track 1"}},
        {5, "Randomize Effect", {"track 1"}},
        {6, "Randomize Effect", {"track 1"}},
        {7, "Randomize Effect", {"track 1"}},
        {8, "Randomize Effect", {"performance knobs"}},
        {9, "Randomize Filter", {"track 1"}},
        {10, "Randomize Pitch", {"track 1"}},
        {11, "Randomize Amp", {"track 1"}},
        {14, "Randomize Layer", {"track 2"}},
        {16, "Randomize Mod Knobs", {"track 1"}},
        {17, "Randomize Performance Mod Knobs", {"performance knobs"}},
        {18, "Randomize Wave Sequence", {"track 1"}},
        {-1, nullptr, {}},
        {0, "Randomize Performance", with(allTracks, {"vector", "name"}), 0.0f},
        {0, "Randomize Performance", with(allTracks, {"vector", "name", "performance knobs"}), 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        const auto before = Snapshot();
        int completions = 0;
        bool busyInCompletion = false;
        RandomGenerator::SetState(0x1234567u);
        RandomizeScope(c.scope, 1, c.amount, true, [&] {
            // The randomizer still counts as busy while the completion runs and is free once the
            // call is over, so a completion must not expect to find it idle.
            ++completions;
            busyInCompletion = mRandomizer->IsBusy();
        });
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(busyInCompletion);
        EXPECT_FALSE(mRandomizer->IsBusy());
        EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 0);
        const auto after = Snapshot();
        EXPECT_EQ(Changed(before, after), c.changed);
        if (c.transaction == nullptr)
            continue;
        EXPECT_EQ(UndoName(), c.transaction);
        // A single Undo has to bring back every changed part, which shows that the operation was
        // recorded as one step.
        EXPECT_TRUE(Undo());
        EXPECT_EQ(Changed(before, Snapshot()), std::set<std::string>{});
    }
}

// The result depends on the random state and on the performance it starts from, so both are put
// back before the second run: the state by SetState, the performance by Undo.
TEST_F(Tessal8RandomizerTest, TheSameStateAndPerformanceGiveTheSameResult)
{
    struct Case {
        int scope;
        float amount;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{13, 0.3f}, Case{4, 0.7f}}) {
        SCOPED_TRACE(c.scope);
        const auto before = Snapshot();
        RandomGenerator::SetState(0xBADC0DEu);
        RandomizeScope(c.scope, 0, c.amount, true);
        const auto first = Snapshot();
        ASSERT_TRUE(Undo());
        ASSERT_EQ(Changed(before, Snapshot()), std::set<std::string>{});
        RandomGenerator::SetState(0xBADC0DEu);
        RandomizeScope(c.scope, 0, c.amount, true);
        EXPECT_EQ(Snapshot(), first);
        // Guards against a run that does nothing, which would also repeat perfectly.
        EXPECT_NE(first, before);
        ASSERT_TRUE(Undo());
    }
}

// Counts how often each insert ends up enabled in 400 runs: about 100 times for insert 0 and 300
// for the others. The tolerance of 0.08 is 32 runs, between three and four standard deviations of
// about 0.022, and the fixed seed makes the counts repeatable.
TEST_F(Tessal8RandomizerTest, EffectEnablesFollowTheirProbabilities)
{
    constexpr int kRuns = 400;
    std::vector<int> on(3, 0);
    RandomGenerator::SetState(0x13579BDFu);
    Edit([&] {
        Object* inserts = Track(0)->FindObjectByPath("Program|Effect Rack|Insert Effects");
        // The seed is set once, before the loop; setting it in every run would repeat the same
        // draws instead of sampling new ones.
        for (int run = 0; run < kRuns; ++run) {
            mRandomizer->RandomizeScope(4, 0, 0.0f, 0.0f, true, 0.0f, {});
            for (int insert = 0; insert < 3; ++insert)
                on[static_cast<std::size_t>(insert)] += Get(inserts->GetChildObject(insert), "Object|Enable");
        }
    });
    EXPECT_NEAR(on[0] / double(kRuns), 0.25, 0.08);
    EXPECT_NEAR(on[1] / double(kRuns), 0.75, 0.08);
    EXPECT_NEAR(on[2] / double(kRuns), 0.75, 0.08);
}

TEST_F(Tessal8RandomizerTest, WithoutDrawnEnablesTheSwitchesStayAndPreFxSwitchesOn)
{
    Object* inserts = nullptr;
    Edit([&] {
        inserts = Track(0)->FindObjectByPath("Program|Effect Rack|Insert Effects");
        // The mixed pattern 0, 1, 0 catches a randomizer that forces the switches either way, on
        // or off.
        Set(inserts, "0|Object|Enable", 0);
        Set(inserts, "1|Object|Enable", 1);
        Set(inserts, "2|Object|Enable", 0);
    });
    for (int run = 0; run < 5; ++run)
        RandomizeScope(4, 0, 0.0f, false);
    std::vector<int> enables;
    Edit([&] {
        for (int insert = 0; insert < 3; ++insert)
            enables.push_back(Get(inserts->GetChildObject(insert), "Object|Enable"));
    });
    EXPECT_EQ(enables, (std::vector<int>{0, 1, 0}));
    // Randomizing this one effect with enables allowed has to turn insert 0 on from its 0, whereas
    // scope 4 leaves that switch to chance.
    RandomizeScope(5, 0, 0.0f, true);
    int preFx = 0;
    Edit([&] { preFx = Get(inserts, "0|Object|Enable"); });
    EXPECT_EQ(preFx, 1);
}

// With no program to load there is no report to wait for, so the completion has to come before the
// call returns; otherwise the operation would stay busy.
TEST_F(Tessal8RandomizerTest, ProgramSelectionCompletesWhenNoProgramCanLoad)
{
    int completions = 0;
    RandomizeScope(1, 0, 0.0f, false, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 0);
    EXPECT_FALSE(mRandomizer->IsBusy());
}

TEST_F(Tessal8RandomizerTest, ProgramSelectionCompletesAfterTheLastLayerReportsItsProgram)
{
    // This single record is enough for all four layers to start a load. Without it nothing would
    // be pending, as in the test above.
    SoundDatabase::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("Random source");
    record.mutable_info()->set_product(Product::kProductNameCode);
    record.mutable_info()->set_uuid(Uuid::Parse("5b0e8a2c-1111-4222-8333-944455556666").ToBuffer());
    ASSERT_NE(SoundLibrary::GetInstance()->GetDatabase()->WriteRecordGetRowId(record), 0);

    int completions = 0;
    RandomizeScope(1, 0, 0.0f, false, [&] { ++completions; });
    // Every layer's load is under way; the loads report through the tracks.
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 4);
    EXPECT_EQ(completions, 0);
    for (int layer = 0; layer < 4; ++layer) {
        // Notifying the track about its Program child stands for a finished load. The pending
        // count falls from 4 to 3 after layer 0 (3 - 0), and only layer 3 brings it to 0 and calls
        // the completion.
        Edit([&] {
            Object* track = Track(layer);
            Object* program = track->FindChildByName("Program");
            track->NotifyChildChanged(track->GetChildIndex(program), program);
        });
        EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 3 - layer);
        EXPECT_EQ(completions, layer == 3 ? 1 : 0);
    }
    // A later program change is no randomizer's business.
    Edit([&] {
        Object* track = Track(0);
        track->NotifyChildChanged(1, track->FindChildByName("Program"));
    });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 0);

    // Loads that never report (a load that fails on its loading thread) are
    // forgotten by the next operation, and the operation that waited for
    // them ends then.
    RandomizeScope(1, 0, 0.0f, false, [&] { ++completions; });
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 4);
    // Completions stand at 1 before this call. It ends the selection that was still waiting and
    // also finishes its own filter operation, which makes 3.
    RandomizeScope(9, 0, 0.0f, false, [&] { ++completions; });
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 0);
    EXPECT_EQ(completions, 3);
}

// Every operation ends with its outcome, once: the scopes it randomizes as
// done, a scope it does not know as nothing done.
TEST_F(Tessal8RandomizerTest, EveryScopeEndsOnceWithItsOutcome)
{
    using Outcome = Randomizer::Outcome;
    // Scope 3 ends as done although the scope table expects it to change nothing. Nothing done is
    // the answer to input out of range: scopes 26 and -1, or layer 4 when the layers run from 0 to
    // 3.
    const struct {
        int scope;
        int layer;
        Outcome outcome;
    } cases[] = {
        {0, 0, Outcome::kDone},  {3, 0, Outcome::kDone},  {9, 1, Outcome::kDone},         {12, 0, Outcome::kDone},
        {16, 0, Outcome::kDone}, {17, 0, Outcome::kDone}, {18, 2, Outcome::kDone},        {22, 2, Outcome::kDone},
        {26, 0, Outcome::kNothingDone}, {-1, 0, Outcome::kNothingDone}, {9, 4, Outcome::kNothingDone},
    };
    for (const auto& c : cases) {
        std::vector<Outcome> outcomes;
        Edit([&] {
            mRandomizer->RandomizeScope(c.scope, c.layer, 0.0f, 0.0f, false, 0.0f,
                                        [&](Outcome outcome) { outcomes.push_back(outcome); });
        });
        EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome}) << c.scope << "/" << c.layer;
    }
}

// A program selection whose loads never report fails after the time-out,
// once; a report that comes after it changes nothing.
TEST_F(Tessal8RandomizerTest, ProgramLoadsThatDoNotReportInTimeFailTheOperation)
{
    using Outcome = Randomizer::Outcome;
    SoundDatabase::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("Random source");
    record.mutable_info()->set_product(Product::kProductNameCode);
    record.mutable_info()->set_uuid(Uuid::Parse("5b0e8a2c-1111-4222-8333-944455556667").ToBuffer());
    ASSERT_NE(SoundLibrary::GetInstance()->GetDatabase()->WriteRecordGetRowId(record), 0);

    // The test clock has to be on before the operation starts, so that the time-out is measured on
    // the clock the test moves.
    SharedThreadTimer::UseTestClock(true);
    std::vector<Outcome> outcomes;
    // The completion may run on another thread than the test's, so each access to outcomes takes
    // this lock.
    std::mutex outcomesMutex;
    Edit([&] {
        mRandomizer->RandomizeScope(1, 0, 0.0f, 0.0f, false, 0.0f, [&](Outcome outcome) {
            std::lock_guard lock(outcomesMutex);
            outcomes.push_back(outcome);
        });
    });
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 4);
    // One millisecond short of the limit must leave the operation waiting; the later step of 1
    // reaches the limit exactly.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(Randomizer::kProgramLoadTimeoutMs - 1));
    {
        // The lock ends with this block. Held across the next AdvanceTestClock, it would block the
        // completion, which takes the same mutex.
        std::lock_guard lock(outcomesMutex);
        EXPECT_TRUE(outcomes.empty());
    }
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(1));
    EXPECT_EQ(mRandomizer->GetPendingProgramLoads(), 0);
    // The selection has already failed and its pending count is 0, so this late report must not
    // produce a second outcome.
    Edit([&] {
        Object* track = Track(0);
        track->NotifyChildChanged(track->GetChildIndex(track->FindChildByName("Program")),
                                  track->FindChildByName("Program"));
    });
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(Randomizer::kProgramLoadTimeoutMs));
    SharedThreadTimer::UseTestClock(false);
    std::lock_guard lock(outcomesMutex);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::kFailed});
}

// Reports that all come in in time end the operation as done, and the
// time-out does not fire afterwards.
TEST_F(Tessal8RandomizerTest, ProgramLoadsThatAllReportEndTheOperationDone)
{
    using Outcome = Randomizer::Outcome;
    SoundDatabase::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("Random source");
    record.mutable_info()->set_product(Product::kProductNameCode);
    record.mutable_info()->set_uuid(Uuid::Parse("5b0e8a2c-1111-4222-8333-944455556668").ToBuffer());
    ASSERT_NE(SoundLibrary::GetInstance()->GetDatabase()->WriteRecordGetRowId(record), 0);

    SharedThreadTimer::UseTestClock(true);
    std::vector<Outcome> outcomes;
    Edit([&] {
        // The start and all four reports share one Edit while the test clock stands still, so the
        // time-out cannot come first.
        mRandomizer->RandomizeScope(2, 0, 0.0f, 0.0f, false, 0.0f,
                                    [&](Outcome outcome) { outcomes.push_back(outcome); });
        for (int layer = 0; layer < 4; ++layer) {
            Object* track = Track(layer);
            Object* program = track->FindChildByName("Program");
            track->NotifyChildChanged(track->GetChildIndex(program), program);
        }
    });
    // Moves past the original limit; a time-out still waiting would add kFailed behind kDone.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(Randomizer::kProgramLoadTimeoutMs + 1));
    SharedThreadTimer::UseTestClock(false);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::kDone});
}

// Scope 18 does more than move values: it sets the velocity layer's type to 1 and leaves a Wave
// Sequence below its object, even at amount 0.
TEST_F(Tessal8RandomizerTest, WaveSequenceSwitchesTheVelocityLayerToAWaveSequence)
{
    const char* type = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Type";
    int before = -1;
    int after = -1;
    Edit([&] { before = Get(Track(2), type); });
    // Were the type 1 from the start, finding 1 after the randomize would prove nothing.
    ASSERT_NE(before, 1);
    RandomizeScope(18, 2, 0.0f, false);
    Edit([&] { after = Get(Track(2), type); });
    EXPECT_EQ(after, 1);
    const char* waveSequence =
        "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Object|Wave Sequence";
    Edit([&] { EXPECT_NE(Track(2)->FindObjectByPath(waveSequence), nullptr); });
}

} // namespace
} // namespace Quorvane::Tessal8
