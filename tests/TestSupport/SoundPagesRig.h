/*
 * Builds a whole engine and front panel around a temporary data folder for each test and takes
 * them down again. SetUp goes from the bottom up: folder, context, mixer, library, server,
 * records, current performance, panel. TearDown goes roughly the other way, because the later
 * parts hold pointers to the earlier ones. The row ids of written records are kept in vectors, so
 * a test picks an object by the order of writing. In the stepped form two clocks, mNow for the
 * panel and the test clock for the timers, stand still until the test moves them; in the hardware
 * form the panel and the edits run on threads of their own and the test waits with Sync.
 */
#pragma once

// The sound pages' tests: an engine context set up as the program sets up
// its own (the makers, the program product, the pools, the instrument's 32
// effect algorithms, the mixer, the product's voice model), the factory
// defaults written to a sandbox data root, a sound library there with
// records of our own (performances, programs, wave sequences, effect
// presets), "|Current Performance" under the server root holding a
// performance of four layers built from the factory defaults, and the
// tessaloom's front panel on recording inputs, LEDs and screen, started
// without its thread: the test steps it (Service), and runs the sub-rate
// tasks on an edit thread of its own (DrainEdits).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformanceSelect.h"
#include "Bank/Program.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "MIDI/MidiMessage.h"
#include "Engine/EngineContext.h"
#include "FactoryDefaultsWriter/FactoryDefaultsWriter.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Bank/RecallConformance.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ParameterValue.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "System/FileSystem.h"
#include "System/SharedThreadTimer.h"
#include "Bank/Loading/BackgroundLoader.h"
#include "TestSupport/DrainEditsOnEditThread.h"
#include "TestSupport/PoolLoadWaiter.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/PanelTestSupport.h"
#include "Engine/Context/EditTransactionThread.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"
#include "TestSupport/GoldenScreen.h"
#include "platform/DefaultMixer.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/McuProtocol.h"
#include "platform/Microcontroller/MicroControllers.h"
#include "platform/DefaultVoiceProduct.h"
#include "platform/EngineComponents.h"
#include "platform/TovikProgramProduct.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::Testing {

using PanelTesting::RecordingLed;
using PanelTesting::RecordingScreen;

// A derived fixture shapes the set-up through MakeMainScreen, UsesHardware, WriteRecords and the
// two mWrite flags. SetUp reads the flags, so they must be set before it runs, for instance in the
// constructor. UsesHardware is asked again in TearDown and must give the same answer there.
class SoundPagesRig : public ::testing::Test {
protected:
    static constexpr std::uint8_t kBankOwner = 2;
    static constexpr std::uint16_t kBank = 21;
    // MakePerformance fills every performance up to this many layers, so layer arguments run from
    // 0 to 3.
    static constexpr int kLayerCount = 4;
    // Registry indices of effect algorithms.
    static constexpr int kModernChorus = 11;
    // These numbers must agree with what Tessal8::RegisterEffectAlgorithms registers, since
    // WriteEffectPreset stores them as the preset's type.
    static constexpr int kModernCompressor = 12;
    static constexpr int kTremolo = 27;
    static constexpr int kUmbrel = 17;
    static constexpr int kParametricEq = 18;
    static constexpr int kTapeEcho = 26;
    // Panel inputs.
    static constexpr int kValueEncoder = 1;
    // Input numbers are positions in mInputs, which BuildPanel fills in the panel's own input
    // order.
    static constexpr int kPerform = 2;
    static constexpr int kDecrement = 6;
    static constexpr int kIncrement = 7;
    static constexpr int kShift = 8;
    static constexpr int kEnter = 9;
    static constexpr int kFirstStep = 36;
    static constexpr int kFirstLayer = 55;

    // Another main screen for the stepped panel (the benchmarks' hardware
    // screen on a link of their own), made once the panel is; null: the
    // recording screen.
    virtual PanelObjectScreen* MakeMainScreen(PanelBase& panel) { return nullptr; }

    // The tessaloom's panel hardware on emulated controllers, with the
    // panel's thread and an "Edit Transaction" thread running, in place of
    // the recording forms and the stepped panel (the golden screens).
    virtual bool UsesHardware() const { return false; }

    // An ASSERT that fails here ends the set-up early, yet GoogleTest still calls TearDown, which
    // therefore checks the pointers it calls through.
    void SetUp() override
    {
        // Switched on before anything that could start a timer is made. With real panel threads
        // the timers need real time, so the hardware form keeps the normal clock.
        if (!UsesHardware())
            SharedThreadTimer::UseTestClock(true);
        // mkdtemp replaces the six X characters in place, so afterwards the string holds the name
        // of the folder it made.
        std::string pattern = (std::filesystem::temp_directory_path() / "sound-pages-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteFactoryDefaults(mRoot.string(), kBankOwner, kBank, &error)) << error;
        FileSystem::GetInstance()->SetRootPath(mRoot.string());
        // Drops a library kept from before, so that GetInstance below makes one after the root
        // path points at the sandbox.
        SoundLibrary::DeleteInstance();
        EngineComponents::RegisterMakers();
        mProgramProduct = std::make_unique<TovikProgramProduct>();
        EngineContext::Options options;
        options.voiceCount = 8;
        options.pcmHeapMegabytes = 1;
        options.loadSampleBanks = false;
        mContext = std::make_unique<EngineContext>(options);
        // Holds a pointer to the context, so TearDown must release it before the context.
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        ProgramProduct::Install(*mContext, mProgramProduct.get());
        ASSERT_TRUE(mContext->GetBackgroundLoader().Start());
        EngineComponents::InstallPools(*mContext);
        Tessal8::RegisterEffectAlgorithms(EffectAlgorithmManager::Install(*mContext));
        // The context is given a pointer to a member of the fixture; TearDown takes it back with
        // null while both still exist.
        RecallConformance::Install(*mContext, &mConformance);
        mMixer = std::make_unique<DefaultMixer>(*mContext);
        mMixer->Start();
        mVoices = std::make_unique<DefaultVoiceProduct>();
        mVoices->Initialize();
        mLibrary = SoundLibrary::GetInstance();
        ASSERT_NE(mLibrary, nullptr);
        // The library may come with its database already open; it is opened here just when there
        // is no connection yet.
        if (mLibrary->GetDatabase() == nullptr || !mLibrary->GetDatabase()->GetConnection()) {
            ASSERT_TRUE(mLibrary->OpenDatabase());
        }
        // mSelect points at the installed selector and does not own it. It has to be stopped while
        // the context is alive.
        mSelect = &PerformanceSelect::Install(*mContext, mContext->GetServerRoot());
        mServer = std::make_unique<Server>(mContext->GetServerRoot(), "_soundpages._tcp");
        // What the program's server does: undoable actions find their
        // objects by path from the root.
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&mContext->GetServerRoot()));
        WriteRecords();
        // A fatal assertion returns from its own function alone, so one that fails inside
        // WriteRecords has to be looked for here. Failed EXPECT checks, as the base helpers use,
        // let the set-up go on.
        if (HasFatalFailure())
            return;
        // Row 0 is "Alpha Performance" unless WriteRecords is overridden; an override must still
        // write at least one performance and add its row to mPerformanceRows.
        MakeCurrent(mPerformanceRows[0]);
        BuildPanel();
        // Past the page buttons' debounce of what the set-up showed.
        mNow += 1000;
    }

    void TearDown() override
    {
        // The panel stops first, so that it no longer works on the inputs, LEDs and screens
        // released below.
        if (mPanel)
            mPanel->Stop();
        // Exists in the hardware form alone; the stepped form runs its edits in DrainEdits.
        if (mEditThread)
            mEditThread->Stop(5000);
        mEditThread.reset();
        // Screens, LEDs and inputs were made with a raw pointer to the panel, so they go before
        // it.
        mScreenOwner.reset();
        mMainScreenOwner.reset();
        mLeds.clear();
        mInputs.clear();
        mPanel.reset();
        if (mSelect != nullptr)
            mSelect->Stop(true);
        // Loading ends before the server and the context, whose objects it may be filling, are
        // released.
        if (mContext)
            mContext->GetBackgroundLoader().Stop();
        mServer.reset();
        // The finder keeps a pointer to the context's server root and is shared by all undoable
        // actions, so it must be cleared before the context goes.
        UndoableAction::SetObjectFinder(nullptr);
        // Pairs with Initialize and runs while the context is still installed; the object itself
        // is released after the context.
        if (mVoices)
            mVoices->Destroy();
        if (mMixer)
            mMixer->Stop();
        mMixer.reset();
        if (mContext)
            RecallConformance::Install(*mContext, nullptr);
        mInstall.reset();
        mContext.reset();
        mVoices.reset();
        SoundLibrary::DeleteInstance();
        // Together with dropping the library, this keeps the next user of these singletons from
        // reaching into the folder deleted below.
        FileSystem::GetInstance()->SetRootPath("");
        // The context was given a raw pointer to the product, so the product outlives it.
        mProgramProduct.reset();
        // Takes the global pointer back before the controllers it points to are destroyed.
        if (mControllers)
            TovikPi::MicroControllers::Install(nullptr);
        mControllers.reset();
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
        if (!UsesHardware())
            SharedThreadTimer::UseTestClock(false);
    }

    // ----- The records. -----

    static ZarnProtocolMessage::ObjectInfo Info(const std::string& name, const std::string& category = {},
                                                bool writeProtected = false, const std::string& collection = {})
    {
        // An empty category or collection leaves its field unset instead of storing an empty text.
        ZarnProtocolMessage::ObjectInfo info;
        info.set_name(name);
        info.set_product("m52730");
        if (!category.empty())
            info.add_instrument_main_category(category);
        info.set_write_protected(writeProtected);
        if (!collection.empty())
            info.set_collection_name(collection);
        return info;
    }

    // A performance of four instrument layers, each playing the factory
    // program, named `name`.
    std::unique_ptr<Performance> MakePerformance(const std::string& name)
    {
        auto performance = std::make_unique<Performance>("");
        performance->RecallDefaultSettings();
        TrackList& tracks = performance->GetTracks();
        const int have = tracks.GetNumChildren();
        // Adds just the missing tracks and makes them instrument tracks. If the defaults bring one
        // track, three are created and tracks 1 to 3 get the type; the default's own track keeps
        // the type it has.
        if (have < kLayerCount) {
            EXPECT_EQ(tracks.CreateChildObject(-1, kLayerCount - have, Object::DIRECT), kLayerCount - have);
            for (int i = have; i < kLayerCount; ++i)
                tracks.GetTrack(i)->GetTypeParameter()->SetValue(
                    ParameterValue(std::int32_t{static_cast<int>(TrackType::Instrument)}), Object::DIRECT);
        }
        // Layer 0's program is written to a buffer once and read into layers 1 to 3, so the four
        // layers start out equal but share no program object.
        std::string program;
        EXPECT_TRUE(ProgramOf(*performance, 0).WriteToBuffer(program));
        for (int i = 1; i < kLayerCount; ++i)
            EXPECT_TRUE(ProgramOf(*performance, i).ReadFromBuffer(program));
        performance->FindChildByName("Name")->SetValue(ParameterValue(name), Object::DIRECT);
        return performance;
    }

    // The layer must hold an instrument track. The reference points into the performance and is
    // valid only as long as the performance lives.
    static Program& ProgramOf(Performance& performance, int layer)
    {
        auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(layer)->GetTrack());
        EXPECT_NE(track, nullptr) << layer;
        return track->GetProgramContainer().GetProgram();
    }

    // Sets the info first, so that it is there when the record is written. Every call passes a new
    // UUID, which lets WriteRecords write one Program object several times under different names.
    // A row id of 0 means the write failed.
    std::int64_t WriteObject(Object& object, const ZarnProtocolMessage::ObjectInfo& info)
    {
        object.SetObjectInfo(info);
        const Uuid uuid = Uuid::Parse(NextUuid());
        const std::int64_t rowId = object.WriteToDatabase(0, &uuid);
        EXPECT_NE(rowId, 0) << info.name();
        return rowId;
    }

    // The counter goes up before it is printed as twelve hex digits: the first result ends in
    // 000000000001, the tenth in 00000000000a. GoogleTest makes a new fixture for each test, so
    // the numbering restarts and a test gets the same UUIDs on every run.
    std::string NextUuid()
    {
        char text[40];
        std::snprintf(text, sizeof text, "10000000-0000-0000-0000-%012x", ++mUuidCounter);
        return text;
    }

    // An effect preset holding algorithm `algorithm`, under `uuid` (empty:
    // a new one).
    std::int64_t WriteEffectPreset(const std::string& name, int algorithm, const std::string& uuid = {})
    {
        DynamicInsertEffect preset("Preset", nullptr);
        preset.GetTypeParameter().SetValue(ParameterValue(std::int32_t{algorithm}), Object::DIRECT);
        preset.GetNameParameter().SetValue(ParameterValue(name), Object::DIRECT);
        // Starts from the info the preset already has and changes two fields, so whatever else it
        // holds is kept; Info would begin with an empty one.
        ZarnProtocolMessage::ObjectInfo info = *preset.GetObjectInfo();
        info.set_name(name);
        info.set_product("m52730");
        preset.SetObjectInfo(info);
        // The slot defaults pass the UUID from the slot table, since that is the key they are
        // looked up by.
        const Uuid id = Uuid::Parse(uuid.empty() ? NextUuid() : uuid);
        const std::int64_t rowId = preset.WriteToDatabase(0, &id);
        EXPECT_NE(rowId, 0) << name;
        return rowId;
    }

    // The wave sequence of a scratch zone switched to a wave sequence,
    // named and written as a record.
    std::int64_t WriteWaveSequence(Performance& scratch, const std::string& name, bool writeProtected)
    {
        // Works on the first velocity layer of the first patch in layer 0. The scratch performance
        // stays changed afterwards, so a later call on it renames the sequence and writes it
        // again.
        Object* zone = ProgramOf(scratch, 0).FindObjectByPath("Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0");
        EXPECT_NE(zone, nullptr);
        if (zone == nullptr)
            return 0;
        // The type must change before the next lookup, because the path "Object|Wave Sequence" is
        // expected to exist once the zone is of this type.
        zone->FindChildByName("Type")->SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        Object* sequence = zone->FindObjectByPath("Object|Wave Sequence");
        EXPECT_NE(sequence, nullptr);
        if (sequence == nullptr)
            return 0;
        if (Object* named = sequence->FindChildByName("Name"))
            named->SetValue(ParameterValue(name), Object::DIRECT);
        return WriteObject(*sequence, Info(name, "Tempo", writeProtected));
    }

    virtual void WriteRecords()
    {
        // The slot families' factory presets, which the recall conformance
        // loads into the slots, then presets of our own.
        const EffectSlotTable& slots = EffectSlotTable::GetInstance();
        // The row ids of these four defaults are not kept, so mEffectRows[0] is "Tremolo Gentle".
        WriteEffectPreset("Compressor Default", kModernCompressor, slots.GetRow(0).entries[0].presetUuid);
        WriteEffectPreset("Chorus Default", kModernChorus, slots.GetRow(1).entries[0].presetUuid);
        WriteEffectPreset("Delay Default", kTapeEcho, slots.GetRow(2).entries[0].presetUuid);
        WriteEffectPreset("Reverb Default", kUmbrel, slots.GetRow(3).entries[0].presetUuid);
        mEffectRows.push_back(WriteEffectPreset("Tremolo Gentle", kTremolo));
        mEffectRows.push_back(WriteEffectPreset("Tremolo Deep", kTremolo));
        mEffectRows.push_back(WriteEffectPreset("Chorus Wide", kModernChorus));
        for (const char* name : {"Alpha Performance", "Bravo Performance", "Charlie Performance"}) {
            std::unique_ptr<Performance> performance = MakePerformance(name);
            mPerformanceRows.push_back(WriteObject(*performance, Info(name, "Pad")));
        }
        std::unique_ptr<Performance> source = MakePerformance("Programs");
        Program& program = ProgramOf(*source, 0);
        const std::vector<std::pair<const char*, const char*>> programs = {
            {"Bass One", "Bass"}, {"Lead One", "Lead"}, {"Pad One", "Pad"}, {"Soundscape One", "Soundscape"}};
        // One program object is renamed and written four times, so mProgramRows follows the order
        // of the list: row 2 is "Pad One".
        for (const auto& [name, category] : programs) {
            program.FindChildByName("Name")->SetValue(ParameterValue(name), Object::DIRECT);
            mProgramRows.push_back(WriteObject(program, Info(name, category, false, "Our Collection")));
        }
        // Comes after the programs because WriteWaveSequence alters the zone of this same source,
        // and the program records should keep the factory zone. The row positions depend on the
        // flags: with both set, "Zulu Sequence" is row 2; without the init sequence it is row 1.
        if (mWriteWaveSequences) {
            mWaveSequenceRows.push_back(WriteWaveSequence(*source, "Arp Sequence", false));
            if (mWriteInitWaveSequence)
                mWaveSequenceRows.push_back(WriteWaveSequence(*source, "Init Wave Sequence", true));
            mWaveSequenceRows.push_back(WriteWaveSequence(*source, "Zulu Sequence", false));
        }
    }

    // ----- The current performance. -----

    void MakeCurrent(std::int64_t rowId)
    {
        {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            mSelect->Select(rowId);
        }
        // The selector is a timer itself. The qualified name stops that timer alone, not the
        // selector as TearDown does, and the load is then called directly, so it starts here
        // instead of at a timer's turn.
        mSelect->SharedThreadTimer::Stop(true);
        mSelect->LoadSelectedPerformance();
        Performance* current = mSelect->GetCurrentPerformance();
        ASSERT_NE(current, nullptr);
        // The load may finish on the loader's thread. WaitFor returns for any status past LOADING,
        // a failed load included, so the assertion after it is what tells success.
        PoolLoadWaiter waiter;
        waiter.Watch(current);
        waiter.WaitFor(*current);
        ASSERT_EQ(current->GetLoadStatus(), PoolObject::LOADED);
        // What the sounding-track manager does to the current performance:
        // active, so that its edits go through its undo manager.
        current->SetActive(true);
    }
    // Needs a current performance, which SetUp provides; after another MakeCurrent, pointers taken
    // from the earlier one should be fetched again.
    Performance& Current() { return *mSelect->GetCurrentPerformance(); }
    Object* CurrentTrack(int layer) { return Current().GetTracks().GetTrack(layer)->FindChildByName("Object"); }
    Object* Voice(int layer) { return CurrentTrack(layer)->FindObjectByPath("Program|Patches|0|Object|Voice"); }
    // A null base counts as not found, so calls can be nested: the failure names the path and the
    // result is null, which the caller must expect.
    Object* At(Object* base, const std::string& path)
    {
        Object* found = base != nullptr ? base->FindObjectByPath(path.c_str()) : nullptr;
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // ----- The panel. -----

    void BuildPanel()
    {
        if (UsesHardware()) {
            BuildHardwarePanel();
            return;
        }
        mPanel = std::make_unique<Tessal8Panel::FrontPanel>(nullptr, 0);
        // The panel reads its time from mNow, so debounce and hold times pass just when a test
        // changes it.
        mPanel->SetClock([this] { return mNow; });
        mPanel->SetServer(mServer.get());
        // Made in index order, because Input and Led use the index as the position in the vector.
        for (int i = 0; i < Tessal8Panel::FrontPanel::kInputCount; ++i)
            mInputs.push_back(std::make_unique<PanelObjectInput>(mPanel.get(), i));
        for (int i = 0; i < Tessal8Panel::FrontPanel::kLedCount; ++i)
            mLeds.push_back(std::make_unique<RecordingLed>(mPanel.get(), i, true));
        // The fixture takes ownership of the returned screen. mScreen stays null in that case, so
        // such tests reach the pages through Pages.
        if (PanelObjectScreen* other = MakeMainScreen(*mPanel)) {
            mMainScreenOwner.reset(other);
        } else {
            mScreen = new RecordingScreen(mPanel.get(), 0, CommonPanel::kPageCount);
            mScreenOwner.reset(mScreen);
        }
        {
            // The pages are put into the panel's tree under the write lock, as ShowPage does for
            // later changes.
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            Pages().SetPage(CommonPanel::ListBoxScreenPage::kPageIndex,
                            new CommonPanel::ListBoxScreenPage(mPanel.get(), mScreen));
            mPanel->CreatePages();
        }
        mPanel->Start(false);
        Service();
        // What the binding queued for "Edit Transaction" (the mapped
        // fields' corrections) runs before the test begins.
        DrainEdits();
        // The second turn lets the panel take in what the drained edits changed.
        Service();
    }

    // mInputs and mLeds stay empty in this form, so Input, Led, Press, Release, Tap and Turn
    // belong to the stepped form.
    void BuildHardwarePanel()
    {
        // The controllers are installed before the hardware panel is made on them, and the edit
        // thread runs before the panel can queue edits for it.
        mControllers = std::make_unique<TovikPi::EmulatedMicroControllers>();
        TovikPi::MicroControllers::Install(mControllers.get());
        mEditThread = std::make_unique<EditTransactionThread>(*mContext);
        mEditThread->Start();
        auto hardware = std::make_unique<Tessal8Panel::Tessal8PanelHardware>(0, mControllers.get());
        ASSERT_TRUE(hardware->HasHardware());
        // Kept because mPanel has the base type, while Sync needs the script host of the hardware
        // class. mPanel owns the object.
        mHardware = hardware.get();
        mPanel = std::move(hardware);
        mPanel->SetServer(mServer.get());
        mScreen = nullptr;
        {
            // The page is set before Start, while the panel's own thread is not yet running.
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            Pages().SetPage(CommonPanel::ListBoxScreenPage::kPageIndex,
                            new CommonPanel::ListBoxScreenPage(mPanel.get(), mPanel->GetMainScreen()));
        }
        mPanel->Start();
        ASSERT_TRUE(Sync());
    }
    // Hardware: the panel and the link have handled everything so far.
    bool Sync() { return mHardware != nullptr && mHardware->GetScriptHost().Sync(10000); }
    // Hardware: the emulated display's screen.
    TovikPi::EmulatedDisplay::Pixels Screen()
    {
        return mControllers->GetPanel(TovikPi::McuProtocol::kDisplayMcu).GetScreen();
    }
    // Hardware: shows the page (on the panel's thread's lock) and compares
    // the screen with the golden "SoundPages/<name>".
    ::testing::AssertionResult ShowsGolden(const std::string& name)
    {
        // The page has to be on show already. Without a settled panel the picture could be half
        // drawn, so the comparison is skipped and a failure returned.
        if (!Sync())
            return ::testing::AssertionFailure() << "the panel did not settle";
        return TestSupport::ScreenMatchesGolden(Screen(), "SoundPages/" + name);
    }

    PanelScreenPageManager& Pages() { return mPanel->GetMainScreen()->GetPageManager(); }
    template <class Page>
    Page& PageAt(int index)
    {
        auto* page = dynamic_cast<Page*>(Pages().GetPage(index));
        EXPECT_NE(page, nullptr) << index;
        return *page;
    }
    PanelObjectInput* Input(int index) { return mInputs[static_cast<std::size_t>(index)].get(); }
    RecordingLed& Led(int index) { return *mLeds[static_cast<std::size_t>(index)]; }

    // The panel's thread's turn: its sources, signals and posted work.
    void Service() { mPanel->GetThread().ServiceOnce(); }
    // The timers' test clock moves on; then the panel's turn.
    void Advance(int ms)
    {
        // Moves both clocks by the same amount before the panel's turn, so that timers and panel
        // agree on the time. After a failed assertion the turn is skipped.
        mNow += ms;
        ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(ms));
        Service();
    }
    // The queued sub-rate tasks, run as "Edit Transaction" runs them.
    std::size_t DrainEdits() { return DrainEditsOnEditThread(*mContext); }

    void Press(int input) { mPanel->HandleSwitchInput(Input(input), 1); }
    void Release(int input) { mPanel->HandleSwitchInput(Input(input), 0); }
    void Tap(int input)
    {
        // Moves mNow by 280 ms in all: a first tap after SetUp presses at 2000, releases at 2030
        // and ends at 2280. The timers' clock stays where it is, and work the panel posts waits
        // for Service or Advance.
        Press(input);
        mNow += 30;
        Release(input);
        mNow += 250;
    }
    void Turn(int steps, int input = kValueEncoder)
    {
        // The steps arrive as one delta: Turn(3) is a single event of three steps, not three
        // events of one.
        mPanel->HandleRotaryEncoderInput(Input(input), EncoderDelta{steps, 1.0f});
    }
    void ShowPage(int page, int subPage, int field)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        Pages().ShowPage(PageLocation{page, subPage, field, -1}, false);
    }
    // Keep the result in a named variable; as a temporary it would release the lock at the end of
    // the statement.
    ObjectTreeLock::WriteGuard Lock() { return ObjectTreeLock::WriteGuard(mContext->GetObjectTreeLock()); }
    static MidiMessage NoteOn(int note, int velocity, int channel = 0)
    {
        // The channel fills the low four bits of the status byte, so it must be 0 to 15: channel 3
        // gives 0x93. By the MIDI standard a velocity of 0 acts as a note-off.
        return MidiMessage(static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
                           static_cast<std::uint8_t>(velocity));
    }

    std::filesystem::path mRoot;
    std::unique_ptr<TovikProgramProduct> mProgramProduct;
    std::unique_ptr<EngineContext> mContext;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<DefaultMixer> mMixer;
    std::unique_ptr<DefaultVoiceProduct> mVoices;
    Tessal8::Tessal8Conformance mConformance;
    // Borrowed from the singleton; not valid after DeleteInstance in TearDown.
    SoundLibrary* mLibrary = nullptr;
    PerformanceSelect* mSelect = nullptr;
    std::unique_ptr<Server> mServer;
    // Row ids in the order WriteRecords wrote them.
    std::vector<std::int64_t> mPerformanceRows;
    std::vector<std::int64_t> mProgramRows;
    std::vector<std::int64_t> mEffectRows;
    std::vector<std::int64_t> mWaveSequenceRows;
    bool mWriteWaveSequences = true;
    bool mWriteInitWaveSequence = true;
    int mUuidCounter = 0;
    // Milliseconds. SetUp adds 1000, so a test body in the stepped form starts at 2000.
    double mNow = 1000.0;
    std::unique_ptr<Tessal8Panel::FrontPanel> mPanel;
    std::vector<std::unique_ptr<PanelObjectInput>> mInputs;
    std::vector<std::unique_ptr<RecordingLed>> mLeds;
    // Points to what mScreenOwner owns; null with hardware or a screen from MakeMainScreen.
    RecordingScreen* mScreen = nullptr;
    std::unique_ptr<RecordingScreen> mScreenOwner;
    std::unique_ptr<PanelObjectScreen> mMainScreenOwner;
    std::unique_ptr<TovikPi::EmulatedMicroControllers> mControllers;
    std::unique_ptr<EditTransactionThread> mEditThread;
    Tessal8Panel::Tessal8PanelHardware* mHardware = nullptr;
};

} // namespace Quorvane::Testing
