/*
 * Runs the panel's modulation page and the popup steps that add or delete a modulation. Adding
 * takes two popups: in mAddNew a moved control or ENTER names the target, then in mSelectSource a
 * panel control or a MIDI message sets pendingSource, and ENTER creates the child object and
 * selects it on the main page. mSelectSource carries the target, its kind and the learned source
 * between those steps. Which MIDI messages the page takes depends on whether that popup is shown,
 * so PublishMidiTakes has to follow each change of it. The Mod button acts on release, and not if
 * another control was used meanwhile.
 */
#include "Products/Common/MainLib/Panel/ModScreenPage.h"

#include <cctype>

#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/ArpeggiatorSection.h"
#include "Products/Common/MainLib/Panel/CategoryValueSourceSelectScreenPageBase.h"
#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/FilterSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "Products/Common/MainLib/Panel/ModProcessorPages.h"
#include "Products/Common/MainLib/Panel/ModQuickFilterSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/ModScreenMainPage.h"
#include "Products/Common/MainLib/Panel/ModSourceField.h"
#include "Products/Common/MainLib/Panel/ModSourceSelectScreenPage.h"
#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "Storage/ServerObjectCast.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "UI/Panel/ModulationSources/ModulationSources.h"
#include "UI/Panel/PanelObjectBindingBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PanelScreenFieldBase.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "UI/Panel/PanelServerObjectListener.h"

namespace Quorvane::CommonPanel {

namespace {

// A context whose last source id is no higher than this makes the popup answer an unavailable
// source with "(Chan Src Only...)" instead of "(Waiting...)".
constexpr int kChannelLevelLastSource = 830;
constexpr int kVelocitySource = 253;
constexpr int kPitchBendSource = 243;
constexpr int kAftertouchSource = 244;
constexpr int kPolyAftertouchSource = 245;
// Equals the id ProcessMidi computes for controller 1 (1 + 4), so the panel's wheel and a MIDI mod
// wheel learn the same source.
constexpr int kModWheelSource = 5;
// Compared with a message's MidiMessageSource, unlike the constants above, which are modulation
// source ids.
constexpr int kGlobalChannelSource = 2;

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// A null object and a value of another type than INT both give the fallback, so callers can pass
// the result of FindChildByName straight in.
int IntOf(Object* object, int otherwise = 0)
{
    if (object == nullptr)
        return otherwise;
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : otherwise;
}

// Chooses between the two id ranges in ProcessMidi. These controllers map to controller + 4, which
// gives 5 to 71; the other learnable ones map to controller + 123, which gives 126 to 242. The
// ranges don't meet, and both stay below kPitchBendSource.
bool IsUnipolarController(int controller)
{
    return controller == 1 || controller == 2 || controller == 4 || controller == 11 ||
           (controller >= 64 && controller <= 67);
}

// Maps a channel command to its bit in a learn mask: 0x80 gives bit 0 and 0xE0 gives bit 6 (14 -
// 8). The command must be 0x80 or higher, or the shift count turns negative.
std::uint32_t CommandBit(int command)
{
    return 1u << ((command >> 4) - 8);
}

} // namespace

// ----- The popups. -----

void ModScreenPage::PopupMessageAddNewModulation::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    // The font is state of the shared screen, so each popup saves it here and puts it back after
    // drawing.
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("Add New Modulation", 6, 10);
    screen->DrawTextAt("Move a target knob, or", 6, 20);
    screen->DrawTextAt("press ENTER to modulate", 6, 30);
    screen->DrawTextAt("the current parameter.", 6, 40);
    screen->DrawTextAt("SHIFT-ENTER to cancel.", 6, 50);
    screen->SetFont(font);
}

void ModScreenPage::PopupMessageConfirmDelete::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("Delete modulation?", 6, 20);
    screen->DrawTextAt("Press ENTER to confirm,", 6, 30);
    screen->DrawTextAt("or any other key to cancel.", 6, 40);
    screen->SetFont(font);
}

// The redraw signal is bound to the panel's thread, so RedrawDue runs there although TimerCallback
// raises it from the timer's thread.
ModScreenPage::PopupMessageSelectSource::PopupMessageSelectSource(PanelObjectScreen* screen, FrontPanel& panel)
    : ModPopupMessage(screen)
    , mPanel(panel)
    , mRedraw(std::make_unique<PanelThread::Signal>(panel.GetThread(), [this] { RedrawDue(); }))
    , mSettling(&panel, *this)
{
}

ModScreenPage::PopupMessageSelectSource::~PopupMessageSelectSource()
{
    // The timer has to stop before mRedraw is released, because TimerCallback dereferences it.
    Stop(true);
    mRedraw.reset();
    SetServerObject(nullptr, false);
}

void ModScreenPage::PopupMessageSelectSource::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("Select a mod source", 6, 10);
    screen->DrawTextAt("via front panel or MIDI.", 6, 20);
    screen->DrawTextAt("Dest:", 6, 30);
    screen->DrawTextAt("Src:", 6, 40);
    screen->DrawTextAt("Press ENTER to continue", 6, 50);
    screen->DrawText(targetName, PanelRect{30, 30, 94, 10}, 0, false, false, false);
    screen->SetFont(font);
    // The source line has its own method because RedrawDue repaints it alone while the rest of the
    // popup stays as drawn.
    DrawSourceLine();
}

bool ModScreenPage::PopupMessageSelectSource::AcceptsMidiMessage(MidiMessageSource source,
                                                                 const MidiMessage& message) const
{
    if (source == kMidiSourceLocal)
        return true;
    PanelSectionSelectLayers* layers = mPanel.GetLayersSection();
    // A layer's volume can belong to a layer other than the selected one, so its own layer decides
    // which track's channel settings apply. Other targets use the selected layer, or layer 0
    // without a layers section.
    const int layer = targetKind == kLayerVolume ? targetLayer : (layers != nullptr ? layers->GetSelected() : 0);
    Object* track = mPanel.GetTrackContent(layer);
    if (track == nullptr)
        return false;
    // A track on the global channel is matched by where the message came from, and the channel in
    // its status byte isn't looked at.
    if (IntOf(track->FindChildByName("Use Global MIDI Channel")) != 0)
        return source == kGlobalChannelSource;
    const int status = message.GetStatus();
    // System messages (0xF0 and up) carry no channel. Without the 255, a clock byte 0xF8 would
    // read as channel 8. A status of 0xB3 gives channel 3, counted from zero.
    const int channel = status >= 0xF0 ? 255 : (status & 0x0F);
    return channel == IntOf(track->FindChildByName("MIDI Input Channel"));
}

void ModScreenPage::PopupMessageSelectSource::SetPendingMidiSource(int source)
{
    if (source == pendingSource)
        return;
    pendingSource = source;
    // While the popup is hidden the id is just stored, since DrawContents paints the current one
    // on the next show. While it is shown the redraw is delayed, so a burst of changes needn't
    // repaint the line each time.
    if (IsShown())
        StartIfStopped(kRedrawDelayMs);
}

void ModScreenPage::PopupMessageSelectSource::TimerCallback()
{
    // The timer's thread only signals; the line is drawn on the panel's
    // thread (which holds the object-tree lock there).
    PanelSettlingDelays::Firing firing(mSettling);
    // Makes the timer one-shot. Stopping before the signal is raised lets a source that arrives
    // from here on start the timer again and get its own redraw.
    Stop(false);
    mRedraw->Raise();
}

void ModScreenPage::PopupMessageSelectSource::RedrawDue()
{
    // The popup may have been hidden between the timer firing and this call on the panel's thread;
    // drawing then would paint over the page.
    if (IsShown())
        DrawSourceLine();
}

// Picks the text in rising priority: "(Waiting...)" without a target or learned source, then the
// channel-only hint for a context that ends at kChannelLevelLastSource or below, then the source's
// name if the context offers it. The name test comes last so that it replaces the hint.
void ModScreenPage::PopupMessageSelectSource::DrawSourceLine()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The draw layer is changed as well as the font, so both are restored at the end.
    const int layer = screen->GetDrawLayer();
    const int font = screen->GetFont();
    screen->SetDrawLayer(1);
    screen->SetFont(0);
    std::string text = "(Waiting...)";
    ServerObject* target = GetServerObject();
    if (target != nullptr && pendingSource != -1) {
        ModulationContext* context = target->GetModulationContext();
        if (context != nullptr && context->GetLastSourceId() <= kChannelLevelLastSource)
            text = "(Chan Src Only...)";
        if (context != nullptr && GetModulationSource(context, pendingSource) != nullptr)
            text = mPanel.GetModulationSources().GetName(pendingSource);
    }
    screen->DrawText(text, PanelRect{30, 40, 93, 10}, 0, true, false, false);
    screen->SetFont(font);
    screen->SetDrawLayer(layer);
}

void ModScreenPage::ModScreenLanePresetChangeListener::LanePresetChanged()
{
    if (MainPage* main = mPage.GetMainPage())
        main->LaneChanged(mLane);
}

// ----- The page. -----

ModScreenPage::ModScreenPage(FrontPanel* panel, PanelObjectScreen* screen)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
    , mFrontPanel(*panel)
    , mAddNew(screen)
    , mSelectSource(screen, *panel)
    , mConfirmDelete(screen)
    , mMessage(screen)
{
    SetButtonId(3);
    SetTitleBar(11, 0, 0);
    // Sub-page 0 is the one GetMainPage looks up. The two processor pages at 2 and 3 are reached
    // through GetProcessorPage(0) and GetProcessorPage(1).
    SetPage(1, new ListInfoPage(*this));
    SetPage(2, new ModProcessorPage(*this));
    SetPage(3, new ModProcessorPage(*this));
    SequencerSection* sequencer = panel->GetSequencerSection();
    // One listener for each value lane plus two more, so a sequencer with 4 value lanes gets 6,
    // and two exist even without a sequencer. A listener's position in the vector equals its lane
    // number, which Bind relies on.
    const int lanes = (sequencer != nullptr ? sequencer->GetMaxValueLaneCount() : 0) + 2;
    for (int lane = 0; lane < lanes; ++lane)
        mLaneListeners.push_back(std::make_unique<ModScreenLanePresetChangeListener>(*this, lane));
}

ModScreenPage::~ModScreenPage()
{
    // Detached while the page still exists, because LanePresetChanged reaches the main page
    // through mPage.
    for (auto& listener : mLaneListeners)
        listener->SetServerObject(nullptr, false);
    mMessage.Stop(true);
    mSelectSource.Stop(true);
}

// Selected layer 0 gives "A" and 2 gives "C"; without a layers section the result is "A".
std::string ModScreenPage::LayerLetter() const
{
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    return std::string(1, static_cast<char>('A' + (layers != nullptr ? layers->GetSelected() : 0)));
}

// Gives null when page 0 isn't set or has another type, so callers test the result before using
// it.
ModScreenPage::MainPage* ModScreenPage::GetMainPage() const
{
    return dynamic_cast<MainPage*>(GetPage(0));
}

ModScreenPage::ListInfoPage* ModScreenPage::GetListInfoPage() const
{
    return dynamic_cast<ListInfoPage*>(GetPage(1));
}

ModScreenPage::ModProcessorPage* ModScreenPage::GetProcessorPage(int index) const
{
    return dynamic_cast<ModProcessorPage*>(GetPage(2 + index));
}

ModScreenPage::ModProcessorPage* ModScreenPage::GetProcessorPageAsIs(int index) const
{
    return dynamic_cast<ModProcessorPage*>(GetPageAsIs(2 + index));
}

// Points the page at a new program: the main page gets the three objects, the info title gets the
// current layer letter, and each lane listener moves to the current wave sequence's lanes. It has
// to run again when those objects are replaced, or the listeners keep following the old ones.
void ModScreenPage::Bind(Object* program, Object* patch, Object* voice)
{
    if (MainPage* main = GetMainPage())
        main->Bind(program, patch, voice);
    if (ListInfoPage* info = GetListInfoPage())
        info->SetTitle(LayerLetter() + ": Mod List Info");
    SequencerSection* sequencer = mFrontPanel.GetSequencerSection();
    Object* waveSequence = sequencer != nullptr ? sequencer->GetServerObject() : nullptr;
    for (int lane = 0; lane < static_cast<int>(mLaneListeners.size()); ++lane) {
        Object* object = GetSequenceLaneObject(waveSequence, lane);
        // For lanes 2 and up the listener watches the parent of the lane object; lanes 0 and 1 are
        // watched directly.
        if (object != nullptr && lane >= 2)
            object = object->GetParent();
        mLaneListeners[static_cast<std::size_t>(lane)]->SetServerObject(AsServer(object), false);
    }
    if (IsThisPageShown())
        Draw();
}

// Publishes after hiding because AddMidiTakes tests whether mSelectSource is shown; otherwise
// learnable messages would still be held back from playing. mMessage is left alone, as it is a
// plain notice.
void ModScreenPage::HidePopups()
{
    mAddNew.Hide();
    mSelectSource.Hide();
    mConfirmDelete.Hide();
    PublishMidiTakes();
}

bool ModScreenPage::IsPopupOrEditModeOpen() const
{
    return mAddNew.IsShown() || mSelectSource.IsShown() || mConfirmDelete.IsShown();
}

void ModScreenPage::PublishMidiTakes() const
{
    mFrontPanel.PublishMidiTakes();
}

// Adds to the snapshot the messages that learning takes away from playing. The set has to agree
// with the cases where ProcessMidi returns true, so a change in one belongs in the other.
void ModScreenPage::AddMidiTakes(PanelMidiSnapshot& snapshot) const
{
    if (!mSelectSource.IsShown()) {
        // A selection page shown with its learn modifier held takes its own.
        auto* selector = dynamic_cast<const CategoryValueSourceSelectScreenPageBase*>(
            GetScreen()->GetPageManager().GetCurrentPage());
        if (selector != nullptr)
            selector->AddMidiTakes(snapshot);
        return;
    }
    // The learned messages on the channels the popup accepts.
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    const int layer = mSelectSource.targetKind == kLayerVolume ? mSelectSource.targetLayer
                                                               : (layers != nullptr ? layers->GetSelected() : 0);
    AddLearnChannels(mFrontPanel.GetTrackContent(layer), snapshot);
    // With the MIDI command values this sets bits 6, 5 and 2, which is 0x64. Note-ons are left out
    // because they teach velocity but must still sound.
    const std::uint8_t commands = static_cast<std::uint8_t>(
        CommandBit(MidiMessage::kPitchBend) | CommandBit(MidiMessage::kChannelPressure) | CommandBit(MidiMessage::kPolyPressure));
    for (int kind = 0; kind < 3; ++kind)
        snapshot.learnCommandMask[kind] |= commands;
    // Controllers 1 to 119 but the pedals (their messages still play).
    for (int controller = 1; controller <= 119; ++controller) {
        // Each mask word holds 64 controllers: controller 74 is bit 10 of word 1. Pedals 64 to 67
        // are skipped to match ProcessMidi, which learns them but returns false.
        if (controller < 64 || controller > 67)
            snapshot.learnControllerMask[controller >> 6] |= std::uint64_t{1} << (controller & 63);
    }
}

// Appends a modulation to the target and fills in its sources. Returns null without a target or
// when the child can't be created, and callers must check for that. An intensityModSource of 0
// means none and leaves that child value untouched.
ServerObject* ModScreenPage::AddModulation(ServerObject* target, int source, int intensityModSource)
{
    if (target == nullptr)
        return nullptr;
    // Read before the creation: the old child count is the index at which the new child is then
    // found.
    const int index = target->GetNumChildren();
    const Object::ChangeType kind = mFrontPanel.AreEditsUndoable() ? Object::EDIT : Object::DIRECT;
    // One undo step of its own, apart from whatever was edited before.
    mFrontPanel.BeginUndoTransaction(target, "Add Modulation");
    if (target->CreateChildObject(index, 1, kind) != 1)
        return nullptr;
    auto* modulation = AsServer(target->GetChildObject(index));
    if (modulation == nullptr)
        return nullptr;
    // Both source values are written as DIRECT whatever kind was chosen above, so the creation is
    // the one change that can be an EDIT.
    if (Object* sourceObject = modulation->FindChildByName("Source"))
        sourceObject->SetValue(ParameterValue(std::int32_t{source}), Object::DIRECT);
    if (intensityModSource != 0) {
        if (Object* intensity = modulation->FindChildByName("Intensity Mod Source"))
            intensity->SetValue(ParameterValue(std::int32_t{intensityModSource}), Object::DIRECT);
    }
    return modulation;
}

// Opens the second popup for the given target. The source lists are built here for this target, so
// the source page that ConfirmNewModulation may open already matches it.
void ModScreenPage::BeginSelectSource(ServerObject* target)
{
    auto* sources = dynamic_cast<ModSourceSelectScreenPage*>(GetScreen()->GetPageManager().GetPage(kSourcePage));
    if (sources != nullptr)
        sources->BuildSourceLists(target);
    // For a layer volume ClassifyTarget also fills in the popup's object, layer and name. Kinds up
    // to kLayerKnob get their object and name in the branch below.
    mSelectSource.targetKind = ClassifyTarget(target);
    if (mSelectSource.targetKind <= kLayerKnob) {
        mSelectSource.SetServerObject(target, false);
        MainPage* main = GetMainPage();
        mSelectSource.targetName = main != nullptr ? main->GetTargetName(target) : MainPage::kNoTargetName;
    }
    // Clears the id left from an earlier use, so the popup opens with "(Waiting...)" and a quick
    // ENTER can't reuse an old source.
    mSelectSource.pendingSource = -1;
    mSelectSource.Show(PanelRect{2, 7, 124, 54}, false);
    // Has to come after Show, since AddMidiTakes adds the learnable messages while the popup is
    // shown.
    PublishMidiTakes();
}

// With resetFilter the quick filter goes back to showing all and the list is rebuilt, so a
// modulation just added isn't filtered out of view. The title bar is redrawn too because it
// carries the filter's name.
void ModScreenPage::ShowMainPage(bool resetFilter, int subPage)
{
    if (resetFilter) {
        if (auto* filter = dynamic_cast<ModQuickFilterSelectScreenPage*>(GetScreen()->GetPageManager().GetPage(kQuickFilterPage)))
            filter->ShowAll();
        if (MainPage* main = GetMainPage()) {
            if (main->IsActive() && IsShownWithParents(main))
                DrawTitleBar();
            main->RebuildModulationList();
        }
    }
    GetScreen()->GetPageManager().ShowPage(PageLocation{GetPageIndex(), subPage, -1, -1}, false);
}

void ModScreenPage::ShowCantBeModulated()
{
    mMessage.ShowTwoLines("Sorry - this parameter", "can't be modulated.", 6, 0, kCantModulateMs);
}

// Handles ENTER in the first popup: the target is the field under the cursor of whichever page is
// current, not just of this one. A page without a current field, or a field that can't take a
// child, ends in the notice.
void ModScreenPage::ModulateCurrentParameter()
{
    mAddNew.Hide();
    PanelScreenPageManager& pages = GetScreen()->GetPageManager();
    PanelScreenPageBase* page = pages.GetCurrentPage();
    PanelScreenFieldBase* field = page != nullptr ? page->GetField(page->GetCurrentFieldIndex()) : nullptr;
    if (field != nullptr && field->CanAddChild())
        BeginSelectSource(field->GetServerObject());
    else
        ShowCantBeModulated();
    PublishMidiTakes();
}

// Creates the modulation from what the popup has gathered, then moves to the main page with the
// new row selected. Without a usable source it still creates one, with source 0, and opens the
// source page so the user can choose.
void ModScreenPage::ConfirmNewModulation()
{
    ServerObject* target = mSelectSource.GetServerObject();
    int source = 0;
    if (target != nullptr && mSelectSource.pendingSource != -1) {
        ModulationContext* context = target->GetModulationContext();
        // An id the target's context doesn't offer counts as nothing learned, which agrees with
        // the source line not showing a name for it.
        if (context != nullptr && GetModulationSource(context, mSelectSource.pendingSource) != nullptr)
            source = mSelectSource.pendingSource;
    }
    // Noted before the swap below, where source becomes the fixed one and no longer tells whether
    // anything was learned.
    const bool learned = source != 0;
    int intensityModSource = 0;
    // The target already determines the source here, so the learned one controls the intensity:
    // learning the mod wheel stores fixedSource as "Source" and 5 as "Intensity Mod Source".
    if (mSelectSource.targetKind == kFixedSource) {
        intensityModSource = source;
        source = mSelectSource.fixedSource;
    }
    ServerObject* modulation = AddModulation(target, source, intensityModSource);
    // When nothing was created the popup stays open with its target and pending source unchanged.
    if (modulation == nullptr)
        return;
    mSelectSource.Hide();
    PublishMidiTakes();
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    // The new modulation belongs to a layer that isn't on display, so that layer is selected
    // before the main page is shown. The filter is reset ahead of the switch, which is why
    // ShowMainPage gets false here.
    if (mSelectSource.targetKind == kLayerVolume && layers != nullptr && mSelectSource.targetLayer != layers->GetSelected()) {
        if (auto* filter = dynamic_cast<ModQuickFilterSelectScreenPage*>(GetScreen()->GetPageManager().GetPage(kQuickFilterPage)))
            filter->ShowAll();
        layers->SelectLayer(mSelectSource.targetLayer);
        ShowMainPage(false, 0);
    } else {
        ShowMainPage(true, 0);
    }
    MainPage* main = GetMainPage();
    if (main == nullptr)
        return;
    if (learned) {
        main->SelectModulationOfObject(modulation, 1);
        return;
    }
    // With nothing learned the cursor goes to the source still to be chosen: field 2, the
    // intensity source, for a fixed source, otherwise field 0.
    const int field = mSelectSource.targetKind == kFixedSource ? 2 : 0;
    main->SelectModulationOfObject(modulation, field);
    if (auto* sourceField = dynamic_cast<ModSourceNameValueField*>(main->GetField(field))) {
        if (sourceField->GetServerObject() != nullptr)
            sourceField->OpenSourcePage();
    }
}

void ModScreenPage::DeleteSelectedModulation()
{
    if (MainPage* main = GetMainPage())
        main->DeleteSelectedModulation();
}

// ----- Input. -----

bool ModScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    const int id = input->GetIndex();
    if (id == kModInput || id == kEnterInput) {
        // The learn modifiers: what the hand-off takes may change, once the
        // panel has taken this switch's new state.
        GetPanel()->GetThread().Post([this] { PublishMidiTakes(); });
    }
    if (id == kModInput) {
        if (pressed) {
            mModHeld = true;
            MainPage* main = GetMainPage();
            // Shift with Mod asks for deletion, and only with the list in view and at least one
            // row in it. It returns before mModAlone is set, so releasing Mod doesn't close the
            // popup again.
            if (mFrontPanel.IsShifted() && IsThisPageShown() && main != nullptr && main->IsActive() &&
                main->GetRowCount() > 0) {
                HidePopups();
                mConfirmDelete.Show(PanelRect{2, 14, 124, 42}, false);
                return true;
            }
            mModAlone = true;
            return true;
        }
        mModHeld = false;
        // mModAlone is cleared by moving an analog control, by ENTER and by pressing another
        // button except Shift. The release then belongs to that combination and must not change
        // the page.
        if (!mModAlone)
            return true;
        mModAlone = false;
        // From within this page Mod goes back to the main list; from elsewhere it returns to the
        // sub-page last used.
        const int subPage = IsThisPageShown() ? 0 : GetSubPage();
        if (IsPopupOrEditModeOpen()) {
            HidePopups();
            ShowMainPage(false, 0);
        } else {
            // Leaving the quick filter page with Mod resets the filter to show all.
            const bool onShowPage = GetScreen()->GetPageManager().GetCurrentPageIndex() == kQuickFilterPage;
            ShowMainPage(onShowPage, subPage);
        }
        return true;
    }
    // Both are passed on before the popup checks below, so ENTER doesn't dismiss the delete popup
    // before HandleEnter can confirm it. Shift leaves mModAlone set, so pressing it during a Mod
    // press doesn't cancel the release action.
    if (id == kShiftInput || id == kEnterInput) {
        if (id == kEnterInput)
            mModAlone = false;
        return false;
    }
    // Tested before mModAlone is cleared, so letting go of a button held since before Mod doesn't
    // count as a combination.
    if (!pressed)
        return false;
    mModAlone = false;
    if (mModHeld) {
        PanelScreenPageManager& pages = GetScreen()->GetPageManager();
        if (id == kIncrementInput) {
            // The page left after this pop is the one whose current field ModulateCurrentParameter
            // reads if ENTER follows.
            if (!pages.GetHistory().empty())
                pages.PopPage(false, true);
            HidePopups();
            mAddNew.Show(PanelRect{2, 7, 124, 54}, false);
            return true;
        }
        if (id == kDecrementInput) {
            pages.ShowPage(PageLocation{GetPageIndex(), 1, -1, -1}, false);
            if (ListInfoPage* info = GetListInfoPage()) {
                if (ModQuickFilterSelectField* show = info->GetShowField())
                    show->OpenShowPage();
            }
            return true;
        }
        // While Mod is held other buttons skip the popup handlers below.
        return false;
    }
    if (mAddNew.IsShown())
        return HandleSwitchForNewModulation(id);
    if (mSelectSource.IsShown())
        return HandleSwitchForSourceSelect(id);
    if (mConfirmDelete.IsShown()) {
        // Any other button cancels the deletion, and the false return lets it do its usual job as
        // well.
        mConfirmDelete.Hide();
        return false;
    }
    return false;
}

// The same movement means different things by popup: in the first it names the target, in the
// second the source. Both return true, unlike a movement with neither popup open.
bool ModScreenPage::HandleAnalog(PanelObjectInput* input, float value)
{
    mModAlone = false;
    const int id = input->GetIndex();
    if (mAddNew.IsShown()) {
        mAddNew.Hide();
        if (!IsInputModulatable(id))
            ShowCantBeModulated();
        else
            SelectTargetOfInput(id);
        PublishMidiTakes();
        return true;
    }
    if (mSelectSource.IsShown()) {
        SelectSourceOfInput(id, value);
        return true;
    }
    return false;
}

bool ModScreenPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    // Turns are swallowed while a popup is open, so the cursor and values of the page beneath
    // don't move.
    if (IsPopupOrEditModeOpen())
        return true;
    return PanelScreenPageGroupWithTitleBar::HandleRotaryEncoder(input, delta);
}

// Popups come first and work whichever page is beneath them: plain ENTER accepts and SHIFT-ENTER
// cancels. The group's own ENTER handling runs only when this page is shown.
bool ModScreenPage::HandleEnter()
{
    mModAlone = false;
    const bool shifted = mFrontPanel.IsShifted();
    if (mAddNew.IsShown()) {
        if (shifted)
            HidePopups();
        else
            ModulateCurrentParameter();
        return true;
    }
    if (mSelectSource.IsShown()) {
        if (shifted)
            HidePopups();
        else
            ConfirmNewModulation();
        return true;
    }
    if (mConfirmDelete.IsShown()) {
        if (shifted) {
            HidePopups();
        } else {
            mConfirmDelete.Hide();
            DeleteSelectedModulation();
            mMessage.ShowMessage("Modulation deleted", 6, 0, kDeletedMs);
        }
        return true;
    }
    if (IsThisPageShown())
        return PanelScreenPageGroupWithTitleBar::HandleEnter();
    return false;
}

bool ModScreenPage::HandleSwitchForNewModulation(int input)
{
    if (input == kTapTempoInput) {
        mAddNew.Hide();
        BeginSelectSource(AsServer(mFrontPanel.GetPerformanceObject() != nullptr
                                       ? mFrontPanel.GetPerformanceObject()->FindChildByName("Tempo")
                                       : nullptr));
        return true;
    }
    // These inputs close the popup with the notice. An input not handled here returns false and
    // leaves the popup waiting.
    if (input == 18 || input == 27 || input == 30 || input == 31 || input == 32) {
        mAddNew.Hide();
        ShowCantBeModulated();
        PublishMidiTakes();
        return true;
    }
    return false;
}

// Goes from input to section listener to binding to the bound object. Tempo is looked up directly
// because it sits in the performance object. If a step yields nothing, no second popup opens, and
// HandleAnalog has already hidden the first.
void ModScreenPage::SelectTargetOfInput(int input)
{
    if (input == kTapTempoInput) {
        Object* performance = mFrontPanel.GetPerformanceObject();
        BeginSelectSource(AsServer(performance != nullptr ? performance->FindChildByName("Tempo") : nullptr));
        return;
    }
    PanelServerObjectListener* owner = GetInputOwner(input);
    PanelObjectBindingBase* binding = owner != nullptr ? owner->FindBinding(input, true) : nullptr;
    if (binding != nullptr && binding->GetServerObject() != nullptr)
        BeginSelectSource(binding->GetServerObject());
}

// Names the listener whose bindings cover an input. For 16 and 17 that is the currently selected
// effect, so the same knob can lead to different targets. An absent section or an unlisted input
// gives null.
PanelServerObjectListener* ModScreenPage::GetInputOwner(int input)
{
    switch (input) {
    case 16:
    case 17:
        if (EffectsSection* effects = mFrontPanel.GetEffectsSection())
            return effects->GetSelectedEffectListener();
        return nullptr;
    case 19:
        return mFrontPanel.GetFilterSection();
    case 20:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        if (EnvelopeSection* envelopes = mFrontPanel.GetEnvelopeSection())
            return envelopes->GetEnvelopeListener();
        return nullptr;
    case 28:
    case 29:
        if (LfoSection* lfos = mFrontPanel.GetLfoSection())
            return lfos->GetLfoListener();
        return nullptr;
    case 32:
        return mFrontPanel.GetArpeggiatorSection();
    default:
        return nullptr;
    }
}

// The position isn't used: any movement of one of these three controls picks it as the source, and
// other inputs change nothing.
void ModScreenPage::SelectSourceOfInput(int input, float position)
{
    if (input == kModWheelInput)
        mSelectSource.SetPendingMidiSource(kModWheelSource);
    else if (input == kAftertouchInput)
        mSelectSource.SetPendingMidiSource(kAftertouchSource);
    else if (input == kPitchWheelInput)
        mSelectSource.SetPendingMidiSource(kPitchBendSource);
}

// Besides returning the kind, this fills in mSelectSource's object, layer and name for a layer
// volume, so it isn't a pure query.
int ModScreenPage::ClassifyTarget(ServerObject* parameter)
{
    if (parameter == nullptr)
        return kOrdinary;
    const std::string path = parameter->GetFullPath();
    if (path.find("|Object|Output|Volume") == std::string::npos)
        return kOrdinary;
    // The layer: the track slot that holds the content ("Tracks|n|Object|
    // Output|Volume"), among the children of "Tracks".
    Object* track = parameter;
    // Three steps up lead from Volume over Output and Object to the slot. For
    // "Tracks|1|Object|Output|Volume" the slot is child 1, so the name becomes "Layer B Volume".
    for (int i = 0; i < 3 && track != nullptr; ++i)
        track = track->GetParent();
    Object* tracks = track != nullptr ? track->GetParent() : nullptr;
    const int layer = tracks != nullptr ? tracks->GetChildIndex(track) : 0;
    mSelectSource.SetServerObject(parameter, false);
    // A missing parent or a negative index falls back to layer 0, which keeps the letter at 'A' or
    // later.
    mSelectSource.targetLayer = std::max(layer, 0);
    mSelectSource.targetName = "Layer " + std::string(1, static_cast<char>('A' + mSelectSource.targetLayer)) + " Volume";
    return kLayerVolume;
}

// The id is set later from the task queue, so ProcessMidi may post the same one several times
// before pendingSource changes. SetPendingMidiSource drops the repeats.
void ModScreenPage::PostPendingSource(int source)
{
    GetPanel()->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner,
                                                              [this, source] { mSelectSource.SetPendingMidiSource(source); });
}

// True means the message was taken for learning, false that it goes on to play. Some messages do
// both: they are learned and still return false.
bool ModScreenPage::ProcessMidi(MidiMessageSource source, const MidiMessage& message)
{
    if (!mSelectSource.IsShown() || !mSelectSource.AcceptsMidiMessage(source, message))
        return false;
    // Drops the channel, which AcceptsMidiMessage has already checked: 0xB3 becomes 0xB0.
    const int command = message.GetStatus() & 0xF0;
    switch (command) {
    case MidiMessage::kControlChange: {
        const int controller = message.GetData1() & 0x7F;
        // Controller 0 and the channel-mode controllers (120 to 127) stand
        // for no source: nothing is learned and the message plays.
        if (controller < 1 || controller > 119)
            return false;
        // Controller 1 gives 5, pedal 64 gives 68, and controller 74 gives 197.
        const int id = IsUnipolarController(controller) ? controller + 4 : controller + 123;
        if (id != mSelectSource.pendingSource)
            PostPendingSource(id);
        // The pedals are learned but keep playing, so a held sustain pedal still gets its release
        // while the popup is open.
        return controller < 64 || controller > 67;
    }
    case MidiMessage::kPitchBend:
        if (mSelectSource.pendingSource != kPitchBendSource)
            PostPendingSource(kPitchBendSource);
        return true;
    case MidiMessage::kChannelPressure:
        if (mSelectSource.pendingSource != kAftertouchSource)
            PostPendingSource(kAftertouchSource);
        return true;
    case MidiMessage::kPolyPressure:
        if (mSelectSource.pendingSource != kPolyAftertouchSource)
            PostPendingSource(kPolyAftertouchSource);
        return true;
    case MidiMessage::kNoteOn:
        // A note-on with velocity 0 is a note-off by MIDI convention and teaches nothing. Notes
        // return false either way, so they sound during learning.
        if ((message.GetData2() & 0x7F) != 0 && mSelectSource.pendingSource != kVelocitySource)
            PostPendingSource(kVelocitySource);
        return false;
    default:
        return false;
    }
}

// ----- Drawing. -----

void ModScreenPage::DrawTitleBar()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageGroupWithTitleBar::DrawTitleBar();
    MainPage* main = GetMainPage();
    // The filter's name belongs to the list, so other sub-pages keep the plain title bar.
    if (main == nullptr || !main->IsActive() || !IsShownWithParents(main))
        return;
    auto* filter = dynamic_cast<ModQuickFilterSelectScreenPage*>(GetScreen()->GetPageManager().GetPage(kQuickFilterPage));
    if (filter == nullptr)
        return;
    // Taken as a copy, so the upper-casing doesn't alter the filter's own entry.
    std::string name = filter->GetShowEntry().name;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int font = screen->GetFont();
    screen->SetFont(4);
    screen->DrawText(name, PanelRect{39, 3, 57, 7}, 1, true, true, false);
    screen->SetFont(font);
}

// ----- The front panel's refreshes. -----

void ModScreenPage::EffectChanged(int slot)
{
    if (MainPage* main = GetMainPage())
        main->EffectChanged(slot);
}

void ModScreenPage::FilterChanged()
{
    if (MainPage* main = GetMainPage())
        main->FilterChanged();
}

void ModScreenPage::LanesChanged()
{
    if (MainPage* main = GetMainPage())
        main->LanesChanged();
}

} // namespace Quorvane::CommonPanel
