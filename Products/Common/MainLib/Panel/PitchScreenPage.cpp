/*
 * Builds the main pitch sub-page from a table that holds the geometry and the child path of each
 * field, so creation and binding walk the same rows. A listener on the portamento type runs a work
 * object that redraws the time field, whose text depends on that type.
 */
#include "Products/Common/MainLib/Panel/PitchScreenPage.h"

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

struct PitchField {
    const char* name;
    PanelRect nameRect;
    PanelRect valueRect;
    const char* unit;
    const char* child;
};

// Rows 6 and 7 must stay the type and the time, because kTypeField and kTimeField address them by
// index.
constexpr PitchField kPitchFields[PitchScreenPage::MainPage::kFieldCount] = {
    {"Octave", {0, 12, 34, 10}, {34, 12, 11, 10}, kNoUnit, "Octave"},
    {"Transpose", {65, 12, 50, 10}, {115, 12, 13, 10}, kNoUnit, "Transpose"},
    {"Tune", {0, 22, 28, 10}, {28, 22, 27, 10}, kNoUnit, "Tune"},
    {"Slope", {65, 22, 28, 10}, {93, 22, 23, 10}, nullptr, "Slope"},
    {"Portamento", {0, 35, 56, 10}, {56, 35, 14, 10}, nullptr, "Portamento"},
    {"Fingered", {74, 35, 41, 10}, {115, 35, 13, 10}, nullptr, "Portamento Fingered"},
    {"Type", {0, 45, 25, 10}, {25, 45, 64, 10}, nullptr, "Portamento Type"},
    {"Time", {0, 55, 25, 10}, {25, 55, 95, 10}, nullptr, "Portamento Time"},
};

} // namespace

PitchScreenPage::MainPage::MainPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mTypeWork(panel, [this] { RedrawTime(); })
{
    SetTitle("Pitch");
    for (int i = 0; i < kFieldCount; ++i) {
        const PitchField& row = kPitchFields[i];
        SetField(i, MakeRectField(this, row.name, row.nameRect, row.valueRect, row.unit));
    }
}

PitchScreenPage::MainPage::~MainPage()
{
    // Detached before the members go, since the work object run by the listener is destroyed ahead
    // of it.
    mTypeListener.SetServerObject(nullptr, false);
}

void PitchScreenPage::MainPage::SetupForPitch(Object* pitch)
{
    // Set before the null check, so the title is refreshed even when the page is being unbound.
    SetTitle(LayerTitle(GetPanel(), "Pitch"));
    if (pitch == nullptr) {
        DetachAllFields();
        mTypeListener.SetServerObject(nullptr, false);
        return;
    }
    for (int i = 0; i < kFieldCount; ++i)
        BindField(GetField(i), pitch, kPitchFields[i].child);
    // Taken from the type field itself, so this must follow the binding loop; earlier it would
    // pick up the previous pitch's object.
    mTypeListener.SetServerObject(GetField(kTypeField)->GetServerObject(), false);
}

void PitchScreenPage::MainPage::RedrawTime()
{
    if (IsPageShownWithParents(this))
        GetField(kTimeField)->RedrawIfShown();
}

void PitchScreenPage::MainPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    // Row 33 falls in the gap between the fields ending at 31 and those starting at 35, so the
    // line crosses no field.
    screen->DrawLine(0, 33, screen->GetWidth() - 1, 33, 1);
}

PitchScreenPage::PitchScreenPage(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageGroupWithTitleBar(panel, screen)
{
    SetTitleBar(11, 0, 0);
}

} // namespace Quorvane::CommonPanel
