#pragma once

// The modulation, lane, envelope and vector-envelope pages on the
// tessaloom's front panel over a real object tree (Tessal8PanelRig): the
// performance of four instrument layers with the product's voice modulators,
// layer A's first velocity layer a wave sequence, the pages of this group
// at their page numbers (stand-ins at the others), the panel started
// without its thread and the timers on the test clock: Advance moves it and
// serves the panel's work.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/ObjectTreeLock.h"
#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/EnvelopeScreenPage.h"
#include "Products/Common/MainLib/Panel/ModScreenMainPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModQuickFilterSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8ModSourceSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"
#include "Products/Tessal8/MainLib/Panel/VectorEGScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/WaveSequenceLaneScreenPage.h"
#include "System/SharedThreadTimer.h"
#include "TestSupport/DrainEditsOnEditThread.h"

namespace Quorvane::Testing::FrontPanelTesting {

class PagesRig : public Tessal8PanelRig {
protected:
    static constexpr const char* kVoice = "Program|Patches|0|Object|Voice";
    static constexpr const char* kZone = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0";

    void SetUp() override
    {
        SharedThreadTimer::UseTestClock(true);
        Tessal8PanelRig::SetUp();
    }
    void TearDown() override
    {
        Tessal8PanelRig::TearDown();
        SharedThreadTimer::UseTestClock(false);
    }

    // The panel with the stand-ins at the pages this group does not build,
    // started, with layer A's zone a wave sequence.
    void BuildPages()
    {
        BuildPanel({0, 1, 2, 5, 9, 10, 11, 13, 14, 15, 16, 17, 18});
        if (screen->GetPageManager().GetPage(CommonPanel::kEnvelopePage) == nullptr)
            AddPage(CommonPanel::kEnvelopePage, new CommonPanel::EnvelopeScreenPage(panel.get(), screen.get()));
        if (screen->GetPageManager().GetPage(CommonPanel::kSequencerLanePage) == nullptr)
            AddPage(CommonPanel::kSequencerLanePage, new Tessal8Panel::WaveSequenceLaneScreenPage(panel.get(), screen.get()));
        if (screen->GetPageManager().GetPage(CommonPanel::kVectorEnvelopePage) == nullptr)
            AddPage(CommonPanel::kVectorEnvelopePage, new Tessal8Panel::VectorEGScreenPage(panel.get(), screen.get()));
        Start();
        Set(At(Track(0), std::string(kZone) + "|Type"), 1);
        Service(3);
    }
    void AddPage(int number, PanelScreenPageBase* page)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        screen->GetPageManager().SetPage(number, page);
    }
    // The screen that holds the pages (the recording screen here).
    virtual PanelObjectScreen* PagesScreen() { return screen.get(); }
    template <class Page>
    Page* PageAt(int number)
    {
        return dynamic_cast<Page*>(PagesScreen()->GetPageManager().GetPage(number));
    }
    Tessal8Panel::WaveSequenceLaneScreenPage* Lanes()
    {
        return PageAt<Tessal8Panel::WaveSequenceLaneScreenPage>(CommonPanel::kSequencerLanePage);
    }
    Tessal8Panel::VectorEGScreenPage* VectorPage()
    {
        return PageAt<Tessal8Panel::VectorEGScreenPage>(CommonPanel::kVectorEnvelopePage);
    }
    Tessal8Panel::Tessal8ModScreenPage* ModPage() { return PageAt<Tessal8Panel::Tessal8ModScreenPage>(CommonPanel::kModPage); }
    CommonPanel::ModScreenPage::MainPage* ModList() { return ModPage()->GetMainPage(); }
    Tessal8Panel::Tessal8ModSourceSelectScreenPage* SourcePage()
    {
        return PageAt<Tessal8Panel::Tessal8ModSourceSelectScreenPage>(CommonPanel::kModSourceSelectPage);
    }
    Tessal8Panel::Tessal8ModQuickFilterSelectScreenPage* QuickFilter()
    {
        return PageAt<Tessal8Panel::Tessal8ModQuickFilterSelectScreenPage>(CommonPanel::kModQuickFilterPage);
    }
    CommonPanel::EnvelopeScreenPage* EnvelopePage() { return PageAt<CommonPanel::EnvelopeScreenPage>(CommonPanel::kEnvelopePage); }

    // A MIDI message through the router's hand-off: whether it was taken,
    // after the panel's thread handled it.
    bool Midi(MidiMessageSource source, int status, int data1, int data2)
    {
        const bool taken = panel->HandleMidiMessage(source, MidiMessage(static_cast<std::uint8_t>(status),
                                                                         static_cast<std::uint8_t>(data1),
                                                                         static_cast<std::uint8_t>(data2)));
        Service();
        return taken;
    }
    // The performance's eleven macro knobs and the layer's eight.
    void MakeMacroKnobs()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Object* performanceKnobs = performance->FindChildByName("Macro Modifiers");
        if (performanceKnobs->GetNumChildren() == 0) {
            ASSERT_EQ(performanceKnobs->CreateChildObject(0, 11, Object::DIRECT), 11);
        }
        for (int layer = 0; layer < 4; ++layer) {
            Object* layerKnobs = At(Track(layer), "Program|Macro Modifiers|Assignable");
            if (layerKnobs != nullptr && layerKnobs->GetNumChildren() == 0) {
                ASSERT_EQ(layerKnobs->CreateChildObject(0, 8, Object::DIRECT), 8);
            }
        }
    }
    // The voice of layer `layer`.
    Object* Voice(int layer = 0) { return At(Track(layer), kVoice); }
    // A modulation of `target` with that source, made as a client makes it.
    Object* AddModulation(Object* target, int source)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        const int index = target->GetNumChildren();
        EXPECT_EQ(target->CreateChildObject(index, 1, Object::DIRECT), 1);
        Object* modulation = target->GetChildObject(index);
        modulation->FindChildByName("Source")->SetValue(Int(source), Object::DIRECT);
        return modulation;
    }
    // The layer rebound (as a layer change rebinds the pages).
    void Rebind()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->BindToCurrentLayer();
    }
    std::vector<std::string> RowNames()
    {
        std::vector<std::string> names;
        for (int row = 0; row < ModList()->GetRowCount(); ++row)
            names.push_back(ModList()->GetRow(row)->GetName());
        return names;
    }

    // The timers' clock on, then the panel's work.
    void Advance(int ms)
    {
        ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(ms));
        Service();
    }
    // The queued edit tasks, run as "Edit Transaction" runs them.
    std::size_t DrainEdits() { return DrainEditsOnEditThread(context); }

    Object* WaveSequence() { return At(Track(0), std::string(kZone) + "|Object|Wave Sequence"); }
    Object* LaneObject(int lane) { return CommonPanel::GetSequenceLaneObject(WaveSequence(), lane); }
    Object* StepList(int lane)
    {
        Object* object = LaneObject(lane);
        return object != nullptr ? object->FindChildByName("Step List") : nullptr;
    }
    int StepCount(int lane)
    {
        Object* list = StepList(lane);
        return list != nullptr ? list->GetNumChildren() : -1;
    }
    // Lane `lane` with `count` steps (made or deleted at the end).
    void SetStepCount(int lane, int count)
    {
        Object* list = StepList(lane);
        ASSERT_NE(list, nullptr);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        const int now = list->GetNumChildren();
        if (count > now) {
            ASSERT_EQ(list->CreateChildObject(now, count - now, Object::DIRECT), count - now);
        } else if (count < now) {
            ASSERT_TRUE(list->DeleteChildObject(count, now - count, Object::DIRECT));
        }
    }
    Object* Step(int lane, int step)
    {
        Object* list = StepList(lane);
        return list != nullptr ? list->GetChildObject(step) : nullptr;
    }
    int StepValue(int lane, int step, const char* name) { return IntAt(Step(lane, step), name); }
    void SetStepValue(int lane, int step, const char* name, int value) { Set(At(Step(lane, step), name), value); }
    // The lane as the wave sequence section shows it (as a lane button
    // does).
    void ShowLane(int lane)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Lanes()->SetLane(WaveSequence(), LaneObject(lane), lane);
    }
    void ShowPage(int page, int subPage, int field = -1)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        PagesScreen()->GetPageManager().ShowPage(PageLocation{page, subPage, field, -1}, false);
    }
    // The screen's recorded calls from `first` on.
    std::vector<std::string> CallsSince(std::size_t first) const
    {
        return std::vector<std::string>(screen->calls.begin() + static_cast<long>(std::min(first, screen->calls.size())),
                                        screen->calls.end());
    }
    static bool Contains(const std::vector<std::string>& calls, const std::string& prefix)
    {
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
};

} // namespace Quorvane::Testing::FrontPanelTesting
