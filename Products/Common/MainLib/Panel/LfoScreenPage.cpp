/*
 * Shows one LFO in ten fields, each bound to a parameter found by its path below the LFO object.
 * Bind hands over to BindLfo, at once or when the page is needed, and BindLfo binds the fields
 * first and then the listeners that depend on them. Listener callbacks do not touch the fields
 * themselves: each runs a PageWork, whose function sets visibility and redraws or clears. The
 * frequency and note-length fields share one place on the screen, so only one kind is visible at a
 * time.
 */
#include "Products/Common/MainLib/Panel/LfoScreenPage.h"

#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

struct LfoField {
    const char* name;
    int x, y, valueX, valueWidth;
    const char* unit;
    const char* parameter;
};

// "°", and two no-break spaces before "sec".
constexpr const char* kDegrees = "\xC2\xB0";
constexpr const char* kSeconds = "\xC2\xA0\xC2\xA0sec";

// A row's position is its field index, so the order has to match the field constants; the waveform
// comes after the table and has its own class. Both "Freq" rows start at 62, 13. The plain
// frequency value reaches from 87 to 127, while the note length stops at 103 and leaves room for
// the multiplier at 106.
constexpr LfoField kLfoFields[LfoScreenPage::kWaveformField] = {
    {"Tempo", 1, 13, 35, 12, nullptr, "MIDI Sync|Tempo Sync"},
    {"Freq", 62, 13, 87, 40, nullptr, "Frequency"},
    {"Freq", 62, 13, 87, 16, nullptr, "MIDI Sync|Note Length"},
    {"x", 106, 13, 116, 10, nullptr, "MIDI Sync|Note Length Multiplier"},
    {"Start Phase", 1, 23, 57, 22, kDegrees, "Start Phase"},
    {"Rndm\xC2\xB0", 83, 23, 116, 11, nullptr, "Start Phase Random"},
    {"Offset", 1, 33, 32, 18, nullptr, "Offset"},
    {"Curve", 1, 43, 32, 18, nullptr, "Shape"},
    {"Fade", 1, 53, 24, 43, kSeconds, "Fade"},
};

} // namespace

// Runs the work that belongs to the watched field, which ends in UpdateFieldEnablement for that
// same index.
void LfoScreenPage::PhaseListener::ObjectEnablementChanged(Object* object)
{
    (mField == kStartPhaseField ? mPage.mStartPhaseWork : mPage.mRandomPhaseWork).Run();
}

LfoScreenPage::WaveformField::WaveformField(PanelScreenPageFieldEdit* page)
    : PanelScreenBitmapField(page, kFirstBitmap, kPictureRect)
{
}

void LfoScreenPage::WaveformField::DrawValue()
{
    if (!IsVisible() || !IsPageVisible())
        return;
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The frame is one pixel larger than the picture on each side, so the border is cleared too
    // before the new bitmap is drawn.
    screen->FillRect(kFrameRect, 0);
    DrawBitmapValue();
}

void LfoScreenPage::WaveformField::Draw()
{
    if (IsVisible())
        DrawValue();
}

LfoScreenPage::LfoScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>(panel, screen, kFieldCount),
      mTempoSyncWork(panel, [this] { UpdateTempoSyncFields(); }),
      mStartPhaseWork(panel, [this] { UpdateFieldEnablement(kStartPhaseField); }),
      mRandomPhaseWork(panel, [this] { UpdateFieldEnablement(kRandomPhaseField); })
{
    SetTitleBar(11, 0, 0);
    for (int i = 0; i < kWaveformField; ++i) {
        const LfoField& row = kLfoFields[i];
        PanelScreenFieldBase* field;
        if (i == kNoteLengthField)
            field = new NoteLengthNameValueField(this, row.name, row.x, row.y, row.valueX, row.valueWidth, row.unit, 0, 0,
                                                 NameValueField::kRowHeight);
        else
            field = new NameValueField(this, row.name, row.x, row.y, row.valueX, row.valueWidth, row.unit, 0, 0,
                                       NameValueField::kRowHeight);
        SetField(i, field);
    }
    SetField(kWaveformField, new WaveformField(this));
    // Starts out in the state for tempo sync off; UpdateTempoSyncFields corrects it once an LFO is
    // bound.
    GetField(kNoteLengthField)->SetVisible(false);
    GetField(kMultiplierField)->SetVisible(false);
}

LfoScreenPage::~LfoScreenPage()
{
    mStartPhaseListener.SetServerObject(nullptr, false);
    mRandomPhaseListener.SetServerObject(nullptr, false);
    SetServerObject(nullptr, false);
}

void LfoScreenPage::Bind(Object* lfo, const std::string& title)
{
    BindNowOrWhenNeeded([this, title](Object* object) { BindLfo(object, title); }, lfo);
}

void LfoScreenPage::BindLfo(Object* lfo, const std::string& title)
{
    if (lfo == nullptr) {
        for (int i = 0; i < kFieldCount; ++i)
            GetField(i)->SetServerObject(nullptr, false);
        SetServerObject(nullptr, false);
        mStartPhaseListener.SetServerObject(nullptr, false);
        mRandomPhaseListener.SetServerObject(nullptr, false);
        return;
    }
    SetTitle(LayerTitle(GetPanel(), title));
    // The page's own server object is the tempo sync parameter, not the LFO: its changes arrive in
    // ObjectValueChanged, and UpdateTempoSyncFields reads its value.
    SetServerObject(FindServerObject(lfo, "MIDI Sync|Tempo Sync"), false);
    // The bare 6 and 8 are the "Offset" and "Fade" rows; together with the named ones they cover
    // the whole table.
    for (int i : {kTempoField, kStartPhaseField, 6, kCurveField, 8, kFrequencyField, kNoteLengthField,
                  kMultiplierField, kRandomPhaseField})
        BindField(GetField(i), lfo, kLfoFields[i].parameter);
    BindField(GetField(kWaveformField), lfo, "Waveform");
    // These take their objects from the two phase fields, so they must follow the binding of those
    // fields above.
    mStartPhaseListener.SetServerObject(GetField(kStartPhaseField)->GetServerObject(), false);
    mRandomPhaseListener.SetServerObject(GetField(kRandomPhaseField)->GetServerObject(), false);
    // Sets the visibility for the values found now, without waiting for a first change.
    UpdateTempoSyncFields();
}

void LfoScreenPage::AddedToManager()
{
    PanelObjectScreen* screen = GetScreen();
    if (screen == nullptr)
        return;
    PanelScreenPageManager& manager = screen->GetPageManager();
    const int page = GetPageIndex();
    manager.SetPageButtonTarget(kFrequencyKnob, page, 0, kFrequencyField, kNoteLengthField, -1, 0);
    manager.SetPageButtonAlternateTarget(kFrequencyKnob, page, 0, kWaveformField, -1, -1, 0);
    // The intensity knob has no plain target on this page; LfoSection::SetIntensityPageTarget
    // gives it one on the filter or amp page.
    manager.SetPageButtonTarget(kIntensityKnob, page, 0, -1, -1, -1, 0);
    manager.SetPageButtonAlternateTarget(kIntensityKnob, page, 0, kCurveField, -1, -1, 0);
}

void LfoScreenPage::ObjectValueChanged(Object* object)
{
    mTempoSyncWork.Run();
}

void LfoScreenPage::UpdateTempoSyncFields()
{
    // If the value cannot be read, sync stays 0 and the page shows the plain frequency.
    int sync = 0;
    const bool synced = ReadInt(GetServerObject(), sync) && sync != 0;
    GetField(kFrequencyField)->SetVisible(!synced);
    GetField(kNoteLengthField)->SetVisible(synced);
    GetField(kMultiplierField)->SetVisible(synced);
    for (int i : {kStartPhaseField, kRandomPhaseField}) {
        ServerObject* phase = GetField(i)->GetServerObject();
        // A field without a parameter stays visible; only a disabled parameter hides it.
        GetField(i)->SetVisible(phase == nullptr || phase->IsEnabled());
    }
    // Fields that replace each other overlap, so the whole page is drawn rather than single
    // fields.
    if (IsPageShownWithParents(this))
        Draw();
}

void LfoScreenPage::UpdateFieldEnablement(int index)
{
    PanelScreenFieldBase* field = GetField(index);
    ServerObject* phase = field->GetServerObject();
    const bool enabled = phase == nullptr || phase->IsEnabled();
    field->SetVisible(enabled);
    // Erases a field that has just been hidden, so its old text does not stay on the shown page.
    if (!enabled && IsPageShownWithParents(this))
        field->ClearField();
}

} // namespace Quorvane::CommonPanel
