/*
 * Builds the Mod page's list-info sub-page, with its Show field and shortcut help, and the
 * sub-page that edits one modulation processor. The processor page creates the fields of every
 * processor type up front, then binds and shows those that fit the current type. Control runs down
 * a chain: Bind, ProcessorsChanged, ProcessorTypeChanged, UpdateProcessorFields. Each listener
 * enters that chain at the step its change affects, so a new gate mode refreshes visibility
 * without rebinding the fields. Field numbers are shared by the constructor, the binding switch
 * and the visibility table, and must agree in all three.
 */
#include "Products/Common/MainLib/Panel/ModProcessorPages.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModQuickFilterSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/ModScreenMainPage.h"
#include "Products/Common/MainLib/Panel/ModSourceField.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

using Adjacent = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

// The one type whose visible fields also depend on two output modes, and which gets an extra
// caption in Draw.
constexpr int kGateType = 1;

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// A null object or a value that is not an INT reads as 0, which means "Off" for a processor type
// and "FixedVal" for a gate mode.
int IntOf(Object* object)
{
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

// ----- The Show field and the list-info page. -----

ModQuickFilterSelectField::ModQuickFilterSelectField(PanelScreenPageFieldEdit* page, ModScreenPage& modPage)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(page, "Show", 1, 13, 28, 99)
    , mModPage(modPage)
{
    // The pointer stays null when the page manager has no such page or it is of another kind; the
    // field then shows an empty text and opens nothing.
    mShowPage = dynamic_cast<CategoryValueSourceSelectScreenPageBase*>(
        modPage.GetScreen()->GetPageManager().GetPage(ModScreenPage::kQuickFilterPage));
    if (mShowPage != nullptr)
        mShowPage->AddListener(this);
}

ModQuickFilterSelectField::~ModQuickFilterSelectField()
{
    if (mShowPage != nullptr)
        mShowPage->RemoveListener(this);
}

// The page can go before this field does. Forgetting it here keeps the destructor from calling
// RemoveListener on a destroyed page.
void ModQuickFilterSelectField::SelectorDestroyed(CategoryValueSourceSelectScreenPageBase* page)
{
    if (page == mShowPage)
        mShowPage = nullptr;
}

std::string ModQuickFilterSelectField::GetCurrentValueText()
{
    // The entry comes from the derived page class, so a selector page of any other kind gives an
    // empty text.
    auto* filter = dynamic_cast<ModQuickFilterSelectScreenPage*>(mShowPage);
    std::string text = filter != nullptr ? filter->GetShowEntry().name : std::string();
    if (mUpperCase) {
        // The cast to unsigned char matters where char is signed: std::toupper is undefined for
        // negative values other than EOF.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool ModQuickFilterSelectField::EnterPressed()
{
    // Enter with Shift is reported as not handled. Plain Enter counts as handled even when there
    // is no page to open.
    if (GetPanel()->IsShifted())
        return false;
    OpenShowPage();
    return true;
}

void ModQuickFilterSelectField::OpenShowPage()
{
    if (mShowPage == nullptr)
        return;
    GetScreen()->GetPageManager().PushPage(ModScreenPage::kQuickFilterPage,
                                           PageLocation{mModPage.GetPageIndex(), 0, 0, -1});
}

void ModQuickFilterSelectField::Closed(bool changed)
{
    // The list is rebuilt only for a changed choice, and only if the group has a main page at that
    // moment.
    if (!changed)
        return;
    if (ModScreenPage::MainPage* main = mModPage.GetMainPage())
        main->RebuildModulationList();
}

ModScreenPage::ListInfoPage::ListInfoPage(ModScreenPage& group)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), 1)
{
    SetField(0, new ModQuickFilterSelectField(this, group));
}

ModQuickFilterSelectField* ModScreenPage::ListInfoPage::GetShowField() const
{
    return dynamic_cast<ModQuickFilterSelectField*>(GetField(0));
}

void ModScreenPage::ListInfoPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    // The font is state of the screen, so the one in use is put back after the help lines.
    const int font = screen->GetFont();
    screen->SetFont(4);
    screen->DrawLine(0, 23, screen->GetWidth() - 1, 23, 0);
    // Text with its x and y. Below the heading the rows are 7 pixels apart (36, 43, 50, 57), with
    // labels at x 1, their keys at x 33 and a second column at x 78.
    static const struct {
        const char* text;
        int x;
        int y;
    } lines[] = {
        {"MODULATION LIST SHORTCUTS", 1, 26}, {"ADD NEW:", 1, 36},       {"MOD + >", 33, 36},
        {"SHOW:", 1, 43},                     {"MOD + <", 33, 43},        {"IN SHOW LIST,", 78, 36},
        {"SHOW ALL: MOD", 78, 43},            {"SCROLL:", 1, 50},         {"ENTER + < OR >", 33, 50},
        {"DELETE:", 1, 57},                   {"SHIFT + MOD", 33, 57},
    };
    for (const auto& line : lines)
        screen->DrawTextAt(line.text, line.x, line.y);
    screen->SetFont(font);
}

// ----- The processor fields. -----

ModProcessorTypeField::ModProcessorTypeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y,
                                             int valueX, int valueWidth)
    : CustomValueMappingListBoxField(page, name, nameX, y, valueX, valueWidth)
{
    // Each number except 0 has its own case in ProcessorTypeChanged and its own tests in
    // UpdateProcessorFields, so a new type has to be added there as well.
    AddEntry(1, "Gate");
    AddEntry(2, "Offset");
    AddEntry(7, "Quantize");
    AddEntry(3, "Scale");
    AddEntry(4, "Curve");
    AddEntry(5, "Smooth");
    AddEntry(6, "Sum");
    AddEntry(0, "Off");
}

GateOutputModeField::GateOutputModeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y,
                                         int valueX, int valueWidth)
    : AdjacentMappedValueField(page, name, nameX, y, valueX, valueWidth)
{
    // UpdateProcessorFields tests these numbers: 1 shows the gate's source field and 0 its fixed
    // value field.
    AddEntry(1, "Source");
    AddEntry(0, "FixedVal");
}

// ----- The processor page. -----

ModScreenPage::ModProcessorPage::ModProcessorPage(ModScreenPage& group)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), kFieldCount)
    , mGroup(group)
{
    // The index given to SetField is the field's identity for the rest of the class. Several
    // fields use the same rows of the screen, which works because the fields of just one type are
    // visible at a time.
    SetField(0, new ModProcessorTypeField(this, "Type", 1, 13, 28, 37));
    SetField(1, new ModSourceNameValueField(this, "Cntrl", 1, 23, 28, 61));
    SetField(2, new Adjacent(this, "Threshold", 1, 33, 49, 37));
    SetField(3, new Adjacent(this, "Only", 93, 33, 116, 11));
    SetField(4, new GateOutputModeField(this, "Below", 1, 43, 31, 33));
    // Fields 5 and 6 share one rectangle, as do 8 and 9 further down; the output mode decides
    // which of the two is visible.
    SetField(5, new NoNameValueField(this, 0, PanelRect{65, 42, 63, 10}));
    SetField(6, new ModSourceValueField(this, 0, PanelRect{65, 42, 63, 10}));
    SetField(7, new GateOutputModeField(this, "Above", 1, 53, 31, 33));
    SetField(8, new NoNameValueField(this, 0, PanelRect{65, 52, 63, 10}));
    SetField(9, new ModSourceValueField(this, 0, PanelRect{65, 52, 63, 10}));
    SetField(10, new ModSourceNameValueField(this, "Input", 1, 23, 28, 70));
    SetField(11, new Adjacent(this, "Level", 1, 33, 31, 38));
    SetField(12, new Adjacent(this, "Offset", 1, 43, 31, 38));
    // Serves both Scale and Sum, which each have a "Main Input Amount".
    SetField(13, new Adjacent(this, "Main Input Amount", 1, 33, 88, 36));
    SetField(14, new ModSourceNameValueField(this, "Scale Src", 1, 43, 56, 70));
    SetField(15, new Adjacent(this, "Scale Src Amount", 1, 53, 84, 36));
    SetField(16, new Adjacent(this, "Mode", 1, 33, 28, 54));
    SetField(17, new Adjacent(this, "Curve", 1, 43, 32, 36));
    SetField(18, new Adjacent(this, "Attack", 1, 33, 35, 48));
    SetField(19, new Adjacent(this, "Decay", 1, 43, 35, 48));
    SetField(20, new ModSourceNameValueField(this, "Sum Src", 1, 43, 56, 70));
    SetField(21, new Adjacent(this, "Sum Src Amount", 1, 53, 80, 36));
    SetField(22, new Adjacent(this, "Steps", 1, 33, 31, 10));
    // Everything but the type field starts hidden, until UpdateProcessorFields has a type to go
    // by.
    for (int i = 1; i < kFieldCount; ++i)
        GetField(i)->SetVisible(false);
}

ModScreenPage::ModProcessorPage::~ModProcessorPage()
{
    // The listeners call back into this page, so they are detached first, while its members still
    // exist.
    mProcessors.SetServerObject(nullptr, false);
    mProcessor.SetServerObject(nullptr, false);
    mAboveMode.SetServerObject(nullptr, false);
    mBelowMode.SetServerObject(nullptr, false);
}

void ModScreenPage::ModProcessorPage::Bind(Object* modulator, const std::string& title)
{
    SetTitle(mGroup.LayerLetter() + ": " + title);
    // The title is set even without a modulator; the fields and the four listeners then let go of
    // their objects.
    if (modulator == nullptr) {
        DetachAllFields();
        mProcessors.SetServerObject(nullptr, false);
        mProcessor.SetServerObject(nullptr, false);
        mAboveMode.SetServerObject(nullptr, false);
        mBelowMode.SetServerObject(nullptr, false);
        return;
    }
    // The input source belongs to the modulator and not to a processor, so it is bound here once
    // and a type change leaves it alone.
    GetField(10)->SetServerObject(AsServer(modulator->FindChildByName("Source")), false);
    mProcessors.SetServerObject(AsServer(modulator->FindChildByName("Processors")), false);
    ProcessorsChanged();
}

void ModScreenPage::ModProcessorPage::ProcessorsChanged()
{
    ServerObject* processors = mProcessors.GetServerObject();
    // Of the modulator's processors, this page edits just the child named "0".
    Object* processor = processors != nullptr ? processors->FindChildByName("0") : nullptr;
    if (processor == nullptr) {
        mProcessor.SetServerObject(nullptr, false);
        return;
    }
    mProcessor.SetServerObject(AsServer(processor), false);
    // Field 0 must have its object before the next call, because ProcessorTypeChanged and
    // UpdateProcessorFields read the type through that field.
    GetField(0)->SetServerObject(AsServer(processor->FindChildByName("Type")), false);
    ProcessorTypeChanged();
}

void ModScreenPage::ModProcessorPage::ProcessorTypeChanged()
{
    // The type's parameters sit under the processor's "Object" child. It is looked up anew on each
    // call, since a changed child of the processor is what leads here.
    ServerObject* processor = mProcessor.GetServerObject();
    Object* process = processor != nullptr ? processor->FindChildByName("Object") : nullptr;
    ServerObject* type = GetField(0)->GetServerObject();
    if (process == nullptr || type == nullptr) {
        mBelowMode.SetServerObject(nullptr, false);
        mAboveMode.SetServerObject(nullptr, false);
        return;
    }
    auto bind = [&](int field, const char* name) {
        GetField(field)->SetServerObject(AsServer(process->FindChildByName(name)), false);
    };
    const ParameterValue value = type->GetValue();
    // A type that is not an INT becomes -1, which matches no case, so no parameter is bound.
    const int kind = value.GetType() == ParameterValue::INT ? value.GetAsInt() : -1;
    switch (kind) {
    case 1:
        bind(1, "Control Source");
        bind(2, "Threshold");
        bind(3, "Control at Note-On Only");
        bind(4, "Below Threshold Mode");
        bind(5, "Below Threshold Fixed Value");
        bind(6, "Below Threshold Source");
        bind(7, "Above Threshold Mode");
        bind(8, "Above Threshold Fixed Value");
        bind(9, "Above Threshold Source");
        // The listeners take their objects from fields 4 and 7, so this has to follow the binds
        // above. A later mode change then swaps the fixed value and source fields.
        mBelowMode.SetServerObject(GetField(4)->GetServerObject(), false);
        mAboveMode.SetServerObject(GetField(7)->GetServerObject(), false);
        break;
    case 2:
        bind(11, "Level");
        bind(12, "Offset");
        break;
    case 3:
        bind(14, "Scale Source");
        bind(15, "Scale Source Amount");
        bind(13, "Main Input Amount");
        break;
    case 4:
        bind(16, "Mode");
        // The field labelled "Curve" edits the parameter named "Shape".
        bind(17, "Shape");
        break;
    case 5:
        bind(18, "Attack");
        bind(19, "Decay");
        break;
    case 6:
        bind(20, "Sum Source");
        bind(21, "Sum Source Amount");
        bind(13, "Main Input Amount");
        break;
    case 7:
        bind(22, "Steps");
        break;
    default:
        break;
    }
    // Other types have no output modes, so the listeners must not stay on those of an earlier
    // gate.
    if (kind != kGateType) {
        mBelowMode.SetServerObject(nullptr, false);
        mAboveMode.SetServerObject(nullptr, false);
    }
    // Visibility comes last, so that the fields are on their new objects before the page can
    // redraw.
    UpdateProcessorFields();
}

void ModScreenPage::ModProcessorPage::UpdateProcessorFields()
{
    ServerObject* typeObject = GetField(0)->GetServerObject();
    if (typeObject == nullptr)
        return;
    const int type = IntOf(typeObject);
    const bool gate = type == kGateType;
    // For a type other than the gate the modes are not read at all; the 0 used instead shows
    // nothing, as the table also tests for the gate.
    const int below = gate ? IntOf(mBelowMode.GetServerObject()) : 0;
    const int above = gate ? IntOf(mAboveMode.GetServerObject()) : 0;
    // One entry per field, in the constructor's order. A gate (type 1) with below 1 and above 0
    // shows fields 0 to 4, 6, 7 and 8. Type 3 shows 0, 10, 13, 14 and 15, and type 0 leaves just
    // the type field. A gate mode other than 0 or 1 shows neither of its two value fields.
    const bool visible[kFieldCount] = {
        true,
        gate,
        gate,
        gate,
        gate,
        gate && below == 0,
        gate && below == 1,
        gate,
        gate && above == 0,
        gate && above == 1,
        type >= 2,
        type == 2,
        type == 2,
        type == 3 || type == 6,
        type == 3,
        type == 3,
        type == 4,
        type == 4,
        type == 5,
        type == 5,
        type == 6,
        type == 6,
        type == 7,
    };
    for (int i = 0; i < kFieldCount; ++i)
        GetField(i)->SetVisible(visible[i]);
    // A page that is not on the screen just keeps the new flags for its next Draw.
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void ModScreenPage::ModProcessorPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    ServerObject* type = GetField(0)->GetServerObject();
    const ParameterValue value = type != nullptr ? type->GetValue() : ParameterValue();
    // The rest is the gate's caption: "Note-On" at y 23 stands above the "Only" label of field 3,
    // which has the same x of 93 at y 33, so the two read as one label beside the vertical line.
    if (value.GetType() != ParameterValue::INT || value.GetAsInt() != kGateType)
        return;
    // Colour and font are saved after the early return, so each path that changes them also
    // restores them.
    const int colour = screen->GetDrawColour();
    const int font = screen->GetFont();
    screen->SetDrawColour(1);
    screen->SetFont(0);
    screen->DrawTextAt("Note-On", 93, 23);
    screen->DrawLine(91, 22, 91, 40, 0);
    screen->SetFont(font);
    screen->SetDrawColour(colour);
}

} // namespace Quorvane::CommonPanel
