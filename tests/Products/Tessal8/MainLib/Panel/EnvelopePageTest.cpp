// The envelope page through the envelope section: the fields bound to the
// selected envelope on the three sub-pages, the amplifier envelope without
// its note-on trigger, the page button returning to the first sub-page
// unless the envelope changed, the source field's text and the envelope's
// shape drawn under the fields of the first two sub-pages.

#include <gtest/gtest.h>

#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/ModSourceField.h"
#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

// Control numbers that Tap takes to press an envelope's button; the section then selects that
// envelope.
constexpr int kFilterEnvelope = 73;
constexpr int kAmpEnvelope = 74;
constexpr int kPitchEnvelope = 75;

// Tests choose an envelope by tapping its button and then read back which objects the page's
// fields hold, so the path from section to page is checked as a whole.
class EnvelopePageTest : public PagesRig {
protected:
    void SetUp() override
    {
        PagesRig::SetUp();
        BuildPages();
    }
    PanelScreenPageFieldEdit* SubPage(int index)
    {
        // The cast gives null for a page of another type and the other helpers use it unchecked,
        // so the index must name one of the three field sub-pages.
        return dynamic_cast<PanelScreenPageFieldEdit*>(EnvelopePage()->GetPage(index));
    }
    Object* Bound(int subPage, int field) { return SubPage(subPage)->GetField(field)->GetServerObject(); }
    Object* Envelope(const char* name) { return At(Voice(), name); }
    Object* SelectedEnvelope()
    {
        // The guard covers both the selection and the lookup, so they see the same tree. It ends
        // on return, and the caller holds a bare pointer.
        ObjectTreeLock::ReadGuard tree(context.GetObjectTreeLock());
        return panel->GetEnvelopeSection()->GetModulatorObject(panel->GetEnvelopeSection()->GetSelected());
    }
    // Stands for one press of the page button with the given sub-page showing: AdjustButtonTarget
    // rewrites the location in place. Calls are not repeatable, because the first one after a
    // change of envelope uses that change up.
    PageLocation ButtonTarget(int subPage)
    {
        PageLocation location{CommonPanel::kEnvelopePage, subPage, -1, -1};
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        EnvelopePage()->AdjustButtonTarget(location);
        return location;
    }
};

TEST_F(EnvelopePageTest, FieldsFollowTheSelectedEnvelope)
{
    Tap(kFilterEnvelope);
    Object* envelope = SelectedEnvelope();
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(Bound(0, 0), envelope->FindChildByName("Attack Time"));
    EXPECT_EQ(Bound(0, 1), envelope->FindChildByName("Decay Time"));
    EXPECT_EQ(Bound(0, 2), envelope->FindChildByName("Sustain Level"));
    EXPECT_EQ(Bound(0, 3), envelope->FindChildByName("Release Time"));
    EXPECT_EQ(Bound(1, 0), envelope->FindChildByName("Attack Curve"));
    EXPECT_EQ(Bound(1, 1), envelope->FindChildByName("Decay Curve"));
    EXPECT_EQ(Bound(1, 2), envelope->FindChildByName("Release Curve"));
    EXPECT_EQ(Bound(2, 0), envelope->FindObjectByPath("Trigger|Trigger Source"));
    EXPECT_EQ(Bound(2, 1), envelope->FindObjectByPath("Trigger|Trigger Threshold"));
    EXPECT_EQ(Bound(2, 2), envelope->FindObjectByPath("Trigger|Trigger At Note-On"));
    EXPECT_TRUE(SubPage(2)->GetField(2)->IsVisible());
    EXPECT_EQ(SubPage(0)->GetTitle(), "A: Filter Envelope");
    EXPECT_EQ(SubPage(1)->GetTitle(), "A: Filter Env Curve");
    EXPECT_EQ(SubPage(2)->GetTitle(), "A: Filter Env Trigger");

    Tap(kPitchEnvelope);
    Object* pitch = SelectedEnvelope();
    // Without a different object here, fields still bound to the filter envelope would pass the
    // checks below.
    ASSERT_NE(pitch, envelope);
    EXPECT_EQ(Bound(0, 0), pitch->FindChildByName("Attack Time"));
    EXPECT_EQ(SubPage(0)->GetTitle(), "A: Pitch Envelope");
}

TEST_F(EnvelopePageTest, TheAmpEnvelopeHasNoNoteOnTrigger)
{
    Tap(kAmpEnvelope);
    Object* amp = SelectedEnvelope();
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(Bound(0, 0), amp->FindChildByName("Attack Time"));
    EXPECT_FALSE(SubPage(2)->GetField(2)->IsVisible());
    // The hidden field holds no object either; going back to the filter envelope below must show
    // it again.
    EXPECT_EQ(Bound(2, 2), nullptr);
    EXPECT_EQ(SubPage(2)->GetTitle(), "A: Amp Env Trigger");
    Tap(kFilterEnvelope);
    EXPECT_TRUE(SubPage(2)->GetField(2)->IsVisible());
}

TEST_F(EnvelopePageTest, UnbindingDetachesEveryField)
{
    // Binds the fields first, so that the nulls below come from the unbinding.
    Tap(kFilterEnvelope);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        EnvelopePage()->UnbindObjects();
    }
    for (int subPage = 0; subPage < 3; ++subPage) {
        for (int field = 0; field < SubPage(subPage)->GetFieldCount(); ++field)
            EXPECT_EQ(Bound(subPage, field), nullptr) << subPage << " " << field;
    }
}

TEST_F(EnvelopePageTest, PageButtonReturnsToTheFirstSubPageUnlessTheEnvelopeChanged)
{
    Tap(kFilterEnvelope);
    ShowPage(CommonPanel::kEnvelopePage, 1);
    (void)ButtonTarget(1); // the selection's change is consumed
    EXPECT_EQ(ButtonTarget(1).subPage, 0) << "the same envelope: back to the first";
    Tap(kAmpEnvelope);
    ShowPage(CommonPanel::kEnvelopePage, 2);
    // The tap on another envelope keeps 2 for one press; the next call finds no change and gives
    // 0.
    EXPECT_EQ(ButtonTarget(2).subPage, 2) << "another envelope: the sub-page stays";
    EXPECT_EQ(ButtonTarget(2).subPage, 0) << "and the next press returns";
}

TEST_F(EnvelopePageTest, SourceFieldShowsTheSourcesName)
{
    Tap(kFilterEnvelope);
    auto* field = dynamic_cast<CommonPanel::ModSourceNameValueField*>(SubPage(2)->GetField(0));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetValueText(ParameterValue(std::int32_t{0})), "Off");
    // Only a difference from Off is asked, so the test does not depend on the first source's name.
    EXPECT_NE(field->GetValueText(ParameterValue(std::int32_t{1})), "Off");
    EXPECT_EQ(field->GetValueText(ParameterValue(0.5f)), "Off") << "not an integer: source 0";
    EXPECT_EQ(field->GetValueText(ParameterValue("text")), "Off");
}

TEST_F(EnvelopePageTest, EnterOnTheSourceFieldOpensTheSourcePage)
{
    Tap(kFilterEnvelope);
    ShowPage(CommonPanel::kEnvelopePage, 2, 0);
    Tap(9);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModSourceSelectPage);
    // Both must be the same object, so that a choice on the source page lands in the trigger
    // source the field shows.
    EXPECT_EQ(SourcePage()->GetServerObject(), Bound(2, 0));
}

TEST_F(EnvelopePageTest, TheShapeIsDrawnUnderTheFieldsAndFollowsTheTimes)
{
    Tap(kFilterEnvelope);
    Object* envelope = SelectedEnvelope();
    ShowPage(CommonPanel::kEnvelopePage, 0);
    Advance(100);
    // Kept as copies, to compare after the attack time has changed.
    const auto before = EnvelopePage()->GetGraphic().GetGeometry();
    const int draws = EnvelopePage()->GetGraphic().GetDrawCount();
    EXPECT_GT(draws, 0) << "drawn on the first sub-page";
    {
        Object* attack = envelope->FindChildByName("Attack Time");
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        const ParameterValue now = attack->GetValue();
        // The step follows the stored type: 40 for an integer time, 2.0 for a float one. The block
        // ends before Advance, so the write lock is not held while the panel runs.
        attack->SetValue(now.GetType() == ParameterValue::INT ? ParameterValue(now.GetAsInt() + 40)
                                                               : ParameterValue(now.GetAsFloat() + 2.0f),
                         Object::DIRECT);
    }
    Advance(100);
    EXPECT_NE(EnvelopePage()->GetGraphic().GetGeometry(), before);
    EXPECT_GT(EnvelopePage()->GetGraphic().GetDrawCount(), draws);
    ShowPage(CommonPanel::kEnvelopePage, 1);
    Advance(100);
    EXPECT_TRUE(Contains(CallsSince(0), "DrawLine 0 33")) << "the line above the shape";
    // Marks the end of the calls so far; the line drawn for the earlier sub-pages would otherwise
    // be found again.
    const std::size_t first = screen->calls.size();
    ShowPage(CommonPanel::kEnvelopePage, 2);
    Advance(100);
    EXPECT_FALSE(Contains(CallsSince(first), "DrawLine 0 33")) << "no shape on the trigger page";
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
