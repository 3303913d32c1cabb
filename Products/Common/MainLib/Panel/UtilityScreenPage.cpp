/*
 * Lays out the sub-pages as rows of fields at fixed pixel positions, binds those fields to named
 * child objects, and routes panel input through two popups. Constructors place each field at an
 * index, and BindToSystemObjects uses the same indexes to attach the objects, so the two must
 * change together. Rows have no object behind them until that call, and the start-up notice reads
 * its setting through a bound field, so binding has to come first. The controllers sub-page runs
 * the aftertouch calibration as a small state machine over the switches. The preferences sub-page
 * owns one popup that serves as both power-off notice and countdown, told apart by its countdown
 * flag.
 */
#include "Products/Common/MainLib/Panel/UtilityScreenPage.h"

#include "Engine/Context/Context.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Products/Common/MainLib/Panel/CalibrationPage.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/OneBasedNumberNameValueField.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageManager.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

namespace {

using PlainField = AdjacentNameValueFieldBase<PanelScreenNameValueField>;
using MovablePlainField = MovableField<PlainField>;

constexpr int kDataTypeSetList = 0;
constexpr int kDataTypeScale = 5;
constexpr int kSmallFont = 4;
// Rectangles are x, y, width, height. Against kPopupRect {2, 7, 124, 54} this leaves 4 pixels at
// the left and right (6 to 122 inside 2 to 126) and 3 at the top and bottom (10 to 58 inside 7 to
// 61).
constexpr PanelRect kCalibrationArea{6, 10, 116, 48};

// A field of a row given by its two rectangles.
template <class F, class... More>
F* MakeRow(PanelScreenPageFieldEdit* page, const char* name, const PanelRect& nameRect, const PanelRect& valueRect,
           More... more)
{
    // Only four numbers reach the field: {0, 22, 35, 10} and {35, 22, 12, 10} become name x 0, y
    // 22, value x 35 and value width 12. One y serves both halves, so the two rectangles of a row
    // should agree on it. Extra arguments go on to the field's constructor.
    const AdjacentRow row = RowOf(nameRect, valueRect);
    return new F(page, name, row.nameX, row.y, row.valueX, row.valueWidth, more...);
}

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// A null parent gives null, so lookups can be chained and a whole root object may be absent
// without checks at the call.
ServerObject* ChildOf(Object* object, const char* name)
{
    return object != nullptr ? AsServer(object->FindChildByName(name)) : nullptr;
}

// A missing page or field is skipped, which lets callers bind sub-pages that may not be there. A
// null object is still handed to the field, so binding again with an absent root replaces the
// earlier object.
void Bind(PanelScreenPageBase* page, int field, ServerObject* object)
{
    if (page == nullptr)
        return;
    if (PanelScreenFieldBase* found = page->GetField(field))
        found->SetServerObject(object, false);
}

// Null and values of another type read as 0, so a caller can't tell them from a stored 0.
int IntOf(Object* object)
{
    if (object == nullptr)
        return 0;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

bool IsShifted(const PanelBase* panel)
{
    return panel != nullptr && panel->IsShifted();
}

} // namespace

// ----- System setup. -----

UtilityScreenPage::MainPage::MainPage(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageFieldEdit(panel, screen, 5)
{
    SetTitle("System Setup");
    // SetCurrentSetList writes through the object bound to field 0, so the set list has to keep
    // this index.
    auto* setList = MakeRow<AdjacentDatabasePresetNameValueField>(this, "Set List", {0, 12, 39, 10}, {39, 12, 89, 10});
    setList->SetDataType(kDataTypeSetList);
    SetField(0, setList);
    SetField(1, MakeRow<PlainField>(this, "Octave", {0, 22, 35, 10}, {35, 22, 12, 10}));
    SetField(2, MakeRow<PlainField>(this, "Transpose", {0, 32, 50, 10}, {50, 32, 63, 10}, " semitones"));
    SetField(3, MakeRow<PlainField>(this, "Tune", {0, 42, 25, 10}, {25, 42, 92, 10}));
    SetField(4, MakeRow<PlainField>(this, "System ID", {0, 52, 51, 10}, {51, 52, 17, 10}));
}

// ----- MIDI & USB. -----

UtilityScreenPage::MidiPage::MidiPage(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageFieldEdit(panel, screen, 4)
{
    SetTitle("MIDI & USB");
    SetField(0, MakeRow<PlainField>(this, "Global Channel", {0, 12, 66, 10}, {66, 12, 10, 10}));
    SetField(1, MakeRow<PlainField>(this, "Local Control", {0, 22, 62, 10}, {62, 22, 14, 10}));
    SetField(2, MakeRow<MidiClockField>(this, "Clock", {0, 32, 28, 10}, {28, 32, 47, 10}));
    // This row starts at 46 instead of 42, which leaves room for the separator that Draw puts at y
    // 43, below the clock row (32 to 41).
    SetField(3, MakeRow<PlainField>(this, "USB Network", {0, 46, 62, 10}, {62, 46, 31, 10}));
}

void UtilityScreenPage::MidiPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The fields are drawn first, so the separator and the restart note land on top of whatever
    // the base class paints.
    PanelScreenPageFieldEdit::Draw();
    // The font belongs to the screen and is shared with other drawing, so it is put back after the
    // small text.
    const int font = screen->GetFont();
    screen->DrawLine(0, 43, 127, 43, 1);
    screen->SetFont(kSmallFont);
    screen->DrawTextAt("NETWORK CHANGE REQUIRES RESTART", 1, 57);
    screen->SetFont(font);
}

// ----- Controllers. -----

UtilityScreenPage::ControllersPage::AftertouchCalibrationPopup::AftertouchCalibrationPopup(ControllersPage& page,
                                                                                          PanelBase* panel,
                                                                                          PanelObjectScreen* screen)
    : PopupMessageBase(screen)
    , mPage(page)
    , mCalibrator(panel, screen, 1, kCalibrationArea, "AFTERTOUCH CALIBRATION", false,
                  CalibrationPage::MakeRecord(panel, AftertouchCalibrator::kControlId))
{
}

// While shown, hiding goes through the page, so the calibrator is ended and the outcome reported
// whoever hides the popup. The page then calls HideOnly, which skips this override.
void UtilityScreenPage::ControllersPage::AftertouchCalibrationPopup::Hide()
{
    if (IsShown())
        mPage.FinishAftertouchCalibration();
    else
        PopupMessageBase::Hide();
}

UtilityScreenPage::ControllersPage::ControllersPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 4), mPopup(*this, panel, screen)
{
    SetTitle("Controllers");
    SetField(0, MakeRow<PlainField>(this, "Velocity Curve", {0, 12, 69, 10}, {69, 12, 59, 10}));
    SetField(1, MakeRow<PlainField>(this, "Aftertouch Curve", {0, 22, 81, 10}, {81, 22, 47, 10}));
    SetField(2, MakeRow<MovablePlainField>(this, "Convert Position", {0, 32, 78, 10}, {78, 32, 47, 10}));
    SetField(3, MakeRow<KnobModeField>(this, "Knob Mode", {0, 42, 52, 10}, {52, 42, 25, 10}));
    // Without a panel or a product the page behaves as if there were no aftertouch. This comes
    // after the SetField calls because SetHasAftertouch looks the fields up.
    ProductBaseWithBonjour* product = panel != nullptr ? ProductBaseWithBonjour::Find(panel->GetEngineContext()) : nullptr;
    SetHasAftertouch(product != nullptr && product->HasAftertouch());
}

// With aftertouch the four rows sit at y 12, 22, 32 and 42. Without it the curve at 22 is hidden,
// and Convert Position and Knob Mode move up to 22 and 32 to close the gap. Calling it again with
// the same value gives the same layout.
void UtilityScreenPage::ControllersPage::SetHasAftertouch(bool hasAftertouch)
{
    mHasAftertouch = hasAftertouch;
    if (PanelScreenFieldBase* curve = GetField(1))
        curve->SetVisible(hasAftertouch);
    if (auto* position = dynamic_cast<MovablePlainField*>(GetField(2)))
        position->MoveToRow(hasAftertouch ? 32 : 22);
    if (auto* knobMode = dynamic_cast<KnobModeField*>(GetField(3)))
        knobMode->MoveToRow(hasAftertouch ? 42 : 32);
}

// Forgets a Utility press made before the page became active: its release does not jump to System
// Setup, and "<" starts the calibration only after a new press.
void UtilityScreenPage::ControllersPage::ActivatePage()
{
    PanelScreenPageFieldEdit::ActivatePage();
    mUtilityHeld = false;
    mUtilityAlone = false;
}

void UtilityScreenPage::ControllersPage::DeactivatePage()
{
    // Ends a running calibration before the page goes away, so its popup does not outlive the
    // page. Unless a result was already set, it is reported as canceled.
    FinishAftertouchCalibration();
    PanelScreenPageFieldEdit::DeactivatePage();
}

void UtilityScreenPage::ControllersPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    if (!mHasAftertouch)
        return;
    const int font = screen->GetFont();
    screen->DrawLine(0, 53, 127, 53, 0);
    screen->SetFont(kSmallFont);
    screen->DrawTextAt("CALIBRATE AFTERTOUCH: UTILITY + <", 1, 57);
    screen->SetFont(font);
}

// The popup's own DrawContents is empty and the calibrator does the drawing, so the popup is shown
// before Begin. Clearing the result keeps an earlier success or failure from being reported if
// this run is canceled.
void UtilityScreenPage::ControllersPage::StartAftertouchCalibration()
{
    mPopup.Show(kPopupRect, false);
    mPopup.result = 0;
    mPopup.GetCalibrator().Begin();
}

// The common end for commit, cancel, leaving the page and hiding the popup. It may be called at
// any time: the calibrator is ended only when not idle, and a message appears only if the popup
// was still up, so a repeated call does not report twice.
void UtilityScreenPage::ControllersPage::FinishAftertouchCalibration()
{
    AftertouchCalibrator& calibrator = mPopup.GetCalibrator();
    if (calibrator.GetState() != ControllerCalibrator::kIdle)
        calibrator.End();
    if (!mPopup.IsShown())
        return;
    // Calling Hide here would come straight back into this method, because the popup still counts
    // as shown.
    mPopup.HideOnly();
    const char* text = mPopup.result == 1   ? "Calibration succeeded"
                       : mPopup.result == 2 ? "ERROR: Calibration failed"
                                            : "Calibration canceled";
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    if (TimedPopupMessage* message = panel != nullptr ? panel->GetMessagePopup() : nullptr)
        message->ShowMessage(text, 6, 0, kMessageTimeoutMs);
}

// Returns true when the switch is used up. A false result lets HandleSwitch go on with its normal
// handling.
bool UtilityScreenPage::ControllersPage::HandlePopupSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex();
    if (index == kUtilityInput) {
        // The release goes on to HandleSwitch, which must clear mUtilityHeld after the Utility +
        // "<" that opened the popup.
        if (!pressed)
            return false;
        // The closing press is used up here and never sets mUtilityAlone, so its release does not
        // also open System Setup.
        FinishAftertouchCalibration();
        return true;
    }
    // Perform and Shift are not taken by the rest of HandleSwitch either, so they pass out of this
    // page while the popup is up.
    if (index == kPerformInput || index == kShiftInput)
        return false;
    if (index == kEnterInput && pressed) {
        // Shift + Enter cancels: the result is still 0 from the start, which gives the "canceled"
        // message.
        if (IsShifted(GetPanel())) {
            FinishAftertouchCalibration();
            return true;
        }
        // Any outcome other than committed or failed leaves the popup open, so the user can carry
        // on and press Enter again.
        const int result = mPopup.GetCalibrator().TryCommit();
        if (result == ControllerCalibrator::kCommitted || result == ControllerCalibrator::kCommitFailed) {
            // Set before finishing, because FinishAftertouchCalibration picks its message from it.
            mPopup.result = result == ControllerCalibrator::kCommitted ? 1 : 2;
            FinishAftertouchCalibration();
        }
        return true;
    }
    // Remaining switches, and the release of Enter, are swallowed so that they can't edit the
    // fields behind the popup.
    return true;
}

// Tells a tap of Utility from its use as a modifier. Utility down, then up, opens System Setup.
// Utility down, "<" down, Utility up starts the calibration, and the release does nothing because
// the "<" press cleared mUtilityAlone.
bool UtilityScreenPage::ControllersPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (input == nullptr)
        return false;
    if (mPopup.IsShown() && HandlePopupSwitch(input, pressed))
        return true;
    if (input->GetIndex() == kUtilityInput) {
        mUtilityHeld = pressed;
        if (pressed) {
            mUtilityAlone = true;
            return true;
        }
        if (mUtilityAlone) {
            mUtilityAlone = false;
            FinishAftertouchCalibration();
            if (auto* group = dynamic_cast<UtilityScreenPage*>(GetParent()))
                group->ShowSystemSetup();
        }
        return true;
    }
    if (!pressed)
        return false;
    // Any other press while Utility is held turns it into a modifier, even if the combination has
    // no function here.
    mUtilityAlone = false;
    if (mUtilityHeld && mHasAftertouch && input->GetIndex() == kDecrementInput && !mPopup.IsShown()) {
        StartAftertouchCalibration();
        return true;
    }
    return false;
}

// Analog input matters only during calibration, and a control the calibrator does not accept is
// left for others to handle.
bool UtilityScreenPage::ControllersPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (!mPopup.IsShown())
        return false;
    return mPopup.GetCalibrator().ProcessAnalogInput(input, value) == ControllerCalibrator::kAccepted;
}

// ----- Global scale. -----

UtilityScreenPage::GlobalScalePage::GlobalScalePage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 8)
{
    SetTitle("Global Scale");
    // Two fields share the top row, spanning x 0 to 66 and 68 to 128, and both use font 1.
    auto* global = MakeRow<PlainField>(this, "Global Scale", {0, 12, 52, 10}, {52, 12, 14, 10});
    global->SetNameFont(1);
    global->SetValueFont(1);
    SetField(0, global);
    auto* active = MakeRow<OneBasedNumberNameValueField>(this, "Active Scale", {68, 12, 54, 10}, {122, 12, 6, 10});
    active->SetNameFont(1);
    active->SetValueFont(1);
    SetField(1, active);
    auto* first = MakeRow<AdjacentDatabasePresetNameValueField>(this, "1", {0, 22, 9, 10}, {9, 22, 102, 10});
    first->SetDataType(kDataTypeScale);
    SetField(2, first);
    SetField(3, new NoNameValueField(this, 0, PanelRect{114, 22, 14, 10}));
    auto* second = MakeRow<AdjacentDatabasePresetNameValueField>(this, "2", {0, 32, 9, 10}, {9, 32, 102, 10});
    second->SetDataType(kDataTypeScale);
    SetField(4, second);
    SetField(5, new NoNameValueField(this, 0, PanelRect{114, 32, 14, 10}));
    SetField(6, MakeRow<PlainField>(this, "Octave Selects Scale", {0, 42, 97, 10}, {97, 42, 14, 10}));
    SetField(7, MakeRow<LayerTransposeField>(this, "Transpose", {0, 52, 50, 10}, {50, 52, 78, 10}));
}

UtilityScreenPage::GlobalScalePage::~GlobalScalePage()
{
    // Lets go of the scale list while the page is still whole. A ChildAdded arriving later would
    // call BindScaleSlots on a page being destroyed.
    SetServerObject(nullptr, false);
}

// Slot 0 fills fields 2 and 3 and slot 1 fields 4 and 5, each a scale and its base key. It runs
// again for each child added to the list, since slots may appear after the first binding. A slot
// without a child gets null in both fields.
void UtilityScreenPage::GlobalScalePage::BindScaleSlots()
{
    ServerObject* list = GetServerObject();
    for (int slot = 0; slot < 2; ++slot) {
        Object* child = list != nullptr ? list->GetChildObject(slot) : nullptr;
        Bind(this, 2 + 2 * slot, ChildOf(child, "Scale Id"));
        Bind(this, 3 + 2 * slot, ChildOf(child, "Base Key"));
    }
}

// ----- Preferences. -----

void UtilityScreenPage::PreferencesPage::AutoPowerOffWarningPopup::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    if (!countdown) {
        screen->DrawTextAt("Auto Power-Off is enabled.", 6, 10);
        screen->DrawTextAt("The system will shut down", 6, 20);
        screen->DrawTextAt("after being idle for 4 hours.", 6, 30);
        screen->DrawTextAt("Change this setting in the", 6, 40);
        screen->DrawTextAt("Utility Preferences page.", 6, 50);
    } else {
        screen->DrawTextAt("The system has been idle", 6, 10);
        screen->DrawTextAt("for nearly 4 hours.", 6, 20);
        screen->DrawTextAt("So, it will be shut down in:", 6, 30);
        // Only 1 takes the singular: 1 gives "1 minute", while 0 and 5 give "0 minutes" and "5
        // minutes".
        const std::string text = std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s");
        screen->DrawText(text, PanelRect{22, 44, 84, 12}, 6, true, true, false);
    }
    screen->SetFont(font);
}

UtilityScreenPage::PreferencesPage::PreferencesPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageFieldEdit(panel, screen, 5), mWarning(screen)
{
    SetTitle("Preferences");
    // ShowAutoPowerOffNotice reads the setting from field 0, so this row must keep its index.
    SetField(0, MakeRow<PlainField>(this, "Auto Power-Off", {0, 12, 71, 10}, {71, 12, 37, 10}));
    SetField(1, MakeRow<DisplayBrightnessField>(this, "Display Brightness", {0, 22, 85, 10}, {85, 22, 15, 10}));
    SetField(2, MakeRow<PlainField>(this, "SST Hold Time", {0, 32, 68, 10}, {68, 32, 43, 10}));
    SetField(3, MakeRow<PlainField>(this, "Memory Protect", {0, 42, 78, 10}, {78, 42, 14, 10}));
    SetField(4, MakeRow<PlainField>(this, "Set List A1 at Power On", {0, 52, 107, 10}, {107, 52, 14, 10}));
}

// ----- Statistics and about. -----

UtilityScreenPage::StatsPage::StatsPage(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageFieldEdit(panel, screen, 5)
{
    // The rows share one split, names from 0 to 81 and values from 81 to 128, so the values line
    // up in a column.
    SetTitle("System Stats");
    SetField(0, MakeRow<CpuUsageField>(this, "CPU Usage", {0, 12, 81, 10}, {81, 12, 47, 10}));
    SetField(1, MakeRow<PlainField>(this, "Temperature", {0, 22, 81, 10}, {81, 22, 47, 10}, "\u00B0C"));
    SetField(2, MakeRow<PlainField>(this, "Sounding Voices", {0, 32, 81, 10}, {81, 32, 47, 10}));
    SetField(3, MakeRow<PlainField>(this, "Voice Stealing", {0, 42, 81, 10}, {81, 42, 47, 10}));
    SetField(4, MakeRow<AvailableStorageField>(this, "Available Storage", {0, 52, 81, 10}, {81, 52, 47, 10}));
}

UtilityScreenPage::AboutPage::AboutPage(PanelBase* panel, PanelObjectScreen* screen) : PanelScreenPageFieldEdit(panel, screen, 1)
{
    SetTitle("About");
    SetField(0, MakeRow<PlainField>(this, "Version", {0, 12, 37, 10}, {37, 12, 91, 10}));
}

// ----- The group. -----

UtilityScreenPage::UtilityScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
{
    SetTitleBar(kTitleBarHeight, 0, 0);
    SetButtonId(kPanelIndicator);
    // The indexes are fixed, since the typed getters and BindToSystemObjects look sub-pages up by
    // number. Slots 3 and 7 stay empty here, and the code that uses them copes with null.
    SetPage(0, new MainPage(panel, screen));
    SetPage(1, new MidiPage(panel, screen));
    SetPage(2, new ControllersPage(panel, screen));
    SetPage(4, new GlobalScalePage(panel, screen));
    SetPage(5, new PreferencesPage(panel, screen));
    SetPage(6, new StatsPage(panel, screen));
}

UtilityScreenPage::~UtilityScreenPage() = default;

// Makes the Utility switch the button of this page. It needs the page's index, so it runs once the
// page has been added instead of in the constructor.
void UtilityScreenPage::AddedToManager()
{
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().SetPageButtonTarget(kUtilityInput, GetPageIndex(), -1, -1, -1, -1, 0);
}

// Each index must match the SetField call in the sub-page's constructor, and a wrong one would
// quietly show another setting. It may be called with null objects, and the fields concerned then
// get null.
void UtilityScreenPage::BindToSystemObjects(Object* systemPreferences, Object* meters, Object* productRoot)
{
    PanelScreenPageBase* main = GetPage(0);
    Bind(main, 0, ChildOf(productRoot, "Set List Select"));
    Bind(main, 1, ChildOf(systemPreferences, "Octave Shift"));
    Bind(main, 2, ChildOf(systemPreferences, "Transpose"));
    Bind(main, 3, ChildOf(systemPreferences, "Master Tune"));
    Bind(main, 4, ChildOf(systemPreferences, "Network IP Node"));

    PanelScreenPageBase* midi = GetPage(1);
    Bind(midi, 0, ChildOf(systemPreferences, "Global Channel"));
    Bind(midi, 1, ChildOf(systemPreferences, "Local Control"));
    Bind(midi, 2, ChildOf(systemPreferences, "Midi Clock Source"));
    Bind(midi, 3, ChildOf(systemPreferences, "USB Gadget Mode"));

    if (ControllersPage* controllers = GetControllersPage()) {
        Bind(controllers, 0, ChildOf(systemPreferences, "Velocity Curve"));
        Bind(controllers, 1, ChildOf(systemPreferences, "Aftertouch Curve"));
        Bind(controllers, 2, ChildOf(systemPreferences, "Convert Position"));
        Bind(controllers, 3, ChildOf(productRoot, "Panel Knob Mode"));
        // Applies the unchanged flag again, so that the curve's visibility and the row positions
        // are right whatever binding did to the fields.
        controllers->SetHasAftertouch(controllers->HasAftertouch());
        // Gives the panel the stored knob mode at once, without waiting for an edit. A missing
        // object counts as mode 0.
        if (PanelBase* panel = GetPanel())
            panel->SetKnobMode(IntOf(ChildOf(productRoot, "Panel Knob Mode")));
    }

    if (MidiCCAssignPage* assign = GetMidiCCAssignPage())
        assign->BindMidiCCAssignments(productRoot);

    if (GlobalScalePage* scales = GetGlobalScalePage()) {
        Bind(scales, 0, ChildOf(systemPreferences, "Use Global Scale"));
        Bind(scales, 1, ChildOf(systemPreferences, "Scale"));
        // The list has to be set first, because BindScaleSlots reads it back from the page.
        scales->SetServerObject(ChildOf(systemPreferences, "Scale List"), false);
        scales->BindScaleSlots();
        Bind(scales, 6, ChildOf(productRoot, "Octave Switches Select Scale"));
        Bind(scales, 7, ChildOf(systemPreferences, "Patch/Prog/Perf Transpose"));
    }

    PanelScreenPageBase* preferences = GetPage(5);
    Bind(preferences, 0, ChildOf(systemPreferences, "Auto Power Off"));
    Bind(preferences, 1, ChildOf(productRoot, "Display Brightness"));
    Bind(preferences, 2, ChildOf(systemPreferences, "SST Hold Time"));
    Bind(preferences, 3, ChildOf(productRoot, "Memory Protect"));
    Bind(preferences, 4, ChildOf(productRoot, "Select Set List A1 At Power On"));
    // The stored brightness is applied to the screen right away. Without the object a default
    // value goes through the same conversion, so a contrast is set in either case.
    if (PanelObjectScreen* screen = GetScreen()) {
        ServerObject* brightness = ChildOf(productRoot, "Display Brightness");
        screen->SetContrast(DisplayBrightnessField::ContrastOf(brightness != nullptr ? brightness->GetValue()
                                                                                       : ParameterValue()));
    }

    PanelScreenPageBase* stats = GetPage(6);
    Bind(stats, 0, ChildOf(meters, "Average Total CPU Usage"));
    Bind(stats, 1, ChildOf(meters, "CPU Temperature"));
    Bind(stats, 2, ChildOf(meters, "Voice Count"));
    Bind(stats, 3, ChildOf(meters, "Voice Stealing"));
    Bind(stats, 4, ChildOf(meters, "Available Storage"));

    // Two levels share the name: the first lookup finds the Version object, the second its child
    // holding the value.
    Object* version = systemPreferences != nullptr ? systemPreferences->FindObjectByPath("Version") : nullptr;
    Bind(GetPage(7), 0, ChildOf(version, "Version"));
}

// The notice and the countdown use the same popup, so being shown is not enough. A visible
// countdown returns false and therefore does not swallow switches or take the encoder.
bool UtilityScreenPage::IsNoticeShown() const
{
    const PreferencesPage* preferences = GetPreferencesPage();
    return preferences != nullptr && const_cast<PreferencesPage*>(preferences)->GetWarningPopup().IsShown() &&
           !const_cast<PreferencesPage*>(preferences)->GetWarningPopup().countdown;
}

// Shows nothing when the setting reads 0, which includes a field that has not been bound yet.
void UtilityScreenPage::ShowAutoPowerOffNotice()
{
    PreferencesPage* preferences = GetPreferencesPage();
    if (preferences == nullptr || IntOf(preferences->GetField(0) != nullptr ? preferences->GetField(0)->GetServerObject()
                                                                            : nullptr) == 0)
        return;
    auto& popup = preferences->GetWarningPopup();
    // Set before Show, since DrawContents chooses its text by this flag.
    popup.countdown = false;
    popup.minutes = 0;
    if (PanelBase* panel = GetPanel())
        panel->SetAutoPowerOffWarningMayShow(true);
    popup.Show(kPopupRect, true);
}

// Does not look at the setting; the caller decides when a warning is due. If the popup is already
// up, as a notice or with an older count, it is redrawn with the new text instead of being shown
// again.
void UtilityScreenPage::ShowAutoPowerOffCountdown(int minutes)
{
    PreferencesPage* preferences = GetPreferencesPage();
    if (preferences == nullptr)
        return;
    auto& popup = preferences->GetWarningPopup();
    popup.countdown = true;
    popup.minutes = minutes;
    if (PanelBase* panel = GetPanel())
        panel->SetAutoPowerOffWarningMayShow(true);
    if (popup.IsShown())
        popup.RedrawPopup();
    else
        popup.Show(kPopupRect, true);
}

// Without force only a countdown is hidden. HideAutoPowerOffWarning(true) passes force as false,
// so a notice stays up until HandleSwitch or HandleRotaryEncoder closes it and uses up that input.
void UtilityScreenPage::HideAutoPowerOffPopup(bool force)
{
    PreferencesPage* preferences = GetPreferencesPage();
    if (preferences == nullptr)
        return;
    auto& popup = preferences->GetWarningPopup();
    if (popup.IsShown() && (force || popup.countdown))
        popup.Hide();
    // Hidden now (by this or by the page's own input handling before): the
    // panel's activity need not ask again until it is shown.
    if (!popup.IsShown()) {
        if (PanelBase* panel = GetPanel())
            panel->SetAutoPowerOffWarningMayShow(false);
    }
}

bool UtilityScreenPage::TakesRotaryEncoder() const
{
    return IsNoticeShown();
}

void UtilityScreenPage::ShowSystemSetup()
{
    // The sub-page is selected first, so a group already on screen needs only a redraw. Otherwise
    // the page manager is asked to bring it up at sub-page 0.
    SetSubPage(0);
    if (IsActive() && IsShownWithParents(this)) {
        Draw();
        return;
    }
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().ShowPage(PageLocation{GetPageIndex(), 0, -1, -1}, false);
}

// Writes through the object bound to the Set List field, so it has no effect before binding.
void UtilityScreenPage::SetCurrentSetList(std::int64_t rowId)
{
    PanelScreenPageBase* main = GetPage(0);
    PanelScreenFieldBase* field = main != nullptr ? main->GetField(0) : nullptr;
    if (ServerObject* object = field != nullptr ? field->GetServerObject() : nullptr)
        object->SetValue(ParameterValue(rowId), Object::DIRECT);
}

bool UtilityScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    // Checked before the visibility test, because the notice can cover another page. A press or a
    // release closes it and is used up.
    if (IsNoticeShown()) {
        GetPreferencesPage()->GetWarningPopup().Hide();
        return true;
    }
    // Events arrive here even when another page is showing. Without this test a hidden sub-page
    // could react, for example the controllers page claiming the Utility switch.
    if (IsActive() && IsShownWithParents(this))
        return PanelScreenPageGroupWithTitleBar::HandleSwitch(input, pressed);
    return false;
}

bool UtilityScreenPage::HandleAnalog(PanelObjectInput* input, float value)
{
    if (IsActive() && IsShownWithParents(this))
        return PanelScreenPageGroupWithTitleBar::HandleAnalog(input, value);
    return false;
}

// Takes the turn only when it closes the notice; a countdown or a hidden popup leaves it to
// others.
bool UtilityScreenPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    PreferencesPage* preferences = GetPreferencesPage();
    if (preferences == nullptr)
        return false;
    auto& popup = preferences->GetWarningPopup();
    if (popup.countdown)
        return false;
    // Remembered before hiding, because afterwards the popup would report that it is not shown.
    const bool shown = popup.IsShown();
    if (shown)
        popup.Hide();
    return shown;
}

// ----- The controller numbers. -----

int UtilityScreenPage::CachedNumber(int field) const
{
    // A missing page, a missing field and a field of another type all give -1, the same answer as
    // for no controller.
    MidiCCAssignPage* assign = GetMidiCCAssignPage();
    auto* cc = assign != nullptr ? dynamic_cast<MidiCCSelectNameValueField*>(assign->GetField(field)) : nullptr;
    return cc != nullptr ? cc->GetCachedNumber() : -1;
}

int UtilityScreenPage::GetPerformanceModKnobCC(int knob) const
{
    // Knobs 0 to 7 are fields 1 to 8. The range is not checked, and knob 8 would read the first
    // layer's first knob.
    return CachedNumber(1 + knob);
}

int UtilityScreenPage::GetLayerModKnobCC(int layer, int knob) const
{
    // Four layers of eight knobs follow from field 9: layer 1, knob 2 is 9 + 8 + 2 = 19, and layer
    // 3, knob 7 is the last at 40.
    return CachedNumber(9 + 8 * layer + knob);
}

int UtilityScreenPage::GetScaleSelectController() const
{
    MidiCCAssignPage* assign = GetMidiCCAssignPage();
    return assign != nullptr ? assign->GetScaleSelectCC() : -1;
}

Object* UtilityScreenPage::FindAssignedParameter(MidiMessageSource source, const MidiMessage& message) const
{
    MidiCCAssignPage* assign = GetMidiCCAssignPage();
    return assign != nullptr ? assign->FindModKnobForMidiCC(source, message) : nullptr;
}

std::pair<int, int> UtilityScreenPage::GetControllerAssignment(int input) const
{
    MidiCCAssignPage* assign = GetMidiCCAssignPage();
    return assign != nullptr ? assign->GetMidiCCForInput(input) : std::pair<int, int>{-1, -1};
}

std::vector<int> UtilityScreenPage::GetAssignedControllers() const
{
    MidiCCAssignPage* assign = GetMidiCCAssignPage();
    return assign != nullptr ? assign->GetAssignedControllers() : std::vector<int>{};
}

} // namespace Quorvane::CommonPanel
