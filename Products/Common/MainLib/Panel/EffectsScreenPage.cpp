/*
 * Shows one effect slot on a main, an edit and an EQ sub-page, and loads another preset into the
 * effect when its type is changed. SetEffect leads to BindEffect, which hands the effect to the
 * main and edit pages and then takes over the type name and slot index that later calls compare
 * with. A new choice in a type field goes through ChangeEffectType, which finds a preset row in
 * the sound database and copies it into the effect. In the other direction EffectTypeChanged
 * brings the type fields in line with an effect whose type no longer fits the one shown.
 */
#include "Products/Common/MainLib/Panel/EffectsScreenPage.h"

#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SqlStatement.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/EffectSlotTable.h"
#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PerformanceEqPage.h"
#include "Products/Common/MainLib/Panel/SoundDatabaseRowIdQuery.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kRow = NameValueField::kRowHeight;

// The main sub-page's level fields: the child they show, by field.
struct LevelField {
    int field;
    const char* name;
    int y;
    int valueX;
    const char* child;
};

// Fields 3 and 6 share the line at y 43, and 4 and 5 the line at y 53. MainPage::SetEffect shows
// only those whose child the effect's model has.
constexpr LevelField kLevelFields[] = {
    {3, "Input Trim", 43, 52, "Input Trim"},
    {6, "Volume", 43, 36, "Volume"},
    {4, "Output Level", 53, 60, "Output Level"},
    {5, "Gain Adjust", 53, 55, "Gain Adjust"},
};

// The row is the slot (0 to 2), the column 0 for the main page's title and 1 for the edit page's.
// The master reverb's titles are in MakeTitle.
constexpr const char* kLayerTitles[3][2] = {
    {"Pre FX", "Pre FX Edit"},
    {"Mod FX ", "Mod FX Edit"},
    {"Delay", "Delay Edit"},
};

// Null for a slot outside the table. The callers check for it, so such a slot gives an empty type
// list and no type change.
const EffectSlotTable::Row* SlotRow(int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= EffectSlotTable::kRowCount)
        return nullptr;
    return &EffectSlotTable::GetInstance().GetRow(slotIndex);
}

} // namespace

// ----- The type field. -----

EffectsScreenPage::EffectTypeField::EffectTypeField(EffectsScreenPage& effects, EffectPageBase* page)
    : LocalListBoxField(page, "Type", 13, 27, 100), mEffects(effects)
{
}

// Entries are compared without their suffix, so currentTypeName must come without it too. If
// several entries match, the last one is selected; if none does, the old value stays, pulled back
// to the maximum when the new list is shorter.
void EffectsScreenPage::EffectTypeField::SetSlotTypes(int slotIndex, const std::string& currentTypeName)
{
    mSlotIndex = slotIndex;
    const EffectSlotTable::Row* row = SlotRow(slotIndex);
    int selected = -1;
    for (std::uint32_t i = 0; row != nullptr && i < row->count; ++i) {
        if (EffectSlotTable::WithoutAllSuffix(row->entries[i].name) == currentTypeName)
            selected = static_cast<int>(i);
    }
    // While mSetting is true ValueChanged returns at once. Without it, merely showing another slot
    // could count as a choice of type and load a preset over the effect's contents.
    mSetting = true;
    // The list is the slot's row: made again only for another row.
    if (slotIndex != mListedSlot) {
        std::vector<std::string> names;
        for (std::uint32_t i = 0; row != nullptr && i < row->count; ++i)
            names.emplace_back(row->entries[i].name);
        SetStrings(std::move(names));
        mListedSlot = slotIndex;
    }
    if (selected >= 0)
        SetValue(selected, false);
    else if (GetValue() > GetMaximum())
        SetValue(GetMaximum(), false);
    mSetting = false;
    RedrawIfShown();
}

// Selects the first entry with exactly this name, suffix included; a name that is not in the list
// selects entry 0. No type change follows, as mSetting is held around SetValue.
void EffectsScreenPage::EffectTypeField::SelectType(const std::string& name)
{
    int selected = 0;
    const std::vector<std::string>& names = GetStrings();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            selected = static_cast<int>(i);
            break;
        }
    }
    mSetting = true;
    SetValue(selected, false);
    mSetting = false;
}

const std::string& EffectsScreenPage::EffectTypeField::GetSelectedText() const
{
    // Static because the method returns a reference, which must outlive the call when the value
    // lies outside the list.
    static const std::string kNone;
    const std::vector<std::string>& names = GetStrings();
    const int value = GetValue();
    return value >= 0 && value < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(value)] : kNone;
}

void EffectsScreenPage::EffectTypeField::ValueChanged()
{
    if (mSetting)
        return;
    const EffectSlotTable::Row* row = SlotRow(mSlotIndex);
    const int value = GetValue();
    if (row == nullptr || value < 0 || value >= static_cast<int>(row->count))
        return;
    const EffectSlotTable::Entry& entry = row->entries[value];
    // An entry without a preset UUID passes an empty text, which makes ChangeEffectType search for
    // a preset by type name instead.
    mEffects.ChangeEffectType(entry.name, entry.presetUuid != nullptr ? entry.presetUuid : "");
}

// ----- The preset field. -----

EffectsScreenPage::PresetField::PresetField(EffectsScreenPage& effects, EffectPageBase* page)
    : AdjacentDatabasePresetNameValueField(page, "Preset", 1, 23, 36, 91, nullptr, 0, 0, kRow), mEffects(effects)
{
    SetDataType(kEffectTypeIndex);
}

void EffectsScreenPage::PresetField::SetUpSearchCondition(ZarnProtocolMessage::SoundDatabase::SearchCondition& condition)
{
    condition.Clear();
    // Limits the presets offered to the page's current type. The suffix is stripped because it
    // belongs to the list entry, as in the query of ChangeEffectType.
    condition.add_additional_type(EffectSlotTable::StripAllSuffix(mEffects.GetTypeName()));
}

// Sets the "Value" of each macro modifier of this slot back to zero after a preset was loaded.
// SetEffectSlot must have stored the slot index before, since it decides which macros are reset.
void EffectsScreenPage::PresetField::DatabaseRecordLoaded()
{
    auto* front = dynamic_cast<FrontPanel*>(GetPanel());
    EffectsSection* section = front != nullptr ? front->GetEffectsSection() : nullptr;
    if (section == nullptr)
        return;
    for (Object* macro : GetEffectMacroModifiers(*section, mSlotIndex)) {
        Object* value = macro != nullptr ? macro->FindChildByName("Value") : nullptr;
        if (value == nullptr)
            continue;
        const ParameterValue current = value->GetValue();
        // The zero is written in the parameter's own type: 0.0f for a float, the integer 0 for the
        // others.
        value->SetValue(current.GetType() == ParameterValue::FLOAT ? ParameterValue(0.0f) : ParameterValue(std::int32_t{0}),
                        Object::DIRECT);
    }
}

// ----- The field pages. -----

EffectsScreenPage::EffectPageBase::EffectPageBase(EffectsScreenPage& effects, PanelBase* panel, PanelObjectScreen* screen,
                                                  int fieldCount)
    : PanelScreenPageFieldEdit(panel, screen, fieldCount), mEffects(effects)
{
    // Both sub-pages have the type and preset fields at the same indices, so the code here can
    // serve either; their own fields start at 2.
    SetField(kTypeField, new EffectTypeField(effects, this));
    SetField(kPresetField, new PresetField(effects, this));
}

void EffectsScreenPage::EffectPageBase::RefreshTypeList(Object* effect, int slotIndex)
{
    GetTypeField().SetSlotTypes(slotIndex, mEffects.GetAlgorithmName(effect));
}

void EffectsScreenPage::EffectPageBase::SetEffectSlot(Object* effect, int slotIndex)
{
    PresetField& preset = GetPresetField();
    // This must be compared before SetServerObject below replaces the old effect. A new effect
    // selects its type by algorithm name, while the same effect bound again keeps the entry the
    // user sees, which need not be named like the algorithm.
    if (preset.GetServerObject() != effect)
        RefreshTypeList(effect, slotIndex);
    else
        GetTypeField().SetSlotTypes(slotIndex, EffectSlotTable::StripAllSuffix(GetTypeField().GetSelectedText()));
    preset.SetServerObject(AsServerObject(effect), false);
    preset.RedrawIfShown();
    preset.SetSlotIndex(slotIndex);
}

EffectsScreenPage::MainPage::MainPage(EffectsScreenPage& effects, PanelBase* panel, PanelObjectScreen* screen,
                                      int fieldCount)
    : EffectPageBase(effects, panel, screen, fieldCount)
{
    SetField(2, new NameValueField(this, "Wet/Dry", 1, 33, 46, 25));
    for (const LevelField& level : kLevelFields) {
        auto* field = new NameValueField(this, level.name, 1, level.y, level.valueX, 35);
        field->SetChildEdit(true, false);
        // Hidden until SetEffect finds a matching child, since two of these fields share each
        // line.
        field->SetVisible(false);
        SetField(level.field, field);
    }
}

void EffectsScreenPage::MainPage::SetEffect(Object* effect, int slotIndex)
{
    SetTitle(mEffects.MakeTitle(kMainSubPage, slotIndex));
    SetEffectSlot(effect, slotIndex);
    // The title and type list are already set for the slot here, so an empty slot still shows them
    // while its fields are detached.
    if (effect == nullptr) {
        DetachAllFields();
        return;
    }
    // The levels and Wet/Dry are children of the effect's "Object", not of the effect itself, and
    // which levels exist is looked up anew for each effect.
    Object* model = effect->FindChildByName("Object");
    for (const LevelField& level : kLevelFields) {
        ServerObject* child = FindServerObject(model, level.child);
        PanelScreenFieldBase* field = GetField(level.field);
        field->SetServerObject(child, false);
        field->SetVisible(child != nullptr);
    }
    BindField(GetField(2), model, "Wet/Dry");
}

void EffectsScreenPage::EditPage::EditField::SetFieldName(const std::string& name)
{
    // Adds the colon only where it is missing: "Depth" becomes "Depth:", "Depth:" stays as it is,
    // and an empty name stays empty rather than becoming a lone colon.
    mName = name.empty() || name.back() == ':' ? name : name + ":";
}

EffectsScreenPage::EditPage::EditPage(EffectsScreenPage& effects, PanelBase* panel, PanelObjectScreen* screen)
    : EffectPageBase(effects, panel, screen, 5)
{
    const char* names[] = {"Edit 1", "Edit 2", "Edit 3"};
    // Fields 2, 3 and 4 lie at y 33, 43 and 53, the same lines on which Draw writes E1, E2 and E3.
    // Keep the two in step.
    for (int i = 0; i < 3; ++i)
        SetField(2 + i, new EditField(this, names[i], 14, 33 + 10 * i, 101, 26, kNoUnit));
}

void EffectsScreenPage::EditPage::SetEffect(Object* effect, Object* macro0, Object* macro1, Object* macro2,
                                            int slotIndex)
{
    SetTitle(mEffects.MakeTitle(kEditSubPage, slotIndex));
    SetEffectSlot(effect, slotIndex);
    if (effect == nullptr) {
        DetachAllFields();
        return;
    }
    const EffectSlotTable::KnobLabels& labels =
        EffectSlotTable::GetInstance().GetEditKnobLabels(mEffects.GetAlgorithmName(effect));
    Object* macros[] = {macro0, macro1, macro2};
    for (int i = 0; i < 3; ++i) {
        // The cast relies on the constructor having put an EditField at 2, 3 and 4. The knob's
        // label depends on the algorithm, so it is set again with each effect.
        auto* field = static_cast<EditField*>(GetField(2 + i));
        BindField(field, macros[i], "Value");
        field->SetFieldName(labels[static_cast<std::size_t>(i)]);
    }
}

void EffectsScreenPage::EditPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    EffectPageBase::Draw();
    // The font belongs to the screen, which other pages draw on too, so it is put back after the
    // labels.
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("E1", 1, 33);
    screen->DrawTextAt("E2", 1, 43);
    screen->DrawTextAt("E3", 1, 53);
    screen->SetFont(font);
}

// ----- The page. -----

EffectsScreenPage::EffectsScreenPage(PanelBase* panel, PanelObjectScreen* screen, std::string eqPath)
    : PanelScreenPageGroupWithTitleBar(panel, screen), mEqPath(std::move(eqPath))
{
    SetTitleBar(11, 0, 0);
    SetPage(kEditSubPage, new EditPage(*this, panel, screen));
    SetPage(kEqSubPage, new PerformanceEqPage(panel, screen));
    // The EQ page starts disabled; BindEffect enables it only while the master reverb is the slot
    // shown.
    GetEqPage().SetPageEnabled(false);
}

// May return null, unlike the two getters below: the constructor sets the edit and EQ pages but no
// main page, so callers must check.
EffectsScreenPage::MainPage* EffectsScreenPage::GetMainPage() const
{
    return dynamic_cast<MainPage*>(GetPage(kMainSubPage));
}

EffectsScreenPage::EditPage& EffectsScreenPage::GetEditPage() const
{
    return *static_cast<EditPage*>(GetPage(kEditSubPage));
}

PerformanceEqPage& EffectsScreenPage::GetEqPage() const
{
    return *static_cast<PerformanceEqPage*>(GetPage(kEqSubPage));
}

std::string EffectsScreenPage::MakeTitle(int subPage, int slotIndex) const
{
    const int column = subPage == kEditSubPage ? 1 : 0;
    if (slotIndex == kMasterReverbSlot)
        return column == 1 ? "Master Reverb Edit" : "Master Reverb";
    // Checked after the master reverb, which has no row in kLayerTitles. For slot 1 on the edit
    // page the title is built from row 1, column 1, "Mod FX Edit".
    if (slotIndex < 0 || slotIndex > 2)
        return {};
    return LayerTitle(GetPanel(), kLayerTitles[slotIndex][column]);
}

std::string EffectsScreenPage::GetAlgorithmName(Object* effect) const
{
    int type = 0;
    ReadInt(effect != nullptr ? effect->FindChildByName("Type") : nullptr, type);
    PanelBase* panel = GetPanel();
    const EffectAlgorithmManager* algorithms = panel != nullptr ? EffectAlgorithmManager::Find(panel->GetEngineContext())
                                                                : nullptr;
    // The range is checked while the type is still signed, as a negative value cast to size_t
    // would become a huge index. Without a manager or a valid type the name is empty.
    if (algorithms == nullptr || type < 0 || type >= algorithms->GetAlgorithmCount())
        return {};
    return algorithms->GetAlgorithm(static_cast<std::size_t>(type)).GetDisplayName();
}

void EffectsScreenPage::AddedToManager()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    const int page = GetPageIndex();
    // These four buttons name only the page and leave the other targets at -1. Buttons 15 to 17
    // below go to a given field: 15 to type or preset, 16 to E1 or E2, and the alternate of 17 to
    // E3.
    for (int input : {11, 12, 13, 14})
        manager.SetPageButtonTarget(input, page, -1, -1, -1, -1, 0);
    manager.SetPageButtonTarget(15, page, kMainSubPage, kTypeField, -1, -1, 0);
    manager.SetPageButtonAlternateTarget(15, page, kMainSubPage, kPresetField, -1, -1, 0);
    manager.SetPageButtonTarget(16, page, kEditSubPage, 2, -1, -1, 0);
    manager.SetPageButtonAlternateTarget(16, page, kEditSubPage, 3, -1, -1, 0);
    manager.SetPageButtonAlternateTarget(17, page, kEditSubPage, 4, -1, -1, 0);
}

void EffectsScreenPage::SetEffect(Object* effect, Object* macro0, Object* macro1, Object* macro2, int slotIndex)
{
    // The slot index is captured by value because the binding may run after this call has
    // returned. Until it runs, mSlotIndex and mTypeName still describe the slot bound before.
    BindNowOrWhenNeeded([this, slotIndex](Object* e, Object* m0, Object* m1, Object* m2) { BindEffect(e, m0, m1, m2, slotIndex); },
                        effect, macro0, macro1, macro2);
}

void EffectsScreenPage::BindEffect(Object* effect, Object* macro0, Object* macro1, Object* macro2, int slotIndex)
{
    MainPage* main = GetMainPage();
    if (main != nullptr)
        main->SetEffect(effect, slotIndex);
    GetEditPage().SetEffect(effect, macro0, macro1, macro2, slotIndex);
    PerformanceEqPage& eq = GetEqPage();
    if (slotIndex == kMasterReverbSlot) {
        eq.SetPageEnabled(true);
        auto* front = dynamic_cast<FrontPanel*>(GetPanel());
        Object* performance = front != nullptr ? front->GetPerformanceObject() : nullptr;
        eq.SetEqObject(performance != nullptr ? performance->FindObjectByPath(mEqPath.c_str()) : nullptr);
    } else {
        eq.SetEqObject(nullptr);
        eq.SetPageEnabled(false);
        // The slot now bound has no EQ, so a user who was on that sub-page is moved to the main
        // one.
        if (GetSubPage() == kEqSubPage)
            SetSubPage(kMainSubPage);
    }
    // Read after the main page was bound, so that it is the entry selected for the new slot,
    // suffix included. ChangeEffectType compares new choices with it.
    mTypeName = main != nullptr ? main->GetTypeField().GetSelectedText() : std::string();
    mSlotIndex = slotIndex;
    if (IsPageShownWithParents(this))
        Draw();
}

void EffectsScreenPage::EffectTypeChanged(Object* effect, int slotIndex)
{
    MainPage* main = GetMainPage();
    if (slotIndex != mSlotIndex || main == nullptr)
        return;
    const std::string shown = EffectSlotTable::StripAllSuffix(main->GetTypeField().GetSelectedText());
    ZarnProtocolMessage::ObjectInfo* info = effect != nullptr ? effect->GetObjectInfo() : nullptr;
    // If one of the effect's first two additional types is the type shown, the selection still
    // fits and stays. Selecting again by algorithm name could move it to another entry.
    for (int i = 0; info != nullptr && i < 2 && i < info->additional_type_size(); ++i) {
        if (info->additional_type(i) == shown)
            return;
    }
    // Each sub-page has its own type field, so both are refreshed before the name is taken over.
    main->RefreshTypeList(effect, slotIndex);
    GetEditPage().RefreshTypeList(effect, slotIndex);
    mTypeName = main->GetTypeField().GetSelectedText();
}

void EffectsScreenPage::ChangeEffectType(const std::string& name, const std::string& presetUuidText)
{
    MainPage* main = GetMainPage();
    // Choosing the type already shown does nothing, so the preset in use is not replaced by the
    // type's default one.
    if (main == nullptr || name == mTypeName)
        return;
    ServerObject* effect = main->GetPresetField().GetServerObject();
    if (effect == nullptr)
        return;
    main->GetTypeField().SelectType(name);
    GetEditPage().GetTypeField().SelectType(name);
    // Set before the copy below, so that a preset search made from then on already uses the new
    // type.
    mTypeName = name;
    const std::string table = GetSoundTableName();
    SqlStatement statement;
    if (!presetUuidText.empty()) {
        statement.Append("SELECT ID FROM ").Append(table).Append(" WHERE UUID=");
        // The UUID column is compared with base64 text, so the table's UUID text is parsed and
        // encoded again first.
        statement.AppendValue(UuidToBase64Text(Uuid::Parse(presetUuidText)));
    } else {
        statement.Append("SELECT ID FROM ").Append(table).Append(" WHERE DataType = ").AppendInteger(kEffectDataType);
        statement.Append(" AND AdditionalType LIKE ");
        // The semicolon ends a type within the column, so a search for "Delay" does not match
        // "Delay 2;". Of the rows found, the first by name is taken.
        statement.AppendValue("%" + EffectSlotTable::StripAllSuffix(name) + ";%");
        statement.Append(" ORDER BY Name LIMIT 1");
    }
    std::int64_t rowId = 0;
    // Row id 0 counts as not found, and the effect's contents then stay as they are.
    if (!QueryRowId(statement, rowId) || rowId == 0)
        return;
    PanelBase* panel = GetPanel();
    // Without a panel to ask, the change is made as an undoable edit.
    const bool undoable = panel == nullptr || panel->AreEditsUndoable();
    effect->CopyFromDatabase(rowId, undoable ? Object::EDIT : Object::DIRECT);
}

} // namespace Quorvane::CommonPanel
