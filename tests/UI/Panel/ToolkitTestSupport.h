#pragma once

// The screen toolkit's tests: the test panel with a recording screen of 22
// pages, the list page at 4, a field page with a title bar at 0, an
// undoable sound with parameters, and the timers on the test clock, which
// Advance moves before it lets the panel's thread take the signals raised.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane::Testing::PanelTesting {

// A list of texts as a list's user keeps them, recording its hooks.
class TextList : public CommonPanel::ListBox::ListInterface {
public:
    explicit TextList(int count)
    {
        for (int i = 0; i < count; ++i)
            texts.push_back("Item " + std::to_string(i));
    }
    void SelectIndex(int index) override
    {
        selected = index;
        selections.push_back(index);
    }
    int GetSelectedIndex() override { return selected; }
    int GetCount() override { return static_cast<int>(texts.size()); }
    std::string GetText(int index) override { return texts[static_cast<std::size_t>(index)]; }
    void ListCommitted() override { ++commits; }
    void ListCancelled() override { ++cancels; }
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override
    {
        switches.push_back(input->GetIndex());
        return takeSwitches;
    }

    std::vector<std::string> texts;
    int selected = 0;
    std::vector<int> selections;
    int commits = 0;
    int cancels = 0;
    std::vector<int> switches;
    bool takeSwitches = false;
};

class ToolkitFixture : public PanelFixture {
protected:
    static constexpr int kValueEncoder = 1;
    static constexpr int kPerform = 2;
    static constexpr int kDecrement = 6;
    static constexpr int kIncrement = 7;

    void SetUp() override
    {
        SharedThreadTimer::UseTestClock(true);
        BuildPanel(16, 16);
        screen = std::make_unique<RecordingScreen>(panel.get(), 0, 22);
        Manager().SetNavigationInputs(kValueEncoder, kDecrement, kIncrement);
        listPage = new CommonPanel::ListBoxScreenPage(panel.get(), screen.get());
        Manager().SetPage(CommonPanel::ListBoxScreenPage::kPageIndex, listPage);
        fieldPage = new TestFieldPage(panel.get(), screen.get(), 0);
        fieldPage->SetTitle("Fields");
        fieldPage->SetTitleBar(11, 0, 0);
        Manager().SetPage(0, fieldPage);
        root.AddChildObject(&sound);
    }
    void TearDown() override
    {
        screen.reset();
        PanelFixture::TearDown();
        SharedThreadTimer::UseTestClock(false);
    }
    PanelScreenPageManager& Manager() { return screen->GetPageManager(); }
    void ShowFieldPage() { Manager().ShowPage(PageLocation{0, -1, -1, -1}, false); }
    // Moves the timers' clock on and lets the panel's thread run what they
    // raised.
    void Advance(int ms)
    {
        ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(ms));
        panel->GetThread().ServiceOnce();
    }
    // The recorded calls from `first` on.
    std::vector<std::string> CallsSince(std::size_t first) const
    {
        return std::vector<std::string>(screen->calls.begin() + static_cast<long>(std::min(first, screen->calls.size())),
                                        screen->calls.end());
    }
    int Count(const std::string& prefix) const { return static_cast<int>(screen->CallsStartingWith(prefix).size()); }

    std::unique_ptr<RecordingScreen> screen;
    CommonPanel::ListBoxScreenPage* listPage = nullptr;
    TestFieldPage* fieldPage = nullptr;
    UnitTextConverter hertz{"Hz"};
    RangeDescriptor cutoffDescriptor{"Toolkit Cutoff", 0, 1000, &hertz};
    RangeDescriptor bipolarDescriptor{"Toolkit Bipolar", -10, 10};
    RangeDescriptor typeDescriptor{"Toolkit Type", 0, 9};
    RangeDescriptor lengthDescriptor{"Toolkit Note Length", 0, 24};
    UndoablePerformance sound{"Sound"};
    TestParameter cutoff{sound, "Cutoff", &cutoffDescriptor, 440};
    TestParameter bipolar{sound, "Bipolar", &bipolarDescriptor, -3};
    TestParameter type{sound, "Type", &typeDescriptor, 4};
    TestParameter length{sound, "Note Length", &lengthDescriptor, 12};
};

// An envelope ("Amp EG") with the controls the ADSR graphic reads: times
// and sustain 0 .. 100, curves 0 .. 10.
struct TestEnvelope {
    TestEnvelope(int attackTime, int decayTime, int releaseTime, int attackCurveNumber, int decayCurveNumber,
                 int releaseCurveNumber, int sustainLevel)
        : attack{envelope, "Attack Time", &times, attackTime}
        , decay{envelope, "Decay Time", &times, decayTime}
        , release{envelope, "Release Time", &times, releaseTime}
        , attackCurve{envelope, "Attack Curve", &curves, attackCurveNumber}
        , decayCurve{envelope, "Decay Curve", &curves, decayCurveNumber}
        , releaseCurve{envelope, "Release Curve", &curves, releaseCurveNumber}
        , sustain{envelope, "Sustain Level", &times, sustainLevel}
    {
    }
    RangeDescriptor times{"Toolkit Time", 0, 100};
    RangeDescriptor curves{"Toolkit Curve", 0, 10};
    ServerObject envelope{"Amp EG"};
    TestParameter attack;
    TestParameter decay;
    TestParameter release;
    TestParameter attackCurve;
    TestParameter decayCurve;
    TestParameter releaseCurve;
    TestParameter sustain;
};

} // namespace Quorvane::Testing::PanelTesting
