// The sound pages that are not shown leave a layer change's binding waiting
// until they are needed: a page's first show after any run of layer
// changes and edits binds and draws as a page bound at the change does.
// Each case runs twice on a panel of its own with the product's pages:
// once with every page binding at once (the page manager told so), once
// with the bindings waiting; then every page is shown on each of its
// sub-pages, and what is drawn and what each field is bound to must be the
// same.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/EffectsScreenPage.h"
#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Common/MainLib/Panel/PerformScreenPage.h"
#include "UI/Panel/PanelScreenFieldBase.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelScreenPageManager.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

// The product's panel with its own pages, started on the four layers.
class PagesPanel final : public Tessal8PanelRig {
public:
    explicit PagesPanel(bool bindingsWait = true)
    {
        SetUp();
        BuildPanel();
        screen->GetPageManager().SetBindingsWait(bindingsWait);
        Start();
    }
    ~PagesPanel() override { TearDown(); }
    void TestBody() override {}

    using Tessal8PanelRig::At;
    using Tessal8PanelRig::Track;
    using Tessal8PanelRig::Service;

    Tessal8Panel::FrontPanel& Panel() { return *panel; }
    Context& GetContext() { return context; }
    RecordingScreen& Screen() { return *screen; }
    Object* Voice(int layer) { return At(Track(layer), "Program|Patches|0|Object|Voice"); }
    void SetAt(Object* base, const std::string& path, int value)
    {
        Object* object = At(base, path);
        ASSERT_NE(object, nullptr) << path;
        Set(object, value);
        Service(2);
    }
    void DeleteChildren(Object* list)
    {
        ASSERT_NE(list, nullptr);
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            list->DeleteChildObject(0, list->GetNumChildren(), Object::DIRECT);
        }
        Service(2);
    }
    void SelectLayer(int layer)
    {
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            panel->SelectLayer(layer);
        }
        Service(2);
    }
    void Select(PanelSectionSelectableObjectGroup& section, int entry)
    {
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            section.Select(entry, true);
        }
        Service(2);
    }
    // Each page shown on each sub-page: the calls drawn and the fields'
    // objects (paths below the tracks), one line each.
    std::vector<std::string> ShowEveryPage()
    {
        std::vector<std::string> seen;
        for (int page = CommonPanel::kPerformPage; page < CommonPanel::kPageCount; ++page) {
            int subPages = 1;
            {
                ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
                auto* group = dynamic_cast<PanelScreenPageGroupWithTitleBar*>(panel->GetPageAsIs(page));
                if (group != nullptr)
                    subPages = group->GetSubPageCount();
            }
            for (int subPage = 0; subPage < subPages; ++subPage) {
                const std::string at = "page " + std::to_string(page) + "." + std::to_string(subPage) + ": ";
                screen->calls.clear();
                {
                    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
                    panel->ShowPage(page, subPage, -1);
                }
                Service(2);
                ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
                for (const std::string& call : screen->calls)
                    seen.push_back(at + call);
                PanelScreenPageBase* shown = panel->GetPage(page);
                for (int field = 0; shown != nullptr && field < shown->GetFieldCount(); ++field) {
                    PanelScreenFieldBase* bound = shown->GetField(field);
                    seen.push_back(at + "field " + std::to_string(field) + " " +
                                   StandInPage::Path(bound != nullptr ? bound->GetServerObject() : nullptr));
                }
            }
        }
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            panel->ShowPage(CommonPanel::kPerformPage, 0, -1);
        }
        Service(2);
        return seen;
    }
};

struct Case {
    const char* name;
    std::vector<std::function<void(PagesPanel&)>> steps;
};

std::vector<std::string> RunCase(const Case& test, bool bindingsWait)
{
    PagesPanel world(bindingsWait);
    world.Service(2);
    for (const auto& step : test.steps)
        step(world);
    return world.ShowEveryPage();
}

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"another layer", {[](PagesPanel& p) { p.SelectLayer(1); }}},
        {"away and back", {[](PagesPanel& p) { p.SelectLayer(1); }, [](PagesPanel& p) { p.SelectLayer(0); }}},
        {"every layer in turn",
         {[](PagesPanel& p) { p.SelectLayer(1); }, [](PagesPanel& p) { p.SelectLayer(2); },
          [](PagesPanel& p) { p.SelectLayer(3); }, [](PagesPanel& p) { p.SelectLayer(0); }}},
        {"the multi filter, the pitch LFO and envelope, then away and back",
         {[](PagesPanel& p) { p.SelectLayer(2); },
          [](PagesPanel& p) { p.SetAt(p.Voice(2), "Filter|Type", 15); },
          [](PagesPanel& p) { p.Select(*p.Panel().GetLfoSection(), 2); },
          [](PagesPanel& p) { p.Select(*p.Panel().GetEnvelopeSection(), 2); },
          [](PagesPanel& p) { p.SelectLayer(3); }, [](PagesPanel& p) { p.SelectLayer(2); }}},
        {"another layer, then edits of its structure and values",
         {[](PagesPanel& p) { p.SelectLayer(1); },
          [](PagesPanel& p) { p.DeleteChildren(p.At(p.Voice(1), "Pitch|Tune EG Modulation|Intensity Modulations")); },
          [](PagesPanel& p) { p.SetAt(p.Voice(1), "Modulators|4|Object|MIDI Sync|Tempo Sync", 1); }}},
        {"edits of a layer not shown, and of the layer shown",
         {[](PagesPanel& p) { p.SelectLayer(1); },
          [](PagesPanel& p) { p.DeleteChildren(p.At(p.Voice(1), "Pitch|Tune EG Modulation|Intensity Modulations")); },
          [](PagesPanel& p) { p.SetAt(p.Voice(1), "Modulators|4|Object|MIDI Sync|Tempo Sync", 1); },
          [](PagesPanel& p) { p.SetAt(p.Voice(0), "Filter|Type", 15); },
          [](PagesPanel& p) { p.SelectLayer(3); },
          [](PagesPanel& p) { p.SetAt(p.Voice(1), "Amp|Level", 20); },
          [](PagesPanel& p) { p.SelectLayer(1); }}},
    };
    return cases;
}

TEST(WaitingPageBindingTest, EveryPagesFirstShowAfterLayerChangesAndEditsIsThatOfAPageBoundAtTheChange)
{
    for (const Case& test : Cases()) {
        SCOPED_TRACE(test.name);
        const std::vector<std::string> atOnce = RunCase(test, false);
        const std::vector<std::string> waited = RunCase(test, true);
        ASSERT_FALSE(atOnce.empty());
        for (std::size_t i = 0; i < atOnce.size() && i < waited.size(); ++i)
            ASSERT_EQ(waited[i], atOnce[i]) << "line " << i;
        ASSERT_EQ(waited.size(), atOnce.size());
    }
}

TEST(WaitingPageBindingTest, APageNotShownWaitsAndAPageShownBindsAtOnce)
{
    PagesPanel world;
    world.Service(2);
    ObjectTreeLock::WriteGuard tree(world.GetContext().GetObjectTreeLock());
    PanelScreenPageManager& pages = world.Screen().GetPageManager();
    world.Panel().SelectLayer(1);
    // The Amp page is not shown: its binding waits, and the page reached
    // through the manager is bound.
    EXPECT_TRUE(pages.GetPageAsIs(CommonPanel::kAmpPage)->HasWaitingBinding());
    EXPECT_EQ(pages.GetPage(CommonPanel::kAmpPage)->GetField(0)->GetServerObject(),
              world.At(world.Voice(1), "Amp|Level"));
    EXPECT_FALSE(pages.GetPageAsIs(CommonPanel::kAmpPage)->HasWaitingBinding());
    // Shown, it binds at once.
    world.Panel().ShowPage(CommonPanel::kAmpPage, 0, -1);
    world.Panel().SelectLayer(2);
    EXPECT_FALSE(pages.GetPageAsIs(CommonPanel::kAmpPage)->HasWaitingBinding());
    EXPECT_EQ(pages.GetPageAsIs(CommonPanel::kAmpPage)->GetField(0)->GetServerObject(),
              world.At(world.Voice(2), "Amp|Level"));
    // The Effects page not shown waits as well, and is handed out bound to
    // the layer's selected effect.
    EXPECT_TRUE(pages.GetPageAsIs(CommonPanel::kEffectsPage)->HasWaitingBinding());
    auto* effects = dynamic_cast<CommonPanel::EffectsScreenPage*>(pages.GetPage(CommonPanel::kEffectsPage));
    ASSERT_NE(effects, nullptr);
    EXPECT_FALSE(effects->HasWaitingBinding());
    const int slot = world.Panel().GetEffectsSection()->GetSelected();
    EXPECT_EQ(effects->GetSlotIndex(), slot);
    if (slot < CommonPanel::EffectsScreenPage::kMasterReverbSlot)
        EXPECT_EQ(effects->GetMainPage()->GetPresetField().GetServerObject(),
                  world.At(world.Track(2), "Program|Effect Rack|Insert Effects|" + std::to_string(slot)));
    // The pages that bind at once whether shown or not.
    for (int page : {CommonPanel::kPerformPage, CommonPanel::kRandomizePage, CommonPanel::kWaveSequencePage,
                     CommonPanel::kModPage, CommonPanel::kVectorEnvelopePage})
        EXPECT_FALSE(pages.GetPageAsIs(page)->HasWaitingBinding()) << page;
    // The Perform page's sub-pages of the layer wait while not shown, and
    // the page hands them out bound.
    auto* perform = dynamic_cast<PanelScreenPageGroupWithTitleBar*>(pages.GetPageAsIs(CommonPanel::kPerformPage));
    ASSERT_NE(perform, nullptr);
    constexpr int kLayerSetup = CommonPanel::PerformScreenPage::kLayerSetupSubPage;
    EXPECT_TRUE(perform->GetPageAsIs(kLayerSetup)->HasWaitingBinding());
    EXPECT_EQ(perform->GetPage(kLayerSetup)->GetField(0)->GetServerObject(), world.At(world.Track(2), "Output|Volume"));
    EXPECT_FALSE(perform->GetPageAsIs(kLayerSetup)->HasWaitingBinding());
    // The filter page's type field follows the layer at once (it corrects
    // a type its list leaves out), the rest of the page waits.
    world.Panel().ShowPage(CommonPanel::kPerformPage, 0, -1);
    world.Panel().SelectLayer(3);
    PanelScreenPageBase* filter = pages.GetPageAsIs(CommonPanel::kFilterPage);
    EXPECT_TRUE(filter->HasWaitingBinding());
    auto* group = dynamic_cast<PanelScreenPageGroupWithTitleBar*>(filter);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetPage(0)->GetField(0)->GetServerObject(), world.At(world.Voice(3), "Filter|Type"));
    EXPECT_NE(group->GetPage(0)->GetField(2)->GetServerObject(), world.At(world.Voice(3), "Filter|Object|Frequency"));
    EXPECT_EQ(pages.GetPage(CommonPanel::kFilterPage), filter);
    EXPECT_EQ(group->GetPage(0)->GetField(2)->GetServerObject(), world.At(world.Voice(3), "Filter|Object|Frequency"));
}

TEST(WaitingPageBindingTest, AWaitingBindingFindsTheObjectsAgainAndGivesNoneForAnObjectGone)
{
    PagesPanel world;
    world.Service(2);
    ObjectTreeLock::WriteGuard tree(world.GetContext().GetObjectTreeLock());
    PanelScreenPageManager& pages = world.Screen().GetPageManager();
    world.Panel().SelectLayer(1);
    Object* list = world.At(world.Voice(1), "Pitch|Tune EG Modulation|Intensity Modulations");
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->GetNumChildren(), 0);
    // The pitch page waits with layer B's pitch; an edit of the tree since
    // (the list's modulations deleted) leaves the pitch found again by its
    // id and the page bound to what there is now.
    ASSERT_TRUE(pages.GetPageAsIs(CommonPanel::kPitchPage)->HasWaitingBinding());
    list->DeleteChildObject(0, list->GetNumChildren(), Object::DIRECT);
    auto* pitch = dynamic_cast<PanelScreenPageGroupWithTitleBar*>(pages.GetPage(CommonPanel::kPitchPage));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->GetPage(1)->GetField(0)->GetServerObject(),
              world.At(world.Voice(1), "Pitch|Tune LFO Modulation|Intensity"));
    EXPECT_EQ(pitch->GetPage(1)->GetField(2)->GetServerObject(), nullptr);

    // An object named for later and gone since is none; one that lives on
    // is itself, after edits of the tree too.
    auto gone = std::make_unique<ServerObject>("Gone");
    WeakObjectReference toGone(gone.get());
    WeakObjectReference toList(list);
    WeakObjectReference toNothing(nullptr);
    EXPECT_EQ(toGone.Get(), gone.get());
    gone.reset();
    EXPECT_EQ(toGone.Get(), nullptr);
    EXPECT_EQ(toList.Get(), list);
    EXPECT_EQ(toNothing.Get(), nullptr);
    EXPECT_TRUE(WeakObjectReference::AllCanWait(toGone, toList, toNothing));
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
