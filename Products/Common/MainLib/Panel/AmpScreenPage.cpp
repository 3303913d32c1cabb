/*
 * Shows a layer's amp settings on two sub-pages, a list of fields and a key-track page. One table
 * drives the list: the constructor builds the fields from its rows, and MainPage::SetObjects later
 * binds the same rows to the amp or the output object. The group's SetObjects may put the binding
 * off until it is needed, after which BindObjects fills both sub-pages. While the key-track page
 * is up, HandleMidi also lets a played note set its key.
 */
#include "Products/Common/MainLib/Panel/AmpScreenPage.h"

#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/Panel/KeyTrackSubPage.h"
#include "Products/Common/MainLib/Panel/PageBinding.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane::CommonPanel {

namespace {

struct AmpField {
    const char* name;
    PanelRect nameRect;
    PanelRect valueRect;
    // Which object the path starts from: the output when true, the amp when false.
    bool fromOutput;
    const char* path;
    const char* unit;
};

// The row's position is the field's number. Rows 1 and 3 and kPanLfoField are addressed by number
// below, so moving a row means changing those too.
constexpr AmpField kAmpFields[AmpScreenPage::MainPage::kFieldCount] = {
    {"Level", {0, 12, 28, 10}, {28, 12, 22, 10}, false, "Level", nullptr},
    {"Amp LFO", {60, 12, 41, 10}, {101, 12, 27, 10}, false, "Level LFO Modulation|Intensity", nullptr},
    {"Velocity", {0, 22, 39, 10}, {39, 22, 27, 10}, false, "Velocity Intensity", nullptr},
    {"Key Track", {0, 32, 49, 10}, {49, 32, 27, 10}, false, "Level Key Track Modulation|Intensity", nullptr},
    {"Pan", {0, 42, 21, 10}, {21, 42, 21, 10}, true, "Pan", kNoUnit},
    {"Pan LFO", {60, 42, 41, 10}, {101, 42, 27, 10}, true, "Pan|0|Intensity", nullptr},
    {"Random Pan", {0, 52, 57, 10}, {57, 52, 14, 10}, true, "Random Pan", nullptr},
};

} // namespace

bool IsLearnableNote(PanelBase* panel, MidiMessageSource source, const MidiMessage& message)
{
    if (panel == nullptr || !panel->IsEnterHeld())
        return false;
    if (source != kMidiSourceLocal && source != kMidiSourceExternal)
        return false;
    // Must come before the read of bytes[2].
    if (message.GetSize() < 3)
        return false;
    const std::uint8_t* bytes = message.GetData();
    // The mask drops the channel, and velocity 0 is a release: 93 3C 64 (hex) is accepted, 93 3C
    // 00 is not.
    return (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0;
}

AmpScreenPage::MainPage::MainPage(PanelBase* panel, PanelObjectScreen* screen, bool hasPanLfo)
    : PanelScreenPageFieldEdit(panel, screen, kFieldCount), mHasPanLfo(hasPanLfo)
{
    SetTitle(": Amp");
    for (int i = 0; i < kFieldCount; ++i) {
        const AmpField& row = kAmpFields[i];
        auto* field = MakeRectField(this, row.name, row.nameRect, row.valueRect, row.unit);
        SetField(i, field);
    }
    GetField(1)->SetChildEdit(false, true);
    GetField(3)->SetChildEdit(false, true);
    if (hasPanLfo)
        GetField(kPanLfoField)->SetChildEdit(false, true);
    else
        GetField(kPanLfoField)->SetVisible(false);
}

void AmpScreenPage::MainPage::SetObjects(Object* amp, Object* output)
{
    SetTitle(LayerTitle(GetPanel(), "Amp"));
    // Both objects or neither: if one is missing every field gets a null base, so the page is
    // never half bound.
    const bool bound = amp != nullptr && output != nullptr;
    for (int i = 0; i < kFieldCount; ++i) {
        const AmpField& row = kAmpFields[i];
        // The pan LFO row stays unbound where the constructor hid it; otherwise "Pan" starts from
        // the output and "Level" from the amp.
        Object* base = !bound || (i == kPanLfoField && !mHasPanLfo) ? nullptr : (row.fromOutput ? output : amp);
        BindField(GetField(i), base, row.path);
    }
}

AmpScreenPage::AmpScreenPage(PanelBase* panel, PanelObjectScreen* screen, bool hasPanLfo)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
{
    SetTitleBar(11, 0, 0);
    SetPage(kMainSubPage, new MainPage(panel, screen, hasPanLfo));
    SetPage(kKeyTrackSubPage, new KeyTrackSubPage(panel, screen, "Amp Key Track"));
}

AmpScreenPage::MainPage& AmpScreenPage::GetMainPage() const
{
    // The unchecked cast relies on the constructor having put a MainPage in this slot.
    return *static_cast<MainPage*>(GetPage(kMainSubPage));
}

KeyTrackSubPage& AmpScreenPage::GetKeyTrackPage() const
{
    return *static_cast<KeyTrackSubPage*>(GetPage(kKeyTrackSubPage));
}

void AmpScreenPage::SetObjects(Object* amp, Object* output, Object* keyTrack)
{
    // The objects come back as arguments because the call may happen later; the lambda itself
    // holds only the page.
    BindNowOrWhenNeeded([this](Object* a, Object* o, Object* k) { BindObjects(a, o, k); }, amp, output, keyTrack);
}

void AmpScreenPage::BindObjects(Object* amp, Object* output, Object* keyTrack)
{
    GetMainPage().SetObjects(amp, output);
    GetKeyTrackPage().Bind(keyTrack);
    // Binding can happen while the page or a parent is hidden, and then nothing may be drawn.
    if (IsPageShownWithParents(this))
        Draw();
}

bool AmpScreenPage::HandleMidi(MidiMessageSource source, const MidiMessage& message)
{
    if (GetSubPage() != kKeyTrackSubPage || !IsLearnableNote(GetPanel(), source, message))
        return false;
    const int note = message.GetData()[1] & 0x7F;
    KeyTrackSubPage* keyTrack = &GetKeyTrackPage();
    // The key is set by a queued task instead of in the MIDI call. The task takes the note number
    // by value, since the message reference need not outlive this call.
    GetPanel()->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner,
                                                             [keyTrack, note] { keyTrack->SetKeyFromNote(note); });
    // Learning does not consume the note; the answer is false on every path.
    return false;
}

} // namespace Quorvane::CommonPanel
