/*
 * Builds a pitch page of two sub-pages and binds their fields to one pitch object. SetPitchObject
 * passes the object through BindNowOrWhenNeeded to BindPitch, which binds both sub-pages and
 * redraws if the page is shown. The modulation sub-page also listens to a list below the pitch
 * object: a child added, removed or moved runs mListWork, whose job is Rebind, and that finds the
 * pitch object again from the list.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8PitchScreenPage.h"

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::Tessal8Panel {

namespace {

using CommonPanel::BindField;
using CommonPanel::FindServerObject;
using CommonPanel::kNoUnit;
using CommonPanel::MakeRectField;

constexpr const char* kIntensityList = "Tune EG Modulation|Intensity Modulations";

} // namespace

Tessal8PitchScreenPage::ModPage::ModPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mListWork(panel, [this] { Rebind(); })
{
    SetTitle("Pitch Mod");
    // Each value box starts where its label ends, here at x 0 + 20 = 20, and the five rows step by
    // 10 from y 12 to y 52.
    SetField(0, MakeRectField(this, "LFO", {0, 12, 20, 10}, {20, 12, 32, 10}, kNoUnit));
    SetField(1, MakeRectField(this, "Envelope", {0, 22, 43, 10}, {43, 22, 32, 10}, kNoUnit));
    SetField(kVelocityField, MakeRectField(this, "Vel->Env", {0, 32, 43, 10}, {43, 32, 32, 10}, kNoUnit));
    SetField(3, MakeRectField(this, "Pitch Bend Up", {0, 42, 63, 10}, {63, 42, 16, 10}, kNoUnit));
    SetField(4, MakeRectField(this, "Pitch Bend Down", {0, 52, 74, 10}, {74, 52, 16, 10}, kNoUnit));
    GetField(0)->SetChildEdit(false, true);
    GetField(1)->SetChildEdit(false, true);
}

Tessal8PitchScreenPage::ModPage::~ModPage()
{
    // Unbound first, because the listener's callbacks run mListWork, which is destroyed before the
    // listener as it is declared after it.
    mIntensityListener.SetServerObject(nullptr, false);
}

void Tessal8PitchScreenPage::ModPage::BindPitch(Object* pitch)
{
    SetTitle(CommonPanel::LayerTitle(GetPanel(), "Pitch Mod"));
    if (pitch == nullptr) {
        DetachAllFields();
        // Letting go of the list also means that a Rebind still to come finds no list and just
        // binds null again.
        mIntensityListener.SetServerObject(nullptr, false);
        return;
    }
    BindField(GetField(0), pitch, "Tune LFO Modulation|Intensity");
    BindField(GetField(1), pitch, "Tune EG Modulation|Intensity");
    BindField(GetField(3), pitch, "Pitch Bend Range Up");
    BindField(GetField(4), pitch, "Pitch Bend Range Down");
    ServerObject* list = FindServerObject(pitch, kIntensityList);
    mIntensityListener.SetServerObject(list, false);
    // The path starts at the list, so "0" is its first entry. An entry that arrives, leaves or
    // moves can change which object that is, hence the full rebinding on list changes.
    BindField(GetField(kVelocityField), list, "0|Intensity");
}

void Tessal8PitchScreenPage::ModPage::Rebind()
{
    // Climbs two parents, matching the two parts of kIntensityList: from the list to "Tune EG
    // Modulation", then to the pitch object. A path of another depth needs another number of steps
    // here.
    ServerObject* list = mIntensityListener.GetServerObject();
    Object* owner = list != nullptr ? list->GetParent() : nullptr;
    BindPitch(owner != nullptr ? owner->GetParent() : nullptr);
    if (CommonPanel::IsPageShownWithParents(this))
        Draw();
}

Tessal8PitchScreenPage::Tessal8PitchScreenPage(PanelBase* panel, PanelObjectScreen* screen) : PitchScreenPage(panel, screen)
{
    SetPage(kMainSubPage, new MainPage(panel, screen));
    SetPage(kModSubPage, new ModPage(panel, screen));
}

Tessal8PitchScreenPage::MainPage& Tessal8PitchScreenPage::GetMainPage() const
{
    return *static_cast<MainPage*>(GetPage(kMainSubPage));
}

Tessal8PitchScreenPage::ModPage& Tessal8PitchScreenPage::GetModPage() const
{
    return *static_cast<ModPage*>(GetPage(kModSubPage));
}

void Tessal8PitchScreenPage::AddedToManager()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    manager.SetPageButtonAlternateTarget(kResonanceInput, GetPageIndex(), kMainSubPage, 0, -1, -1, 0);
    manager.SetPageButtonAlternateTarget(kEnvIntensityInput, GetPageIndex(), kMainSubPage, 2, -1, -1, 0);
}

void Tessal8PitchScreenPage::ShowPitchLfoTarget()
{
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().SetPageButtonTarget(kLfoIntensityInput, GetPageIndex(), kModSubPage, 0, -1, -1, 0);
}

void Tessal8PitchScreenPage::SetPitchObject(Object* pitch)
{
    BindNowOrWhenNeeded([this](Object* object) { BindPitch(object); }, pitch);
}

void Tessal8PitchScreenPage::BindPitch(Object* pitch)
{
    // Both sub-pages are bound whichever is showing, so switching between them never meets an
    // older pitch object.
    GetMainPage().SetupForPitch(pitch);
    GetModPage().BindPitch(pitch);
    if (CommonPanel::IsPageShownWithParents(this))
        Draw();
}

} // namespace Quorvane::Tessal8Panel
