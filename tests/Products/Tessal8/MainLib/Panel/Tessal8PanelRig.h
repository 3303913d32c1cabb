#pragma once

// The tessaloom's front panel over a real object tree, for the front
// panels' tests: an engine context with the product's voice model, effect
// algorithms and mixer, a sound library over a fresh data root, the server
// root with "System Preferences", the product's root object and "Current
// Performance" holding a performance of four instrument layers; the panel
// with its 93 inputs, 80 recording LEDs (three-colour where a test asks)
// and a recording screen, and recording stand-in pages at every page
// number a test registers. The panel starts without its thread: the test
// serves the panel's work itself (Service), on the panel's clock the test
// sets.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Products/Common/MainLib/Panel/CommonPageSetup.h"
#include "Products/Common/MainLib/Panel/FactoryTestPageInterface.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Products/Common/MainLib/Panel/PerformPageInterface.h"
#include "Products/Common/MainLib/Panel/RandomizePageInterface.h"
#include "Products/Common/MainLib/Panel/SequencerLanePageInterface.h"
#include "Products/Common/MainLib/Panel/SoundBrowserPageInterface.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Products/Common/MainLib/Panel/WritePageInterface.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "Bank/RecallConformance.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "Products/Tessal8/Product/Tessal8RootObject.h"
#include "Storage/ParameterValue.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/PanelTestSupport.h"
#include "platform/EngineComponents.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::Testing::FrontPanelTesting {

using PanelTesting::RecordingLed;
using PanelTesting::RecordingScreen;

inline ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A page at one page number that implements every page interface the front
// panels call and records each call ("<number> <operation> ..."); which
// inputs it takes is the test's choice.
class StandInPage final : public PanelScreenPageBase,
                          public CommonPanel::UtilityPageInterface,
                          public CommonPanel::WritePageInterface,
                          public CommonPanel::RandomizePageInterface,
                          public CommonPanel::SoundBrowserPageInterface,
                          public CommonPanel::FactoryTestPageInterface,
                          public CommonPanel::PerformPageInterface,
                          public CommonPanel::SequencerLanePageInterface,
                          public CommonPanel::ModPageInterface,
                          public CommonPanel::FilterPageInterface,
                          public CommonPanel::EnvelopePageInterface,
                          public CommonPanel::LfoPageInterface,
                          public CommonPanel::AmpPageInterface,
                          public CommonPanel::EffectsPageInterface,
                          public CommonPanel::ArpeggiatorPageInterface,
                          public Tessal8Panel::PerformPageProductInterface,
                          public Tessal8Panel::PitchPageInterface,
                          public Tessal8Panel::WaveSequencePageInterface,
                          public Tessal8Panel::VectorEnvelopePageInterface {
public:
    StandInPage(PanelBase* panel, PanelObjectScreen* screen, int number, std::vector<std::string>& log)
        : PanelScreenPageBase(panel, screen)
        , mNumber(number)
        , mLog(log)
    {
    }

    // ----- The page. -----
    void Draw() override { Record("Draw"); }
    void UnbindObjects() override { Record("UnbindObjects"); }
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override
    {
        // The call is logged before the answer is looked up, so a refused switch leaves an entry
        // too. On page 3, pressing input 12 gives "3 HandleSwitch 12 down". Press and release get
        // the same answer, since takenSwitches is keyed by the input's index alone.
        Record("HandleSwitch " + std::to_string(input->GetIndex()) + (pressed ? " down" : " up"));
        return takenSwitches.count(input->GetIndex()) != 0;
    }
    bool HandleAnalog(PanelObjectInput* input, float value) override
    {
        // The value is left out of the entry, so a test can check that input 7 arrived here but
        // not where it was moved to. The encoder and XY handlers leave out their amounts in the
        // same way.
        Record("HandleAnalog " + std::to_string(input->GetIndex()));
        return takesAnalog;
    }
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override
    {
        Record("HandleRotaryEncoder " + std::to_string(input->GetIndex()));
        return takesEncoder;
    }
    bool HandleXY(PanelObjectInput* input, const XYPosition& position) override
    {
        Record("HandleXY " + std::to_string(input->GetIndex()));
        return takesXY;
    }
    bool HandleEnter() override
    {
        Record("HandleEnter");
        return takesEnter;
    }
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override
    {
        Record("HandleMidi " + std::to_string(static_cast<int>(source)));
        return takesMidi;
    }
    // A negative number means "keep the sub-page": after SetSubPage(2), SetSubPage(-1) leaves
    // GetSubPage at 2. No log entry is made, so tests read the result through GetSubPage.
    void SetSubPage(int subPage) override { mSubPage = subPage < 0 ? mSubPage : subPage; }
    int GetSubPage() const override { return mSubPage; }

    // ----- Utility. -----
    void BindToSystemObjects(Object* preferences, Object* meters, Object* root) override
    {
        Record(std::string("BindToSystemObjects ") + Name(preferences) + " " + Name(meters) + " " + Name(root));
    }
    void RunStartupCheck() override { Record("RunStartupCheck"); }
    void ShowAutoPowerOffWarning(int minutes) override { Record("ShowAutoPowerOffWarning " + std::to_string(minutes)); }
    // Every input's activity hides it: counted, not logged.
    void HideAutoPowerOffWarning(bool fromInput) override { ++warningHides; }
    bool TakesRotaryEncoder() const override { return utilityTakesEncoder; }
    int GetScaleSelectController() const override { return scaleSelectController; }
    Object* FindAssignedParameter(MidiMessageSource source, const MidiMessage& message) const override
    {
        // The lookup uses the message's first data byte alone; neither the source nor the kind of
        // message is compared. A test that needs a message to be unassigned must pick a number
        // that is not a key of assigned.
        const auto found = assigned.find(message.GetData1());
        return found != assigned.end() ? found->second : nullptr;
    }
    std::pair<int, int> GetControllerAssignment(int input) const override
    {
        // The pair {-1, -1} stands for an input without an assignment, so code under test sees the
        // same answer for an unknown input and for one the test left out.
        const auto found = controllerAssignments.find(input);
        return found != controllerAssignments.end() ? found->second : std::pair<int, int>{-1, -1};
    }
    std::vector<int> GetAssignedControllers() const override
    {
        // The numbers come out in ascending order because assigned is a std::map. A controller
        // mapped to a null object is still listed here, although FindAssignedParameter returns
        // null for it.
        std::vector<int> controllers;
        for (const auto& [controller, object] : assigned)
            controllers.push_back(controller);
        return controllers;
    }

    // ----- Write, Randomize, browser, factory test. -----
    void PerformanceChanged() override { Record("PerformanceChanged"); }
    void Reset() override { Record("Reset"); }
    void HidePopups() override { Record("HidePopups"); }
    void Refresh() override { Record("Refresh"); }
    void RestoreFromOriginalBufferToObject() override { Record("RestoreFromOriginalBufferToObject"); }
    bool IsCategorySelectionActive() const override { return categorySelectionActive; }
    bool HandleSysExMessage(const MidiMessage& message) override
    {
        // The answer shares takesMidi with HandleMidi, so a page set to take MIDI messages takes
        // system exclusive ones as well. ProcessMidi has its own flag, processesMidi.
        Record("HandleSysExMessage");
        return takesMidi;
    }

    // ----- Perform. -----
    void SetupForPerformance(Object* performance, Object* track, int layer) override
    {
        Record(std::string("SetupForPerformance ") + Name(performance) + " " + Path(track) + " " + std::to_string(layer));
    }
    void RebindTracksFields() override { Record("RebindTracksFields"); }
    void OpenPerformanceBrowser() override { Record("OpenPerformanceBrowser"); }
    int GetSecondSubPageTargetField() const override { return 3; }
    void ForwardLaneSnapshot(const PatchStepState& snapshot, bool tick) override
    {
        // Just the kind of call is kept: "tick" or "still". The snapshot's contents are not
        // copied, so nothing here depends on how long the caller keeps it.
        Record(std::string("ForwardLaneSnapshot ") + (tick ? "tick" : "still"));
    }
    bool IsLaneEditActive() const override { return laneEditActive; }

    // ----- Sequencer lanes. -----
    void SetLane(Object* waveSequence, Object* lane, int laneNumber) override
    {
        // The wave sequence is not part of the entry; a test sees the lane's name and number. A
        // null lane is written as "(none)".
        Record(std::string("SetLane ") + Name(lane) + " " + std::to_string(laneNumber));
    }
    int GetCurrentStep() const override { return currentStep; }
    int GetCurrentStepCount() const override { return stepCount; }
    void SelectStep(int step) override { Record("SelectStep " + std::to_string(step)); }
    void OpenLanePresetChoice(int step) override { Record("OpenLanePresetChoice " + std::to_string(step)); }
    bool IsInModalState() const override { return modal; }

    // ----- Mod. -----
    void Bind(Object* program, Object* patch, Object* voice) override
    {
        // The patch is not recorded, just the paths of program and voice. The LFO page's Bind logs
        // under the same word, and "BindToSystemObjects" begins with it too, so a search by prefix
        // needs the following space to leave the latter out.
        Record(std::string("Bind ") + Path(program) + " " + Path(voice));
    }
    bool ProcessMidi(MidiMessageSource source, const MidiMessage& message) override
    {
        Record("ProcessMidi " + std::to_string(static_cast<int>(source)));
        return processesMidi;
    }
    void EffectChanged(int slot) override { Record("EffectChanged " + std::to_string(slot)); }
    void FilterChanged() override { Record("FilterChanged"); }
    void LanesChanged() override { Record("LanesChanged"); }
    bool IsAddNewModulationShown() const override { return addNewShown; }
    bool IsSelectSourceShown() const override { return selectSourceShown; }
    bool IsPopupOrEditModeOpen() const override { return editModeOpen; }
    bool IsLearningMidi() const override { return learning; }

    // ----- The modulator and effect pages. -----
    void SetFilter(Object* filter, Object* modulator) override { Record(std::string("SetFilter ") + Path(filter)); }
    void SetEnvelope(Object* envelope, const std::string& name, const std::string& shortName, bool amp) override
    {
        // The suffix " amp" appears just for the amp envelope, so a prefix search for the plain
        // name also finds the amp entry. Neither the envelope object nor the short name is logged.
        Record("SetEnvelope " + name + (amp ? " amp" : ""));
    }
    void Bind(Object* lfo, const std::string& title) override { Record("Bind " + title); }
    void SetObjects(Object* amp, Object* output, Object* modulator) override
    {
        Record(std::string("SetObjects ") + Path(amp) + " " + Path(output) + " " + Path(modulator));
    }
    void SetEffect(Object* slot, Object* m0, Object* m1, Object* m2, int index) override
    {
        // The slot and the three modulator objects are not recorded; the index is what a test can
        // compare.
        Record("SetEffect " + std::to_string(index));
    }
    void EffectTypeChanged(Object* slot, int index) override { Record("EffectTypeChanged " + std::to_string(index)); }
    void SetArpeggiator(Object* arpeggiator) override { Record(std::string("SetArpeggiator ") + Path(arpeggiator)); }

    // ----- Product pages. -----
    void SetPitchObject(Object* pitch) override { Record(std::string("SetPitchObject ") + Path(pitch)); }
    void ShowPitchLfoTarget() override { Record("ShowPitchLfoTarget"); }
    // The flag is accepted but not logged, so two calls that differ in it alone give identical
    // entries.
    void SetZone(Object* zone, int flag) override { Record(std::string("SetZone ") + Path(zone)); }
    void SetVectorEnvelope(Object* vector) override { Record(std::string("SetVectorEnvelope ") + Name(vector)); }
    bool IsJoystickEditActive() const override { return joystickEdit; }

    // What the test sets.
    std::set<int> takenSwitches;
    bool takesAnalog = false;
    bool takesEncoder = false;
    bool takesXY = false;
    bool takesEnter = false;
    bool takesMidi = false;
    bool utilityTakesEncoder = false;
    int scaleSelectController = -1;
    std::map<int, Object*> assigned;
    std::map<int, std::pair<int, int>> controllerAssignments;
    bool categorySelectionActive = false;
    bool laneEditActive = false;
    // Until a test sets them, the page reports step -1 out of 0 steps, which is a page without a
    // selected step.
    int currentStep = -1;
    int stepCount = 0;
    bool modal = false;
    bool processesMidi = false;
    bool addNewShown = false;
    bool selectSourceShown = false;
    bool editModeOpen = false;
    bool learning = false;
    bool joystickEdit = false;
    // Counted apart from the log so that input activity does not put extra entries between the
    // calls a test compares.
    int warningHides = 0;

    // A null object becomes the text "(none)", so an entry keeps its place for a missing argument
    // and tests can expect it literally.
    static std::string Name(Object* object) { return object != nullptr ? object->GetName() : "(none)"; }
    // The path below the performance's tracks, or the name.
    static std::string Path(Object* object)
    {
        if (object == nullptr)
            return "(none)";
        // An object that is not a ServerObject has no full path to shorten, so its plain name is
        // used. Entries can therefore hold a path for one object and a bare name for another.
        auto* server = dynamic_cast<ServerObject*>(object);
        if (server == nullptr)
            return object->GetName();
        // With a full path ending in "|Tracks|0|Object|Program|Program|Patch", the loop drops one
        // "|Program" (8 characters) and the cut below then returns "0|Object|Program|Patch". The
        // search starts again from the front after each erase, so a longer run of repeats also
        // shrinks to one.
        std::string full = server->GetFullPath();
        // A track's program container shows its program's own name too.
        for (std::size_t at = full.find("|Program|Program"); at != std::string::npos; at = full.find("|Program|Program"))
            full.erase(at, 8);
        // The marker "|Tracks|" is 8 characters long, which is the offset skipped after it. A path
        // without the marker comes back whole, so objects outside the performance's tracks keep
        // their full path.
        const std::size_t tracks = full.find("|Tracks|");
        return tracks != std::string::npos ? full.substr(tracks + 8) : full;
    }

private:
    // Single point where the "<number> <text>" form is made. Logged compares from the start of an
    // entry, so a prefix has to begin with the page number.
    void Record(const std::string& text) { mLog.push_back(std::to_string(mNumber) + " " + text); }

    int mSubPage = 0;
    const int mNumber;
    std::vector<std::string>& mLog;
};

class Tessal8PanelRig : public testing::Test {
protected:
    static constexpr int kLayers = 4;

    Tessal8PanelRig()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "front-panel-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
        // writable buffer. On failure mRoot stays empty, and SetUp reports that, since a
        // GoogleTest ASSERT cannot be used in a constructor.
        if (::mkdtemp(pattern.data()) != nullptr)
            mRoot = pattern;
        // The library is a process-wide instance, so one left by an earlier test is dropped before
        // the root path changes. SetUp then obtains and opens the library with the new root in
        // place.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath(mRoot);
        std::filesystem::create_directories(std::filesystem::path(mRoot) / "Internal");
        EngineComponents::RegisterMakers();
        ContextComponents& components = context.GetComponents();
        components.Emplace<PatchSlotManager>();
        components.Emplace<VoiceModelManager>().RegisterVoiceModel(std::make_unique<VoiceModelTessal8>());
        Tessal8::RegisterEffectAlgorithms(EffectAlgorithmManager::Install(context));
        Mixer::Install(context);
        RecallConformance::Install(context, &conformance);
        // The finder is global and refers to this rig's serverRoot. The destructor clears it while
        // serverRoot still exists, as members are destroyed after the destructor's body.
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&serverRoot));
    }

    ~Tessal8PanelRig() override
    {
        RecallConformance::Install(context, nullptr);
        UndoableAction::SetObjectFinder(nullptr);
        // The library goes first, while its data directory is still there; then the root path is
        // reset and the directory removed.
        SoundLibrary::DeleteInstance();
        FileSystem::GetInstance()->SetRootPath("");
        // The overload with an error code does not throw when the directory cannot be removed. An
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        if (!mRoot.empty())
            std::filesystem::remove_all(mRoot, ignored);
    }

    void SetUp() override
    {
        ASSERT_FALSE(mRoot.empty());
        SoundLibrary* library = SoundLibrary::GetInstance();
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(library->OpenDatabase());
        SystemPreferences::Options options;
        options.file = std::filesystem::path(mRoot) / "Internal" / SystemPreferences::kFileName;
        // 600000 ms is ten minutes, far longer than a test is expected to run, so the delayed
        // write and announcement do not come due in the middle of one.
        options.writeDelayMs = 600000;
        options.announceDelayMs = 600000;
        preferences = std::make_unique<SystemPreferences>(options);
        // Off, so that the Utility page's power-on notice does not take the
        // tests' first input.
        preferences->FindChildByName("Auto Power Off")->SetValue(ParameterValue(0), Object::DIRECT);
        serverRoot.AddChildObject(preferences.get());
        rootObject = std::make_unique<Tessal8::RootObject>();
        serverRoot.AddChildObject(rootObject.get());
        serverRoot.AddChildObject(&meters);
        serverRoot.AddChildObject(&currentPerformance);
        // Needs the library opened above, and has to come before the conformance step below, which
        // can then find the presets in the database.
        WriteFamilyPresets();
        performance = std::make_unique<Performance>("Object");
        // The built-in default in the product's shape: four instrument
        // layers of the product's voice model with its voice modulators, the
        // effect families, the master effects.
        performance->RecallDefaultSettings();
        conformance.ConformRecalledPerformance(*performance);
    }

    void TearDown() override
    {
        // The panel stops as the program stops it (its bindings let go);
        // its screen, LEDs and inputs leave its tables, and their pages'
        // signals its thread, while it is still there; then it goes.
        if (panel)
            panel->Stop();
        // Order matters from here on: screen, LEDs and inputs were built with a pointer to the
        // panel, so they are destroyed while it is alive. Resetting an empty pointer does nothing,
        // so a test that never called BuildPanel passes through unharmed.
        screen.reset();
        leds.clear();
        inputs.clear();
        panel.reset();
        // The performance has a parent just while it is current. It is taken out of the tree
        // before the rig, which owns it, destroys it; after DropCurrent or Start(false) there is
        // nothing to take out.
        if (performance != nullptr && performance->GetParent() != nullptr)
            currentPerformance.RemoveChildObjects(0, currentPerformance.GetNumChildren(), false);
        performance.reset();
        // The casts give the list one element type, which the braces need for deduction. These
        // objects belong to the rig's members, so they leave the tree before their owners destroy
        // them.
        for (ServerObject* child : {static_cast<ServerObject*>(&currentPerformance), static_cast<ServerObject*>(&meters),
                                    static_cast<ServerObject*>(rootObject.get()),
                                    static_cast<ServerObject*>(preferences.get())}) {
            // The index is looked up again for each child because a removal shifts those behind
            // it. A negative index is skipped, which covers a SetUp that ended early, before the
            // child was added.
            const int index = serverRoot.GetChildIndex(child);
            if (index >= 0)
                serverRoot.RemoveChildObjects(index, 1, false);
        }
        rootObject.reset();
        preferences.reset();
    }

    // The factory presets the effect families fall back to.
    void WriteFamilyPresets()
    {
        // The ASSERT leaves the lambda, not WriteFamilyPresets: a failed write is reported and the
        // remaining presets are still attempted.
        const auto write = [](const char* uuid, int algorithm) {
            DynamicInsertEffect preset("Preset", nullptr);
            preset.GetTypeParameter().SetValue(Int(algorithm), Object::DIRECT);
            const Uuid id = Uuid::Parse(uuid);
            ASSERT_NE(preset.WriteToDatabase(0, &id), 0);
        };
        // The identifier is taken from the first entry of a table row, so each preset is stored
        // under the very id that the table refers to. Rows 0 to 3 are filled; changing the table's
        // row order changes which algorithm belongs to which row.
        const auto preset = [](int row) { return EffectSlotTable::GetInstance().GetRow(row).entries[0].presetUuid; };
        write(preset(0), 27);
        write(preset(1), 11);
        write(preset(2), 10);
        write(preset(3), 17);
    }

    // Appends instrument tracks to the performance.
    void AddInstrumentTracks(int count)
    {
        TrackList& tracks = performance->GetTracks();
        // Taken before the new tracks exist, so it is the index of the first one. With four tracks
        // present and a count of 2, first is 4 and the loop prepares tracks 4 and 5.
        const int first = tracks.GetNumChildren();
        ASSERT_EQ(tracks.CreateChildObject(-1, count, Object::DIRECT), count);
        for (int i = 0; i < count; ++i) {
            // The type is set before the cast below, because the inner track is looked up as an
            // InstrumentTrack and the cast yields null for another kind.
            tracks.GetTrack(first + i)->GetTypeParameter()->SetValue(Int(static_cast<int>(TrackType::Instrument)),
                                                                      Object::DIRECT);
            // The built-in default's program, with its patch.
            auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(first + i)->GetTrack());
            auto* firstTrack = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(0)->GetTrack());
            if (track != nullptr && firstTrack != nullptr) {
                std::string program;
                // The program is copied by writing track 0's to a buffer and reading it back into
                // the new track, so the two do not share objects. Later edits to track 0 do not
                // reach the copy.
                ASSERT_TRUE(firstTrack->GetProgramContainer().GetProgram().WriteToBuffer(program));
                ASSERT_TRUE(track->GetProgramContainer().GetProgram().ReadFromBuffer(program));
            }
        }
    }

    // The panel with its inputs, LEDs (those in `rgbLeds` three-colour) and
    // screen; the pages at `pages` are stand-ins. Not started.
    void BuildPanel(const std::vector<int>& pages = {}, int panelMode = 0, const std::set<int>& rgbLeds = {})
    {
        panel = std::make_unique<Tessal8Panel::FrontPanel>(nullptr, panelMode, rootObject.get());
        // The clock is the rig's now field, so timing inside the panel moves just when Tap or the
        // test changes it. Waiting in real time has no effect on it.
        panel->SetClock([this] { return now.load(); });
        panel->SetServer(&server);
        panel->SetSystemPreferences(preferences.get());
        // A requested sleep is noted in sleeps and returns at once, so tests stay fast and can
        // still check how long the panel meant to wait. The clock in now does not advance.
        panel->SetSleepFunction([this](int ms) { sleeps.push_back(ms); });
        // The test's performance does not sound, so edits are made directly
        // (an undoable edit of a silent performance is not made).
        panel->SetUndoableEdits(false);
        // Built in ascending order, so a position in the vector equals the panel's input index.
        // Input and, for the next loop, Led rely on this.
        for (int i = 0; i < Tessal8Panel::FrontPanel::kInputCount; ++i)
            inputs.push_back(std::make_unique<PanelObjectInput>(panel.get(), i));
        for (int i = 0; i < Tessal8Panel::FrontPanel::kLedCount; ++i)
            leds.push_back(std::make_unique<RecordingLed>(panel.get(), i, rgbLeds.count(i) != 0));
        screen = std::make_unique<RecordingScreen>(panel.get(), 0, CommonPanel::kPageCount);
        // A stand-in at a common page's number replaces the common page the
        // set-up registers there; the others are there before the set-up.
        std::set<int> common;
        for (const CommonPanel::CommonPageSlot& slot : CommonPanel::GetCommonPageSlots())
            if (slot.make != nullptr)
                common.insert(slot.page);
        const auto place = [&](bool commonSlots) {
            for (const int number : pages) {
                // Skips numbers that belong to the other pass. The passes run with false and then
                // true, so each requested number is placed in exactly one of them, before or after
                // CreatePages.
                if ((common.count(number) != 0) != commonSlots)
                    continue;
                auto* page = new StandInPage(panel.get(), screen.get(), number, log);
                screen->GetPageManager().SetPage(number, page);
                stand[number] = page;
            }
        };
        place(false);
        // The guard is held to the end of the function, so page creation, the second pass and the
        // button registration happen under one write lock on the object tree.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->CreatePages();
        place(true);
        // The product's page buttons are registered again over the stand-ins.
        if (!pages.empty())
            panel->RegisterPageButtonTargets();
    }

    // The performance made current, then the panel started (without its
    // thread).
    void Start(bool withPerformance = true)
    {
        // Passing false starts the panel with no current performance; MakeCurrent can then be
        // called later to test its arrival. MakeCurrent releases its lock on return, so Start is
        // not called with it held.
        if (withPerformance)
            MakeCurrent();
        panel->Start(false);
    }
    void MakeCurrent()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        currentPerformance.AddChildObject(performance.get());
    }
    void DropCurrent()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The performance is detached but still owned by the rig, so a test can make it current
        // again afterwards.
        currentPerformance.RemoveChildObjects(0, currentPerformance.GetNumChildren(), false);
    }

    // The panel's thread's work, here.
    void Service(int turns = 1)
    {
        for (int i = 0; i < turns; ++i)
            panel->GetThread().ServiceOnce();
    }

    PanelObjectInput* Input(int index) { return inputs[static_cast<std::size_t>(index)].get(); }
    RecordingLed& Led(int index) { return *leds[static_cast<std::size_t>(index)]; }
    void Press(int index) { panel->HandleSwitchInput(Input(index), 1); }
    void Release(int index) { panel->HandleSwitchInput(Input(index), 0); }
    void Tap(int index, double holdMs = 50)
    {
        // The clock moves by the hold time between press and release, 50 ms unless stated, and by
        // 400 ms afterwards. Two taps in a row are thus 450 ms apart from press to press. Queued
        // work is not served in between.
        Press(index);
        now += holdMs;
        Release(index);
        now += 400;
    }
    void Move(int index, float value) { panel->HandleAnalogInput(Input(index), false, value); }
    void Turn(int index, int steps) { panel->HandleRotaryEncoderInput(Input(index), EncoderDelta{steps, 1.0f}); }

    Object* Track(int layer) { return performance->GetTracks().GetTrack(layer)->FindChildByName("Object"); }
    Object* At(Object* base, const std::string& path) { return base != nullptr ? base->FindObjectByPath(path.c_str()) : nullptr; }
    int IntAt(Object* base, const std::string& path)
    {
        // A null base, an unknown path and a value that is not an INT end in the same -9999, so a
        // comparison fails instead of crashing. Do not use it where -9999 could be a real value.
        Object* object = At(base, path);
        const ParameterValue value = object != nullptr ? object->GetValue() : ParameterValue();
        return value.GetType() == ParameterValue::INT ? value.GetAsInt() : -9999;
    }
    void Set(Object* object, int value)
    {
        // A null object ends this call alone; the test goes on with the failure recorded. The
        // check comes before the lock is taken.
        ASSERT_NE(object, nullptr);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        object->SetValue(Int(value), Object::DIRECT);
    }
    // The log entries that begin with `prefix`, and the log emptied.
    std::vector<std::string> Logged(const std::string& prefix = "")
    {
        std::vector<std::string> found;
        for (const std::string& entry : log) {
            // Searching backwards from position 0 can match just at the start, so this tests for a
            // prefix. The empty default prefix matches each entry.
            if (entry.rfind(prefix, 0) == 0)
                found.push_back(entry);
        }
        return found;
    }

    std::string mRoot;
    // Declared before the context, and so destroyed after it, because the context is given a
    // pointer to it.
    Tessal8::Tessal8Conformance conformance;
    Context context;
    Context::ScopedInstall install{&context};
    ServerObject serverRoot{""};
    // Built from serverRoot, so it must stay declared after it: members are made in this order and
    // destroyed in reverse.
    Server server{serverRoot, "_frontpaneltest._tcp"};
    std::unique_ptr<SystemPreferences> preferences;
    std::unique_ptr<Tessal8::RootObject> rootObject;
    ServerObject meters{"Meters"};
    ServerObject currentPerformance{"Current Performance"};
    std::unique_ptr<Performance> performance;
    // The panel clock; the panel's own thread reads it while the test moves it.
    std::atomic<double> now{200000.0};
    std::vector<int> sleeps;
    std::vector<std::string> log;
    std::unique_ptr<Tessal8Panel::FrontPanel> panel;
    std::vector<std::unique_ptr<PanelObjectInput>> inputs;
    std::vector<std::unique_ptr<RecordingLed>> leds;
    std::unique_ptr<RecordingScreen> screen;
    std::map<int, StandInPage*> stand;
};

// The rig outside a test (a fuzz target, a benchmark): the performance of
// four layers made current, the panel built without pages and started.
class StartedTessal8PanelRig : public Tessal8PanelRig {
public:
    StartedTessal8PanelRig()
    {
        // GoogleTest is not driving this object, so the constructor does the steps it would.
        // Inside a constructor a virtual call reaches no override of a further derived class, so
        // one that overrides SetUp would not have it run here.
        SetUp();
        BuildPanel();
        Start();
    }
    // Runs before the base destructor, while the panel and tree members still exist, which
    // TearDown needs.
    ~StartedTessal8PanelRig() override { TearDown(); }
    // testing::Test declares this as pure virtual, so an empty body is needed for the class to be
    // created directly.
    void TestBody() override {}
};

} // namespace Quorvane::Testing::FrontPanelTesting
