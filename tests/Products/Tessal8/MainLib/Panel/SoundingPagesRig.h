#pragma once

// The tessaloom's front panel with its system pages over a sounding
// performance: the in-process engine of the performance tests (periods run
// on the test's thread), the built-in default performance conformed to the
// product's four layers and made current and active, the sound library on
// the rig's temporary data root, the product's randomizer, the server tree
// with "Current Performance", "System Preferences" and the product's root
// object, and the panel with its screen drawing into an emulated display.
// The panel's thread does not run: every panel step (an input, a page call,
// the panel's queued work) runs on a control thread under the object-tree
// lock while this thread runs periods, as the panel's thread and the audio
// threads do in the program.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Database/SoundLibrary.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "UI/Panel/TimedPopupMessage.h"
#include "Products/Common/MainLib/RandomGenerator.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8RandomizeScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8WriteScreenPage.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"
#include "Products/Tessal8/Product/Tessal8Randomizer.h"
#include "Storage/UndoableAction.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelTestSupport.h"
#include "platform/PerformanceTestRig.h"
#include "rpcz/Server/Server.h"
#include "tests/Products/Tessal8/MainLib/Panel/PagesDisplayScreen.h"

namespace Quorvane::Testing {

class SoundingPagesRig : public PerformanceTestRig {
protected:
    static constexpr int kScreenPages = 22;
    static constexpr int kShift = 8;
    static constexpr int kEnter = 9;
    static constexpr int kRandom = 10;
    static constexpr int kWrite = 5;

    void RegisterAlgorithms(EffectAlgorithmManager& manager) override { Tessal8::RegisterEffectAlgorithms(manager); }

    void SetUp() override
    {
        PerformanceTestRig::SetUp();
        if (HasFatalFailure())
            return;
        mSavedRandomState = CommonProduct::RandomGenerator::GetState();
        SoundLibrary::DeleteInstance();
        ASSERT_NE(SoundLibrary::GetInstance(), nullptr);
        ASSERT_TRUE(SoundLibrary::GetInstance()->OpenDatabase());
        Tessal8::Tessal8Conformance().ConformRecalledPerformance(*mPerformance);
        ASSERT_EQ(mPerformance->GetTracks().GetSignalCount(), 4);
        mPerformance->SetName("Object");

        serverRoot = std::make_unique<ServerObject>("");
        currentPerformance = std::make_unique<ServerObject>("Current Performance");
        preferences = std::make_unique<PanelTesting::TestPreferences>("soundingpages");
        // Off, so that the Utility page's power-on notice does not take the
        // first input.
        preferences->Get()->FindChildByName("Auto Power Off")->SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
        server = std::make_unique<Server>(*serverRoot, "_soundingpages._tcp");
        product = std::make_unique<PagesTestProduct>();
        ProductBaseWithBonjour::Install(*mContext, product.get());
        product->CreateRootObject(*serverRoot);
        serverRoot->AddChildObject(preferences->Get());
        serverRoot->AddChildObject(currentPerformance.get());
        currentPerformance->AddChildObject(mPerformance.get());
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(serverRoot.get()));
        StartActive();
        if (HasFatalFailure())
            return;
        randomizer = std::make_unique<Tessal8::Tessal8Randomizer>();

        panel = std::make_unique<Tessal8Panel::FrontPanel>(nullptr, 0);
        panel->SetServer(server.get());
        panel->SetSystemPreferences(preferences->Get());
        screen = std::make_unique<DisplayScreen>(panel.get(), 0, kScreenPages, pictures.Sink());
        for (int i = 0; i < panel->GetInputCount(); ++i)
            inputs.push_back(std::make_unique<PanelObjectInput>(panel.get(), i));
        for (int i = 0; i < panel->GetLedCount(); ++i)
            leds.push_back(std::make_unique<PanelTesting::RecordingLed>(panel.get(), i, false));
        OnPanel([&] {
            panel->CreatePages();
            if (Randomize() != nullptr)
                Randomize()->SetRandomizer(randomizer.get());
        });
        OnControlThread([&] { panel->Start(false); });
        Service();
    }

    void TearDown() override
    {
        if (SharedThreadTimer::IsTestClockInUse())
            SharedThreadTimer::UseTestClock(false);
        if (panel != nullptr) {
            OnControlThread([&] {
                panel->Stop();
                ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
                screen.reset();
                leds.clear();
                inputs.clear();
            });
            OnControlThread([&] { panel.reset(); });
        }
        randomizer.reset();
        if (currentPerformance != nullptr)
            currentPerformance->RemoveChildObjects(0, currentPerformance->GetNumChildren(), false);
        while (serverRoot != nullptr && serverRoot->GetNumChildren() > 0)
            serverRoot->RemoveChildObjects(serverRoot->GetNumChildren() - 1, 1, false);
        UndoableAction::SetObjectFinder(nullptr);
        if (mContext != nullptr)
            ProductBaseWithBonjour::Install(*mContext, nullptr);
        CommonProduct::RandomGenerator::SetState(mSavedRandomState);
        server.reset();
        preferences.reset();
        product.reset();
        currentPerformance.reset();
        serverRoot.reset();
        PerformanceTestRig::TearDown();
        SoundLibrary::DeleteInstance();
    }

    // The shared timers on the test clock from here to the end of the test
    // (the popups' hide timers wait for AdvanceClock); the rig's start needs
    // the real one.
    static void UseTestClock() { SharedThreadTimer::UseTestClock(true); }
    // The test clock moved on, on a control thread (a timer's work may wait
    // for periods), then the panel's queued work.
    void AdvanceClock(int ms)
    {
        OnControlThread([&] { ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(ms)); });
        Service();
    }

    // ----- The panel's steps. -----

    // `work` on a control thread under the tree lock, then the panel's
    // queued work.
    template <class Work>
    void OnPanel(Work&& work)
    {
        OnControlThread([&] {
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            work();
        });
        Service();
    }
    // The panel's queued work (signals, posted tasks) and the edits it hands
    // the sub-rate side, until both are quiet.
    void Service()
    {
        for (int i = 0; i < 3; ++i) {
            OnControlThread([&] {
                for (int turn = 0; turn < 4; ++turn)
                    panel->GetThread().ServiceOnce();
            });
            DrainEdits();
        }
    }
    void Switch(int index, bool pressed)
    {
        OnControlThread([&] { panel->HandleSwitchInput(panel->GetInput(index), pressed ? 1 : 0); });
        Service();
    }
    void Press(int index) { Switch(index, true); }
    void Release(int index) { Switch(index, false); }
    void Tap(int index)
    {
        Press(index);
        Release(index);
    }
    void Analog(int index, float value)
    {
        OnControlThread([&] { panel->HandleAnalogInput(panel->GetInput(index), true, value); });
        Service();
    }
    void Turn(int steps)
    {
        OnControlThread([&] { panel->HandleRotaryEncoderInput(panel->GetInput(1), EncoderDelta{steps, 0.0f}); });
        Service();
    }
    void Show(int page, int subPage = 0)
    {
        OnPanel([&] { screen->GetPageManager().ShowPage(PageLocation{page, subPage, -1, -1}, false); });
    }

    PanelScreenPageBase* Page(int number) { return screen->GetPageManager().GetPage(number); }
    Tessal8Panel::Tessal8RandomizeScreenPage* Randomize()
    {
        return dynamic_cast<Tessal8Panel::Tessal8RandomizeScreenPage*>(Page(CommonPanel::kRandomizePage));
    }
    Tessal8Panel::Tessal8WriteScreenPage* Write()
    {
        return dynamic_cast<Tessal8Panel::Tessal8WriteScreenPage*>(Page(CommonPanel::kWritePage));
    }
    Object* Track(int layer) const
    {
        return mPerformance->FindObjectByPath(("Tracks|" + std::to_string(layer) + "|Object").c_str());
    }
    // The lines of the front panel's message popup while it is shown.
    std::vector<std::string> MessageLines()
    {
        CommonPanel::TimedPopupMessage* popup = panel->GetMessagePopup();
        return popup != nullptr && popup->IsShown() ? popup->GetLines() : std::vector<std::string>{};
    }

    ::testing::AssertionResult MatchesGolden(const std::string& name) const { return pictures.Matches(name); }

    std::unique_ptr<ServerObject> serverRoot;
    std::unique_ptr<Server> server;
    std::unique_ptr<PanelTesting::TestPreferences> preferences;
    std::unique_ptr<ServerObject> currentPerformance;
    std::unique_ptr<PagesTestProduct> product;
    std::unique_ptr<Tessal8::Tessal8Randomizer> randomizer;
    std::unique_ptr<Tessal8Panel::FrontPanel> panel;
    ScreenPictures pictures;
    std::unique_ptr<DisplayScreen> screen;
    std::vector<std::unique_ptr<PanelObjectInput>> inputs;
    std::vector<std::unique_ptr<PanelTesting::RecordingLed>> leds;

private:
    std::uint32_t mSavedRandomState = 0;
};

} // namespace Quorvane::Testing
