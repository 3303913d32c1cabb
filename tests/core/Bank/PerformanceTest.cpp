/*
 * Exercises the performance object itself: its children and defaults, the limits of its lists,
 * undo, the lookup of modulation sources, pausing and the flags that report changes. The tests
 * work through the public tree, mostly with DIRECT changes. Those about undo first make the
 * performance active and then delete with EDIT inside a transaction. The defaults manager is
 * shared by the whole process, so tests that depend on it clear its "Performance" entry.
 */
#include "Bank/Performance.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bank/ProgramContainer.h"
#include "Storage/DefaultsManager.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"
#include "core/Bank/PerformanceTestRig.h"

namespace Quorvane::Testing {
namespace {

class PerformanceTest : public PerformanceTestRig {};

// Records the notices of a signal list.
class NoticeRecorder : public PerformanceSignalListListener {
public:
    // The text is index, comma, count, so "added 1,1" means one child inserted at position 1.
    void ChildrenAdded(int index, int count) override { notices.push_back("added " + Span(index, count)); }
    // Left out so that one deletion gives a single notice.
    void ChildrenAboutToBeRemoved(int, int) override {}
    void ChildrenRemoved(int index, int count) override { notices.push_back("removed " + Span(index, count)); }
    void ChildrenRearranged(const std::vector<int>&) override { notices.push_back("rearranged"); }
    std::vector<std::string> notices;

private:
    static std::string Span(int index, int count) { return std::to_string(index) + "," + std::to_string(count); }
};

// Gives -1 when the track is not an instrument track, which keeps that case apart from an
// instrument track with 0 patches. The index has to be that of an existing track.
int PatchCountOf(Performance& performance, int track)
{
    auto* instrument = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(track)->GetTrack());
    return instrument != nullptr ? instrument->GetProgramContainer().GetProgram().GetPatches().GetNumChildren() : -1;
}

TEST_F(PerformanceTest, ANewPerformanceHasItsChildrenInOrderWithTheirDefaults)
{
    // Compared as a list, so a child that is added, renamed or moved fails here.
    EXPECT_EQ(ChildNamesOf(*performance),
              (std::vector<std::string>{"Name", "Loading Performance Data", "Tracks", "Buses", "Audio Inputs",
                                        "Audio Outputs", "Common Effect LFO", "Vector EG", "Gryze Physics",
                                        "Chord Processor", "Modulators", "Modulation Matrix", "Tempo", "Octave Shift",
                                        "Transpose", "Random Pitch Range", "Macro Modifiers", "Use Performance Scale",
                                        "Scale List", "Scale", "Hold"}));
    EXPECT_EQ(performance->GetNameParameter().GetRawValue(), "");
    EXPECT_EQ(performance->GetTempo().GetIntValue(), 12000);
    EXPECT_EQ(performance->GetOctaveShift().GetIntValue(), 0);
    EXPECT_EQ(performance->GetTranspose().GetIntValue(), 0);
    EXPECT_EQ(performance->GetRandomPitchRange().GetIntValue(), 0);
    EXPECT_FALSE(performance->GetUsePerformanceScale().IsOn());
    EXPECT_FALSE(performance->GetHold().IsOn());
    EXPECT_FALSE(performance->GetScaleList().IsEnabled());
    EXPECT_FALSE(performance->GetScale().IsEnabled());
    EXPECT_EQ(performance->GetTracks().GetNumChildren(), 0);
    EXPECT_EQ(performance->GetBuses().GetNumChildren(), 0);
    EXPECT_EQ(ChildNamesOf(performance->GetCommonFxLfos()), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ChildNamesOf(performance->GetAudioInputs()), (std::vector<std::string>{"Line"}));
    EXPECT_EQ(ChildNamesOf(performance->GetAudioOutputs()), (std::vector<std::string>{"Main"}));
    EXPECT_EQ(performance->GetProgressReference().GetName(), std::string("Loading Performance Data"));
    // The reference holds the progress object's id as its value, not a pointer to it.
    EXPECT_EQ(performance->GetProgressReference().GetValue().GetAsInt64(),
              static_cast<std::int64_t>(performance->GetProgress().GetID()));
    EXPECT_EQ(performance->GetStorageTypeName(), std::string("Performance"));
    EXPECT_EQ(performance->GetStorageVersion(), 2);
    EXPECT_TRUE(performance->IsPooled());
    // Equals the highest id that still finds a source; 447 finds none.
    EXPECT_EQ(performance->GetLastSourceId(), 446);
    EXPECT_EQ(performance->GetUndoManager(), &performance->GetOwnUndoManager());
    // An index past the end gives null, here with an empty list.
    EXPECT_EQ(performance->GetTracks().GetTrack(0), nullptr);
    EXPECT_EQ(performance->GetPerformance(), performance.get());
    // The mixer order is to be built once at first.
    EXPECT_TRUE(performance->GetRoutingDirtyFlag().Consume());
    // Consume hands back the flag and clears it, so the build is asked for once and not again
    // until something changes.
    EXPECT_FALSE(performance->GetRoutingDirtyFlag().IsSet());

    // One switch enables both the list and the selection, which were disabled above.
    performance->GetUsePerformanceScale().SetValue(IntValue(1), Object::DIRECT);
    EXPECT_TRUE(performance->GetScaleList().IsEnabled());
    EXPECT_TRUE(performance->GetScale().IsEnabled());
}

TEST_F(PerformanceTest, TheAudioChannelListsRefuseCreatingAndDeletingChannels)
{
    // The casts give both entries the same type, which the braced list needs for its element type
    // to be deduced.
    for (ServerObject* list : {static_cast<ServerObject*>(&performance->GetAudioInputs()),
                               static_cast<ServerObject*>(&performance->GetAudioOutputs())}) {
        SCOPED_TRACE(list->GetName());
        EXPECT_FALSE(list->HasDynamicChildren());
        EXPECT_FALSE(list->CanCreateChildObject());
        // The result is the number of children created, so 0 is the refusal.
        EXPECT_EQ(list->CreateChildObject(-1, 1, Object::DIRECT), 0);
        EXPECT_FALSE(list->DeleteChildObject(0, 1, Object::DIRECT));
        EXPECT_EQ(list->GetNumChildren(), 1);
    }
}

TEST_F(PerformanceTest, WithoutADefaultsFileTheDefaultIsOneInstrumentTrackWithOnePatch)
{
    // Whatever another test of this program left held.
    DefaultsManager::GetInstance()->Forget("Performance");
    // Two tracks of other kinds are there first, so the single instrument track afterwards shows
    // that the recall replaces and does not add.
    AddTracks(*performance, {TrackType::Aux, TrackType::Off});
    // Without this the test could pass or fail on a stored default and say nothing about the
    // built-in one.
    ASSERT_FALSE(DefaultsManager::GetInstance()->HasDefaultSettings(*performance));
    EXPECT_TRUE(performance->RecallDefaultSettings());
    ASSERT_EQ(performance->GetTracks().GetNumChildren(), 1);
    EXPECT_EQ(performance->GetTracks().GetTrack(0)->GetTrackType(), TrackType::Instrument);
    EXPECT_EQ(PatchCountOf(*performance, 0), 1);
    // Recalling the default must not leave a step that could be undone.
    EXPECT_FALSE(performance->GetOwnUndoManager().CanUndo());
}

TEST_F(PerformanceTest, ADefaultsFileIsRecalledInsteadOfTheBuiltInDefault)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("performance-defaults-" + std::to_string(::getpid()));
    // The stored performance lives only in the inner block; what the test recalls later comes from
    // the file.
    std::filesystem::create_directories(folder);
    {
        Performance stored("Stored");
        AddTracks(stored, {TrackType::Aux, TrackType::Instrument});
        stored.GetNameParameter().SetValue(TextValue("From Defaults"), Object::DIRECT);
        ASSERT_TRUE(stored.WriteToFile((folder / "Performance.defaults").string(), nullptr));
    }
    DefaultsManager& defaults = *DefaultsManager::GetInstance();
    ASSERT_TRUE(defaults.LoadFile("Performance", (folder / "Performance.defaults").string()));

    EXPECT_TRUE(performance->RecallDefaultSettings());
    EXPECT_EQ(performance->GetNameParameter().GetRawValue(), "From Defaults");
    ASSERT_EQ(performance->GetTracks().GetNumChildren(), 2);
    EXPECT_EQ(performance->GetTracks().GetTrack(0)->GetTrackType(), TrackType::Aux);
    // The stored instrument track was never given a patch, while the built-in default has one. A
    // count of 0 thus tells that the file was used.
    EXPECT_EQ(PatchCountOf(*performance, 1), 0);

    // Defaults that do not read give the built-in default.
    { std::ofstream(folder / "empty.defaults"); }
    // Loading an empty file still succeeds. That it can't be read shows only in the recall, which
    // then falls back and still returns true.
    ASSERT_TRUE(defaults.LoadFile("Performance", (folder / "empty.defaults").string()));
    EXPECT_TRUE(performance->RecallDefaultSettings());
    ASSERT_EQ(performance->GetTracks().GetNumChildren(), 1);
    EXPECT_EQ(PatchCountOf(*performance, 0), 1);
    // The manager outlives this test, and a default left in it would reach later tests of the same
    // process.
    defaults.Forget("Performance");
    std::filesystem::remove_all(folder);
}

TEST_F(PerformanceTest, TracksBusesAndMacrosStopAtTheirLimits)
{
    struct Case {
        const char* name;
        ServerObject* list;
        int limit;
    };
    for (const Case& c : {Case{"tracks", &performance->GetTracks(), 4}, Case{"buses", &performance->GetBuses(), 4},
                          Case{"macros", &performance->GetMacroModifiers(), 12}}) {
        SCOPED_TRACE(c.name);
        // A request that goes too far is cut down, not refused: asking for 6 tracks makes 4 and
        // returns 4.
        EXPECT_EQ(c.list->CreateChildObject(-1, c.limit + 2, Object::DIRECT), c.limit);
        // Once the list is full, even a single child is refused and the count stays as it is.
        EXPECT_EQ(c.list->CreateChildObject(-1, 1, Object::DIRECT), 0);
        EXPECT_EQ(c.list->GetNumChildren(), c.limit);
    }
}

TEST_F(PerformanceTest, DeletingABusRenamesTheOthersAndItsUndoRestoresTheRouting)
{
    AddTracks(*performance, {TrackType::Instrument, TrackType::Aux});
    AddBuses(*performance, {"Drums", "Keys", "Vox"});
    // The selectors belong to tracks, which this test does not delete, so the references stay
    // valid through the deletion and its undo.
    OutputBusSelector& output = TrackAs<InstrumentTrack>(*performance, 0).GetOutput().GetBus();
    ASSERT_EQ(TrackAs<InstrumentTrack>(*performance, 0).GetSends().CreateChildObject(0, 1, Object::DIRECT), 1);
    OutputBusSelector& send = TrackAs<InstrumentTrack>(*performance, 0).GetSends().GetSend(0)->GetBus();
    OutputBusSelector& aux = TrackAs<AuxTrack>(*performance, 1).GetOutput().GetBus();
    RouteTo(output, OutputBusSelector::kBusGroup, 1);
    RouteTo(send, OutputBusSelector::kBusGroup, 1);
    RouteTo(aux, OutputBusSelector::kBusGroup, 2);
    Bus* keys = performance->GetBuses().GetSignal(1);
    ASSERT_EQ(output.GetTargetUserList(), &keys->GetUserList());
    // The instrument track's output and its send both use "Keys"; the aux track goes to "Vox".
    ASSERT_EQ(keys->GetUserList().size(), 2u);

    NoticeRecorder recorder;
    performance->AddBusListListener(&recorder);
    // Creating the buses and tracks may have set the flag, so it is cleared for the later check to
    // speak for the deletion alone.
    performance->GetRoutingDirtyFlag().Consume();
    // The history records edits only while the performance sounds.
    performance->SetActive(true);
    UndoManager& undo = performance->GetOwnUndoManager();
    undo.BeginNewTransaction("delete bus");
    // EDIT takes the change through the history, where the setup's DIRECT changes were not meant
    // to go; the undo below needs it.
    ASSERT_TRUE(performance->GetBuses().DeleteChildObject(1, 1, Object::EDIT));

    EXPECT_EQ(recorder.notices, (std::vector<std::string>{"removed 1,1"}));
    EXPECT_TRUE(performance->GetRoutingDirtyFlag().IsSet());
    ASSERT_EQ(performance->GetBuses().GetNumChildren(), 2);
    // Children are named by position, so "Vox" moves from "2" to "1".
    EXPECT_EQ(ChildNamesOf(performance->GetBuses()), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(performance->GetBuses().GetSignal(1)->GetNameParameter().GetRawValue(), "Vox");
    // Position 1 now belongs to "Vox". A selector that kept its old number would silently feed the
    // wrong bus.
    EXPECT_NE(RouteOf(output), (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));
    // The aux track still feeds "Vox": its route follows the bus from position 2 to 1.
    EXPECT_EQ(RouteOf(aux), (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));

    ASSERT_TRUE(undo.Undo());
    ASSERT_EQ(performance->GetBuses().GetNumChildren(), 3);
    EXPECT_EQ(performance->GetBuses().GetSignal(1)->GetNameParameter().GetRawValue(), "Keys");
    EXPECT_EQ(RouteOf(output), (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));
    EXPECT_EQ(RouteOf(send), (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));
    EXPECT_EQ(RouteOf(aux), (SignalPosition{OutputBusSelector::kBusGroup, 2, 0}));
    // The bus is looked up again, since the pointer taken before the deletion can't be relied on
    // for the restored one.
    EXPECT_EQ(output.GetTargetUserList(), &performance->GetBuses().GetSignal(1)->GetUserList());
    EXPECT_EQ(recorder.notices.back(), "added 1,1");

    // A redo saves the routing afresh; its undo puts it back again.
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(performance->GetBuses().GetNumChildren(), 2);
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(RouteOf(send), (SignalPosition{OutputBusSelector::kBusGroup, 1, 0}));
    // The recorder is a local object, so it has to be taken off the list before the test ends.
    performance->RemoveBusListListener(&recorder);
}

TEST_F(PerformanceTest, UndoingATrackDeletionRestoresTheRoutingToIt)
{
    AddTracks(*performance, {TrackType::Instrument, TrackType::Aux});
    OutputBusSelector& output = TrackAs<InstrumentTrack>(*performance, 0).GetOutput().GetBus();
    // Position 0 in the aux group is track 1, the only aux track here.
    RouteTo(output, OutputBusSelector::kAuxTrackGroup, 0);
    ASSERT_EQ(output.GetTargetUserList(), &performance->GetTracks().GetTrack(1)->GetSelectorUserList());
    performance->SetActive(true);
    UndoManager& undo = performance->GetOwnUndoManager();
    undo.BeginNewTransaction("delete track");
    ASSERT_TRUE(performance->GetTracks().DeleteChildObject(1, 1, Object::EDIT));
    // The deleted track leaves no target behind; the output points to nothing until the undo.
    EXPECT_EQ(output.GetTargetUserList(), nullptr);

    ASSERT_TRUE(undo.Undo());
    ASSERT_EQ(performance->GetTracks().GetNumChildren(), 2);
    EXPECT_EQ(RouteOf(output), (SignalPosition{OutputBusSelector::kAuxTrackGroup, 0, 0}));
    // The position alone could be right while the link is missing, so the user list is compared
    // with that of the restored track.
    EXPECT_EQ(output.GetTargetUserList(), &performance->GetTracks().GetTrack(1)->GetSelectorUserList());
}

TEST_F(PerformanceTest, ModulationSourcesByIdFollowTheirRanges)
{
    ModulationSource* vector = &ModulationSourcePerformanceVectorEG::GetInstance();
    ModulationSource* physics = &ModulationSourcePerformanceGryzePhysics::GetInstance();
    struct Case {
        int id;
        ModulationSource* expected;
    };
    // The cases sit at both ends of each range: 439 to 442 for one source, 443 to 446 for the
    // other, and 447 just past them. 256 gives null as long as there is no macro.
    for (const Case& c : {Case{439, vector}, Case{442, vector}, Case{443, physics}, Case{446, physics},
                          Case{256, nullptr}, Case{447, nullptr}}) {
        EXPECT_EQ(performance->FindModulationSource(c.id), c.expected) << c.id;
    }
    ASSERT_EQ(performance->GetMacroModifiers().CreateChildObject(-1, 1, Object::DIRECT), 1);
    // Macro ids start at 256 and follow the macro's index, so one macro makes 256 valid and leaves
    // 257 empty.
    EXPECT_EQ(performance->FindModulationSource(256),
              static_cast<ModulationSource*>(performance->GetMacroModifiers().GetMacro(0)));
    EXPECT_EQ(performance->FindModulationSource(257), nullptr);
}

TEST_F(PerformanceTest, AnInstrumentTracksProgramReachesThePerformancesSources)
{
    // The performance's knobs modulate the layers' parameters: the program's
    // context falls back to the performance's.
    AddTracks(*performance, {TrackType::Instrument});
    Program& program = TrackAs<InstrumentTrack>(*performance, 0).GetProgramContainer().GetProgram();
    // A program looks in this context for ids it does not have itself, which is how the two
    // lookups below reach the performance.
    EXPECT_EQ(program.GetFallbackContext(), static_cast<ModulationContext*>(performance.get()));
    ASSERT_EQ(performance->GetMacroModifiers().CreateChildObject(-1, 4, Object::DIRECT), 4);
    // 259 - 256 = 3, hence the fourth macro, and the reason why four are created.
    EXPECT_EQ(GetModulationSource(&program, 259),
              static_cast<ModulationSource*>(performance->GetMacroModifiers().GetMacro(3)));
    EXPECT_EQ(GetModulationSource(&program, 439), &ModulationSourcePerformanceVectorEG::GetInstance());
}

TEST_F(PerformanceTest, APauseIsTakenOnlyWhileThePerformanceSounds)
{
    struct Case {
        const char* name;
        bool active;
        int pauseInside;
    };
    for (const Case& c : {Case{"inactive", false, 0}, Case{"active", true, 1}}) {
        SCOPED_TRACE(c.name);
        performance->SetActive(c.active);
        // Both start at values the task has to change, so a task that never ran fails the checks.
        int inside = -1;
        bool direct = false;
        performance->PauseSubrateWhileRunningTask([&] {
            inside = performance->GetPauseCount();
            direct = performance->CanModifyDirectly();
        });
        // While inactive, the task runs without a pause and the count stays 0; while active, it is
        // 1 for as long as the task runs.
        EXPECT_EQ(inside, c.pauseInside);
        EXPECT_TRUE(direct);
        EXPECT_EQ(performance->GetPauseCount(), 0);
        // Direct changes are allowed again as before: freely when inactive, and not outside a
        // pause when active.
        EXPECT_EQ(performance->CanModifyDirectly(), !c.active);
        EXPECT_EQ(performance->IsPerformanceActive(), c.active);
    }
    // A task that throws still ends the pause; an empty task is refused.
    EXPECT_THROW(performance->PauseSubrateWhileRunningTask([] { throw std::runtime_error("task"); }),
                 std::runtime_error);
    // The loop ended with the active case, so this throw happened inside a real pause that had to
    // be undone.
    EXPECT_EQ(performance->GetPauseCount(), 0);
    EXPECT_THROW(performance->PauseSubrateWhileRunningTask(std::function<void()>()), std::bad_function_call);
}

TEST_F(PerformanceTest, TrackAndBusMembershipChangesSetTheMixerOrderFlag)
{
    DirtyFlag& flag = performance->GetRoutingDirtyFlag();
    struct Case {
        const char* name;
        std::function<void()> change;
        bool sets;
    };
    // The cases build on one another and must keep their order: the reordering needs the two
    // tracks of the first case, the renaming needs the bus of the second. A rename leaves the flag
    // alone, as it changes no membership or order.
    const std::vector<Case> cases = {
        {"track added", [&] { AddTracks(*performance, {TrackType::Instrument, TrackType::Aux}); }, true},
        {"bus added", [&] { AddBuses(*performance, {"A"}); }, true},
        {"tracks reordered",
         [&] { performance->GetTracks().RearrangeChildObject({1, 0}, Object::DIRECT); }, true},
        {"bus renamed",
         [&] { performance->GetBuses().GetSignal(0)->GetNameParameter().SetValue(TextValue("B"), Object::DIRECT); },
         false},
        {"track removed", [&] { performance->GetTracks().DeleteChildObject(0, 1, Object::DIRECT); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case set; otherwise the rename after the reordering would seem
        // to set the flag.
        flag.Consume();
        c.change();
        EXPECT_EQ(flag.IsSet(), c.sets);
    }
}

TEST_F(PerformanceTest, UnsavedEditsOrAChangedPanelStateMakeItModified)
{
    EXPECT_FALSE(performance->IsModified());
    performance->GetOwnUndoManager().SetDirty();
    EXPECT_TRUE(performance->IsModified());
    // Clearing the history also clears the mark for unsaved edits.
    performance->ClearUndoHistory();
    EXPECT_FALSE(performance->IsModified());
    // The panel state counts on its own, here with a history that has just been cleared.
    performance->SetPanelStateChanged(true);
    EXPECT_TRUE(performance->HasUnsavedEdits());
}

TEST_F(PerformanceTest, TheTotalTransposeAddsOctavesAndSemitones)
{
    performance->GetTranspose().SetValue(IntValue(3), Object::DIRECT);
    performance->GetOctaveShift().SetValue(IntValue(-1), Object::DIRECT);
    // One octave is 12 semitones: -1 * 12 + 3 = -9.
    EXPECT_EQ(performance->GetTotalTranspose(), -9);
}

} // namespace
} // namespace Quorvane::Testing
