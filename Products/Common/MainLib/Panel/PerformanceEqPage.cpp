/*
 * Lays out the equalizer's sixteen fields and binds them by index to the paths in one table. A
 * change of the low or high band's type reaches UpdateQVisibility through a listener and the
 * shared work object, and SetEqObject calls it directly after binding. The method reads the types
 * from the bound fields, so binding has to come first.
 */
#include "Products/Common/MainLib/Panel/PerformanceEqPage.h"

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

// The position in this table is the field index, so its order must match the SetField calls and
// the type and Q constants in the class. The mid bands, 2 and 3, have no type entry.
constexpr const char* kEqChildren[PerformanceEqPage::kFieldCount] = {
    "Enable",          "Input Trim",      "Band 1|Type", "Band 1|Frequency", "Band 1|Q",    "Band 1|Gain",
    "Band 2|Frequency", "Band 2|Q",        "Band 2|Gain", "Band 3|Frequency", "Band 3|Q",    "Band 3|Gain",
    "Band 4|Type",     "Band 4|Frequency", "Band 4|Q",    "Band 4|Gain",
};

} // namespace

PerformanceEqPage::EQTypeNameValueField::EQTypeNameValueField(PanelScreenPageFieldEdit* page, const char* name, int x,
                                                              int y, int valueX, int valueWidth, int nameFont,
                                                              int valueFont)
    : AdjacentNameValueFieldBase<CustomValueMappingNameValueField>(page, name, x, y, valueX, valueWidth, nullptr, nameFont,
                                                                   valueFont, kRowHeight)
{
    AddEntry(0, "Pk");
    AddEntry(1, "Shlv");
    AddEntry(2, "Cut");
}

PerformanceEqPage::PerformanceEqPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mVisibilityWork(panel, [this] { UpdateQVisibility(); })
{
    SetTitle("Master EQ");
    const auto value = [this](int x, int y, int width) {
        return new NoNameValueField(this, 1, PanelRect{x, y, width, 10});
    };
    const auto q = [this](int y) { return MakeRectField(this, "Q", {69, y, 8, 10}, {77, y, 17, 10}, nullptr, 1, 1); };
    SetField(0, MakeRectField(this, "EQ", {0, 12, 15, 10}, {15, 12, 14, 10}));
    SetField(1, MakeRectField(this, "Trim", {69, 12, 27, 10}, {96, 12, 32, 10}, nullptr, 0, 1));
    // The low and high rows start with a type field; the mid rows leave that space free for the
    // labels painted in Draw.
    SetField(2, new EQTypeNameValueField(this, "L", 1, 23, 9, 17, 1, 1));
    SetField(3, value(29, 22, 38));
    SetField(4, q(22));
    SetField(5, value(96, 22, 32));
    SetField(6, value(29, 32, 38));
    SetField(7, q(32));
    SetField(8, value(96, 32, 32));
    SetField(9, value(29, 42, 38));
    SetField(10, q(42));
    SetField(11, value(96, 42, 32));
    SetField(12, new EQTypeNameValueField(this, "H", 1, 53, 9, 17, 1, 1));
    SetField(13, value(29, 52, 38));
    SetField(14, q(52));
    SetField(15, value(96, 52, 32));
}

PerformanceEqPage::~PerformanceEqPage()
{
    // The listeners are detached here because the work object they run is declared after them and
    // so is destroyed before them; a later notice would reach a dead member.
    mLowTypeListener.SetServerObject(nullptr, false);
    mHighTypeListener.SetServerObject(nullptr, false);
}

void PerformanceEqPage::SetEqObject(Object* equalizer)
{
    if (equalizer == nullptr) {
        // Listening stops before the fields are detached, and the Q fields keep their last
        // visibility.
        mLowTypeListener.SetServerObject(nullptr, false);
        mHighTypeListener.SetServerObject(nullptr, false);
        DetachAllFields();
        return;
    }
    for (int i = 0; i < kFieldCount; ++i)
        BindField(GetField(i), equalizer, kEqChildren[i]);
    mLowTypeListener.SetServerObject(FindServerObject(equalizer, "Band 1|Type"), false);
    mHighTypeListener.SetServerObject(FindServerObject(equalizer, "Band 4|Type"), false);
    // Run at once so that the Q fields fit the new equalizer without waiting for a type to change.
    UpdateQVisibility();
}

void PerformanceEqPage::UpdateQVisibility()
{
    ServerObject* low = GetField(kLowTypeField)->GetServerObject();
    ServerObject* high = GetField(kHighTypeField)->GetServerObject();
    if (low == nullptr || high == nullptr)
        return;
    const auto peaks = [](ServerObject* type) {
        int value = 0;
        // An unreadable type counts as peaking, so the Q field stays reachable. For example, low
        // type 1 hides field 4 while high type 0 shows field 14.
        return !ReadInt(type, value) || value == 0;
    };
    GetField(kLowQField)->SetVisible(peaks(low));
    GetField(kHighQField)->SetVisible(peaks(high));
    // Visibility is updated even on a hidden page; just the redraw depends on the page and its
    // parents being shown.
    if (IsPageShownWithParents(this))
        Draw();
}

void PerformanceEqPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    // Saved so that the label font does not leak into later drawing.
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("Mid 1", 1, 33);
    screen->DrawTextAt("Mid 2", 1, 43);
    screen->SetFont(font);
}

} // namespace Quorvane::CommonPanel
