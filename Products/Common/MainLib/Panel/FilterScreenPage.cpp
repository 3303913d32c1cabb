/*
 * Shows and edits a filter on four sub-pages and keeps their fields bound to the current filter
 * object. SetFilter binds the type field at once and leaves the rest to BindFilter, which gives
 * the filter slot to the main page, its "Object" child (the model) to the modulation and
 * multi-filter pages, and the key-track content to its own page. The type decides which main-page
 * fields show and whether the multi-filter sub-page is enabled. Listeners on the two modes and the
 * envelope's modulation list update visibility or bind again.
 */
#include "Products/Common/MainLib/Panel/FilterScreenPage.h"

#include <cmath>
#include <cstdio>

#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/Panel/AmpScreenPage.h"
#include "Products/Common/MainLib/Panel/KeyTrackSubPage.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kRow = NameValueField::kRowHeight;

// The type's own fields of the main page, by type.
struct TypeFields {
    bool resonance, bass, resonanceType, multi, gain;
};

// A type that isn't an integer, or has no case here, gets no extra fields. Type 12 gives
// resonance, bass and resonance type; type 5 gives resonance and gain. The values follow the
// member order of TypeFields.
TypeFields FieldsOfType(bool isInt, int type)
{
    if (!isInt)
        return {};
    switch (type) {
    case 3: case 8: case 11: case 13:
        return {true, true, false, false, false};
    case 4: case 9: case 12: case 14:
        return {true, true, true, false, false};
    case 5: case 6: case 10:
        return {true, false, false, false, true};
    case 7:
        return {true, false, false, false, false};
    case FilterScreenPage::kMultiFilterType:
        return {true, true, false, true, false};
    default:
        return {};
    }
}

// The children of the model the multi-filter page binds, by field.
constexpr const char* kMultiFilterChildren[FilterScreenPage::MultiFilterPage::kFieldCount] = {
    "Mode 1", "Mode 2", "Manual 1 LP", "Manual 2 LP", "Manual 1 HP", "Manual 2 HP",
    "Manual 1 BP", "Manual 2 BP", "Manual 1 Dry", "Manual 2 Dry",
};

// The null entry stands at kVelocityField: that field's target sits inside a list, so Bind skips
// it in the loop and binds it through kIntensityList.
constexpr const char* kModChildren[FilterScreenPage::ModPage::kFieldCount] = {
    "Frequency LFO Modulation|Intensity", "Frequency EG Modulation|Intensity", nullptr,
    "Frequency Key Track Modulation|Intensity",
};

constexpr const char* kIntensityList = "Frequency EG Modulation|Intensity Modulations";

} // namespace

// ----- Fields. -----

FilterScreenPage::FilterTypeNameValueField::FilterTypeNameValueField(PanelScreenPageFieldEdit* page)
    : CustomValueMappingListBoxField(page, "Type", 1, 13, 31, 47, kNoUnit, 0, 0, kRow)
{
    // The number is the stored type value, the same one FieldsOfType switches on. A type added
    // here without a case there shows no extra fields on the main page.
    AddEntry(6, "Dravnik");
    AddEntry(5, "ZR-90 LP");
    AddEntry(10, "ZR-90 HP");
    AddEntry(3, "2-pole LP");
    AddEntry(8, "2-pole HP");
    AddEntry(11, "2-pole BP");
    AddEntry(13, "2-pole BR");
    AddEntry(4, "4-pole LP");
    AddEntry(9, "4-pole HP");
    AddEntry(12, "4-pole BP");
    AddEntry(14, "4-pole BR");
    AddEntry(15, "Multi Filter");
}

// Note 69 is 440 Hz, with twelve notes to the octave: 60 is nine notes lower, so 440 * 2^(-9/12)
// gives 261.63 Hz. Only a positive number gets an explicit plus; a negative one prints its own
// sign.
std::string FilterScreenPage::FilterFrequencyField::FormatNoteNumber(float n)
{
    const double frequency = 440.0 * std::pow(2.0, (static_cast<double>(n) - 69.0) / 12.0);
    char text[64];
    std::snprintf(text, sizeof text, "%s%.2f (%.2f Hz)", n > 0.0f ? "+" : "", static_cast<double>(n), frequency);
    return text;
}

// Converts to the storage form first, because FormatNoteNumber expects a note number. With no
// object the text is empty; with no descriptor, or a stored value that isn't a float, n stays 0
// and the text reads "0.00 (8.18 Hz)".
std::string FilterScreenPage::FilterFrequencyField::GetValueText(const ParameterValue& value)
{
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return {};
    float n = 0.0f;
    if (const ValueDescriptor* descriptor = object->GetParameterDescriptor()) {
        const ParameterValue stored = descriptor->ConvertValueToStorage(value);
        if (stored.GetType() == ParameterValue::FLOAT)
            n = stored.GetAsFloat();
    }
    return FormatNoteNumber(n);
}

// ----- The main sub-page. -----

FilterScreenPage::MainPage::MainPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount)
{
    SetTitle(": Filter");
    SetField(kType, new FilterTypeNameValueField(this));
    SetField(kCrossfade, new NameValueField(this, "Xfd", 84, 13, 102, 19, kNoUnit, 0, 1, kRow));
    SetField(kCutoff, new FilterFrequencyField(this, "Cutoff", 23, 31, 91));
    auto* resonance = new NameValueField(this, "Res", 1, 33, 31, 33, kNoUnit);
    SetField(kResonance, resonance);
    SetField(kBass, new NameValueField(this, "Bass", 77, 33, 102, 22));
    SetField(kTrim, new NameValueField(this, "Trim", 1, 43, 31, 33, kNoUnit));
    SetField(kOut, new NameValueField(this, "Out", 77, 43, 102, 24, kNoUnit));
    SetField(kResonanceType, new NameValueField(this, "Resonance Type", 53, 77, 40));
    SetField(kGain, new NameValueField(this, "Gain", 1, 53, 31, 95, kNoUnit));
    // Takes the same place on the screen as Gain. That works because no type in FieldsOfType sets
    // both gain and multi.
    auto* preset = new ObjectListBoxField<NameValueField>(this, "MFilt", 1, 53, 31, 95, kNoUnit, 0, 0, kRow);
    preset->SetListTitle("Multi Filter Preset");
    SetField(kPreset, preset);
    for (int i : {kCrossfade, kResonance, kBass, kResonanceType, kGain, kPreset})
        GetField(i)->SetVisible(false);
}

void FilterScreenPage::MainPage::Bind(Object* filter)
{
    SetTitle(LayerTitle(GetPanel(), "Filter"));
    if (filter == nullptr) {
        DetachAllFields();
        return;
    }
    Object* model = filter->FindChildByName("Object");
    BindField(GetField(kType), filter, "Type");
    BindField(GetField(kCutoff), model, "Frequency");
    BindField(GetField(kTrim), model, "Input Trim");
    BindField(GetField(kOut), model, "Output Level");
    BindTypeFields(filter);
}

void FilterScreenPage::MainPage::BindTypeFields(Object* filter)
{
    int type = 0;
    const bool isInt = ReadInt(filter != nullptr ? filter->FindChildByName("Type") : nullptr, type);
    const TypeFields shown = FieldsOfType(isInt, type);
    Object* model = filter != nullptr ? filter->FindChildByName("Object") : nullptr;
    const auto apply = [&](int index, bool show, const char* child) {
        PanelScreenFieldBase* field = GetField(index);
        // Binding comes before showing, so the field has been given its new object by the time it
        // becomes visible.
        if (show)
            BindField(field, model, child);
        field->SetVisible(show);
    };
    apply(kResonance, shown.resonance, "Resonance");
    apply(kBass, shown.bass, "Resonance Bass");
    apply(kResonanceType, shown.resonanceType, "Resonance Type");
    apply(kCrossfade, shown.multi, "Crossfade");
    apply(kPreset, shown.multi, "Preset");
    apply(kGain, shown.gain, "Gain");
}

// ----- The multi-filter sub-page. -----

FilterScreenPage::MultiFilterPage::MultiFilterPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mModeWork(panel, [this] { UpdateManualFields(); })
{
    SetTitle(": Multi Filter");
    auto* mode1 = new ObjectListBoxField<NameValueField>(this, "1", 1, 13, 9, 52, nullptr, 0, 0, kRow);
    mode1->SetListTitle("Multi Filter Mode 1");
    SetField(0, mode1);
    auto* mode2 = new ObjectListBoxField<NameValueField>(this, "2", 65, 13, 75, 52, nullptr, 0, 0, kRow);
    mode2->SetListTitle("Multi Filter Mode 2");
    SetField(1, mode2);
    const char* names[] = {"LP", "HP", "BP", "Dry"};
    // Fields 2 to 9 alternate as kMultiFilterChildren does: even indexes belong to mode 1, odd
    // ones to mode 2. For i = 1 (HP), y is 33 and the fields are 4 and 5.
    for (int i = 0; i < 4; ++i) {
        const int y = 23 + 10 * i;
        SetField(2 + 2 * i, new NameValueField(this, names[i], y, 21, 32));
        SetField(3 + 2 * i, new NameValueField(this, names[i], 65, y, 85, 32));
    }
}

// The listeners are declared before mModeWork and so outlive it during destruction. Detaching them
// here, while the work still exists, keeps a late mode change from running a destroyed object.
FilterScreenPage::MultiFilterPage::~MultiFilterPage()
{
    mMode1Listener.SetServerObject(nullptr, false);
    mMode2Listener.SetServerObject(nullptr, false);
}

void FilterScreenPage::MultiFilterPage::Bind(Object* model)
{
    SetTitle(LayerTitle(GetPanel(), "Multi Filter"));
    // UpdateManualFields reads the modes through these listeners, not from the model, so they must
    // point at the new modes before it runs below.
    mMode1Listener.SetServerObject(FindServerObject(model, "Mode 1"), false);
    mMode2Listener.SetServerObject(FindServerObject(model, "Mode 2"), false);
    for (int i = 0; i < kFieldCount; ++i)
        BindField(GetField(i), model, kMultiFilterChildren[i]);
    UpdateManualFields();
}

void FilterScreenPage::MultiFilterPage::Unbind()
{
    DetachAllFields();
    mMode1Listener.SetServerObject(nullptr, false);
    mMode2Listener.SetServerObject(nullptr, false);
}

// Runs at the end of Bind and, through mModeWork, after a mode changes. Each mode controls only
// its own column: with mode 1 at 21 and mode 2 at another value, fields 2, 4, 6 and 8 show and 3,
// 5, 7 and 9 hide.
void FilterScreenPage::MultiFilterPage::UpdateManualFields()
{
    int mode1 = -1;
    int mode2 = -1;
    ReadInt(mMode1Listener.GetServerObject(), mode1);
    ReadInt(mMode2Listener.GetServerObject(), mode2);
    for (int i = 0; i < 4; ++i) {
        GetField(2 + 2 * i)->SetVisible(mode1 == kManualMode);
        GetField(3 + 2 * i)->SetVisible(mode2 == kManualMode);
    }
    if (IsPageShownWithParents(this))
        Draw();
}

// ----- The modulation sub-page. -----

FilterScreenPage::ModPage::ModPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mListWork(panel, [this] { Rebind(); })
{
    SetTitle(": Filter Mod");
    SetField(0, new NameValueField(this, "LFO", 13, 22, 29));
    SetField(1, new NameValueField(this, "Envelope", 23, 50, 29));
    SetField(kVelocityField, new NameValueField(this, "Vel->Env", 33, 50, 29));
    SetField(3, new NameValueField(this, "Key Track", 43, 50, 29));
    for (int i = 0; i < kFieldCount; ++i) {
        GetField(i)->SetUnitText(kNoUnit);
        if (i != kVelocityField)
            GetField(i)->SetChildEdit(false, true);
    }
}

// As in MultiFilterPage, the listener outlives its work object during destruction, so it must let
// go of the list first.
FilterScreenPage::ModPage::~ModPage()
{
    mIntensityListener.SetServerObject(nullptr, false);
}

void FilterScreenPage::ModPage::Bind(Object* model)
{
    SetTitle(LayerTitle(GetPanel(), "Filter Mod"));
    if (model == nullptr) {
        DetachAllFields();
        mIntensityListener.SetServerObject(nullptr, false);
        return;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        if (i != kVelocityField)
            BindField(GetField(i), model, kModChildren[i]);
    }
    // The velocity amount is the Intensity of entry 0, and that entry can come, go or move, so the
    // listener watches the list rather than the entry.
    ServerObject* list = FindServerObject(model, kIntensityList);
    mIntensityListener.SetServerObject(list, false);
    BindField(GetField(kVelocityField), list, "0|Intensity");
}

// Runs from mListWork after an entry is added, removed or moved, because "0|Intensity" may then
// name another object or none. The page doesn't store the model, so it is found as the list's
// grandparent, two steps up as in kIntensityList; with no list, Bind gets null and detaches the
// fields.
void FilterScreenPage::ModPage::Rebind()
{
    ServerObject* list = mIntensityListener.GetServerObject();
    Object* owner = list != nullptr ? list->GetParent() : nullptr;
    Bind(owner != nullptr ? owner->GetParent() : nullptr);
    if (IsPageShownWithParents(this))
        Draw();
}

// ----- The page. -----

FilterScreenPage::FilterScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
{
    SetTitleBar(11, 0, 0);
    // Each index must hold the class its getter casts to: GetMainPage and the other getters use
    // static_cast, which would not notice a page of another type.
    SetPage(kMainSubPage, new MainPage(panel, screen));
    SetPage(kMultiFilterSubPage, new MultiFilterPage(panel, screen));
    SetPage(kModSubPage, new ModPage(panel, screen));
    SetPage(kKeyTrackSubPage, new KeyTrackSubPage(panel, screen, "Filter Key Track"));
    GetMultiFilterPage().SetPageEnabled(false);
}

FilterScreenPage::MainPage& FilterScreenPage::GetMainPage() const
{
    return *static_cast<MainPage*>(GetPage(kMainSubPage));
}

FilterScreenPage::MultiFilterPage& FilterScreenPage::GetMultiFilterPage() const
{
    return *static_cast<MultiFilterPage*>(GetPage(kMultiFilterSubPage));
}

FilterScreenPage::ModPage& FilterScreenPage::GetModPage() const
{
    return *static_cast<ModPage*>(GetPage(kModSubPage));
}

KeyTrackSubPage& FilterScreenPage::GetKeyTrackPage() const
{
    return *static_cast<KeyTrackSubPage*>(GetPage(kKeyTrackSubPage));
}

void FilterScreenPage::AddedToManager()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    const int page = GetPageIndex();
    manager.SetPageButtonTarget(kTypeInput, page, kMainSubPage, MainPage::kType, -1, -1, 0);
    manager.SetPageButtonTarget(kCutoffInput, page, kMainSubPage, MainPage::kCutoff, -1, -1, 0);
    manager.SetPageButtonTarget(kResonanceInput, page, kMainSubPage, MainPage::kResonance, -1, -1, 0);
    // In ModPage, field 1 is Envelope and field 3 is Key Track, so the cutoff input reaches its
    // key-track amount as the alternate target.
    manager.SetPageButtonTarget(kIntensityInput, page, kModSubPage, 1, -1, -1, 0);
    manager.SetPageButtonAlternateTarget(kCutoffInput, page, kModSubPage, 3, -1, -1, 0);
}

void FilterScreenPage::SetFilter(Object* filter, Object* keyTrack)
{
    BindField(GetMainPage().GetField(MainPage::kType), filter, "Type");
    BindNowOrWhenNeeded([this](Object* slot, Object* track) { BindFilter(slot, track); }, filter, keyTrack);
}

void FilterScreenPage::BindFilter(Object* filter, Object* keyTrack)
{
    GetMainPage().Bind(filter);
    Object* model = filter != nullptr ? filter->FindChildByName("Object") : nullptr;
    GetModPage().Bind(filter != nullptr ? model : nullptr);
    GetKeyTrackPage().Bind(keyTrack);
    int type = 0;
    const bool multi = ReadInt(filter != nullptr ? filter->FindChildByName("Type") : nullptr, type) &&
                       type == kMultiFilterType;
    MultiFilterPage& multiPage = GetMultiFilterPage();
    if (multi) {
        multiPage.SetPageEnabled(true);
        multiPage.Bind(model);
    } else {
        // For any other type, or no filter, the sub-page drops its listeners and fields. If it was
        // the selected one, the page goes back to the main sub-page rather than staying on a
        // disabled one.
        multiPage.Unbind();
        multiPage.SetPageEnabled(false);
        if (GetSubPage() == kMultiFilterSubPage)
            SetSubPage(kMainSubPage);
    }
    if (IsPageShownWithParents(this))
        Draw();
}

// Turns a learnable note into a key of the key-track curve, but only while that sub-page is
// selected. Both paths return false, so the result doesn't tell the caller that a note was used.
bool FilterScreenPage::HandleMidi(MidiMessageSource source, const MidiMessage& message)
{
    if (GetSubPage() != kKeyTrackSubPage || !IsLearnableNote(GetPanel(), source, message))
        return false;
    const int note = message.GetData()[1] & 0x7F;
    KeyTrackSubPage* keyTrack = &GetKeyTrackPage();
    // The change is posted as a subrate task instead of being made in this call. The note is
    // copied into it because message is only a reference to the caller's data.
    GetPanel()->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner,
                                                             [keyTrack, note] { keyTrack->SetKeyFromNote(note); });
    return false;
}

} // namespace Quorvane::CommonPanel
