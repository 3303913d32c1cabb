/*
 * Shows one envelope on three sub-pages of fields, with a graphic of its shape that the first two
 * share. SetEnvelope binds at once or when the page is next needed; BindEnvelope then sets the
 * titles, attaches every field by its path below the envelope and hands the envelope to the
 * graphic. Field numbers are a contract between the sub-page constructors, BindEnvelope and the
 * button targets of the envelope section, so they have to change together. A flag set by each
 * binding tells AdjustButtonTarget whether the next button press keeps the sub-page.
 */
#include "Products/Common/MainLib/Panel/EnvelopeScreenPage.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModSourceField.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageManager.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::CommonPanel {

namespace {

using Adjacent = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

constexpr const char* kNoUnit = "";

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// With a null parent the field is given null, so it does not keep the object of an earlier
// envelope.
void Bind(PanelScreenFieldBase* field, Object* parent, const char* name)
{
    field->SetServerObject(AsServer(parent != nullptr ? parent->FindObjectByPath(name) : nullptr), false);
}

// Starts three rows below the line that Draw puts at y 33. Taking 4 off the width leaves two
// columns free on either side.
PanelRect GraphicRect(PanelObjectScreen* screen)
{
    return PanelRect{2, 36, screen->GetWidth() - 4, screen->GetHeight() - 37};
}

} // namespace

// The page needs a FrontPanel for its layers section, so any other kind of panel gets no page.
PanelScreenPageBase* MakeEnvelopeScreenPage(PanelBase& panel, PanelScreenPageManager& manager)
{
    auto* front = dynamic_cast<FrontPanel*>(&panel);
    return front != nullptr ? new EnvelopeScreenPage(front, manager.GetScreen()) : nullptr;
}

EnvelopeScreenPage::EnvelopeScreenPage(FrontPanel* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
    , mFrontPanel(*panel)
    , mGraphic(screen, this, GraphicRect(screen))
{
    // BindEnvelope and the button targets use these sub-page numbers. Each sub-page must be a
    // PanelScreenPageFieldEdit, since BindEnvelope casts to that type and uses the result
    // directly.
    SetTitleBar(11, 0, 0);
    SetPage(0, new MainPage(*this));
    SetPage(1, new CurvePage(*this));
    SetPage(2, new TriggerPage(*this));
}

void EnvelopeScreenPage::SetEnvelope(Object* envelope, const std::string& title, const std::string& shortTitle,
                                     bool noNoteOnTrigger)
{
    // The names are captured by copy because the call may run after the caller's strings are gone.
    // The envelope is passed beside the function and comes back as its argument.
    BindNowOrWhenNeeded([this, title, shortTitle, noNoteOnTrigger](
                            Object* object) { BindEnvelope(object, title, shortTitle, noNoteOnTrigger); },
                        envelope);
}

void EnvelopeScreenPage::BindEnvelope(Object* envelope, const std::string& title, const std::string& shortTitle,
                                      bool noNoteOnTrigger)
{
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    // Layer 0 gives 'A' and layer 2 gives 'C'; without a layers section the letter is 'A'. With
    // the short name "Amp Env", layer 1's curve title becomes "B: Amp Env Curve".
    const std::string letter(1, static_cast<char>('A' + (layers != nullptr ? layers->GetSelected() : 0)));
    auto* main = dynamic_cast<PanelScreenPageFieldEdit*>(GetPage(0));
    auto* curves = dynamic_cast<PanelScreenPageFieldEdit*>(GetPage(1));
    auto* trigger = dynamic_cast<PanelScreenPageFieldEdit*>(GetPage(2));
    if (envelope != nullptr) {
        main->SetTitle(letter + ": " + title);
        Bind(main->GetField(0), envelope, "Attack Time");
        Bind(main->GetField(1), envelope, "Decay Time");
        Bind(main->GetField(2), envelope, "Sustain Level");
        Bind(main->GetField(3), envelope, "Release Time");
        curves->SetTitle(letter + ": " + shortTitle + " Curve");
        Bind(curves->GetField(0), envelope, "Attack Curve");
        Bind(curves->GetField(1), envelope, "Decay Curve");
        Bind(curves->GetField(2), envelope, "Release Curve");
        trigger->SetTitle(letter + ": " + shortTitle + " Trigger");
        Bind(trigger->GetField(0), envelope, "Trigger|Trigger Source");
        Bind(trigger->GetField(1), envelope, "Trigger|Trigger Threshold");
        // Set for both cases, so the field hidden for the amplifier envelope returns when another
        // envelope is bound. While hidden it is also detached, so it does not stay on the previous
        // envelope.
        trigger->GetField(2)->SetVisible(!noNoteOnTrigger);
        if (!noNoteOnTrigger)
            Bind(trigger->GetField(2), envelope, "Trigger|Trigger At Note-On");
        else
            trigger->GetField(2)->SetServerObject(nullptr, false);
    } else {
        main->DetachAllFields();
        curves->DetachAllFields();
        trigger->DetachAllFields();
    }
    // Reached without an envelope too, so the graphic lets go of the old one.
    mGraphic.SetEnvelope(AsServer(envelope), !noNoteOnTrigger);
    mEnvelopeChanged = true;
    if (envelope != nullptr && IsActive() && IsShownWithParents(this))
        Draw();
}

// Replaces the target's sub-page and uses up the flag. With sub-page 1 shown and a new envelope
// just bound, the first press yields 1 and the next yields 0.
void EnvelopeScreenPage::AdjustButtonTarget(PageLocation& location)
{
    location.subPage = mEnvelopeChanged ? GetSubPage() : 0;
    mEnvelopeChanged = false;
}

EnvelopeScreenPage::EnvelopeGraphicPageBase::EnvelopeGraphicPageBase(EnvelopeScreenPage& group, int fieldCount)
    : PanelScreenPageFieldEdit(group.GetPanel(), group.GetScreen(), fieldCount)
    , mGroup(group)
{
}

void EnvelopeScreenPage::EnvelopeGraphicPageBase::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    screen->DrawLine(0, 33, screen->GetWidth() - 1, 33, 0);
    mGroup.GetGraphic().Draw(true);
}

// Fields 0 to 3 follow the order of knobs 22 to 25, which lets the envelope section compute a
// knob's field as its offset from the attack knob.
EnvelopeScreenPage::MainPage::MainPage(EnvelopeScreenPage& group) : EnvelopeGraphicPageBase(group, 4)
{
    SetField(0, new Adjacent(this, "A", 1, 13, 10, 50));
    SetField(1, new Adjacent(this, "D", 68, 13, 77, 50));
    SetField(2, new Adjacent(this, "S", 1, 23, 10, 18));
    SetField(3, new Adjacent(this, "R", 68, 23, 77, 50));
}

// Sustain has no curve, so release is field 2 here but field 3 on the main page.
EnvelopeScreenPage::CurvePage::CurvePage(EnvelopeScreenPage& group) : EnvelopeGraphicPageBase(group, 3)
{
    SetField(0, new Adjacent(this, "A", 1, 13, 10, 49, kNoUnit, 0, 1, Adjacent::kRowHeight));
    SetField(1, new Adjacent(this, "D", 68, 13, 77, 49, kNoUnit, 0, 1, Adjacent::kRowHeight));
    SetField(2, new Adjacent(this, "R", 68, 23, 77, 49, kNoUnit, 0, 1, Adjacent::kRowHeight));
}

// Not based on the graphic page: the third field sits at y 33, where that base draws its line.
EnvelopeScreenPage::TriggerPage::TriggerPage(EnvelopeScreenPage& group)
    : PanelScreenPageFieldEdit(group.GetPanel(), group.GetScreen(), 3)
{
    SetField(0, new ModSourceNameValueField(this, "Trigger Src", 1, 13, 58, 69));
    SetField(1, new Adjacent(this, "Trigger Threshold", 1, 23, 85, 26));
    SetField(2, new Adjacent(this, "Trigger at Note-On", 1, 33, 89, 12));
}

} // namespace Quorvane::CommonPanel
