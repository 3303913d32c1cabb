/*
 * Lets one row of switches and LEDs pick favorites in mode 0 and sequence steps in mode 1.
 * Switches enter through HandleRowSwitch, which takes out bank selection and passes the rest to
 * the base class, whose choices come back through ItemSelected and StepSelected. A lane preset
 * choice can be pending for one lane; it blinks that lane's LEDs, stops the row from following the
 * playing step there, and ends by a chosen preset, a repeated ENTER gesture or a mode change. The
 * timer raises a signal, and the LED work runs on the panel's thread.
 */
#include "Products/Common/MainLib/Panel/FavoritesSection.h"

#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/SequencerLanePageInterface.h"
#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "Products/Common/MainLib/Panel/SoundBrowserPageInterface.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane::CommonPanel {

namespace {

// Used while the base class is being constructed, before this section's own members exist, so it
// may use constants but no member.
PanelSectionFavoritesSteps::Layout MakeLayout()
{
    PanelSectionFavoritesSteps::Layout layout;
    layout.modeInputFirst = FavoritesSection::kSetListInput;
    layout.modeLedFirst = 19;
    layout.extraInput = FrontPanel::kShiftInput;
    layout.bankCount = FavoritesSection::kBankCount;
    layout.bankLedFirst = 24;
    layout.stepCount = FavoritesSection::kStepCount;
    layout.stepInputFirst = FavoritesSection::kFirstStepInput;
    layout.stepLedFirst = FrontPanel::kFirstStepLed;
    layout.gateMode = 2;
    return layout;
}

// Rounds up, so a partly filled bank counts: no items give 0 banks, kStepCount items give 1, and
// one item more gives 2.
int UsedBanks(int itemCount)
{
    return (itemCount + FavoritesSection::kStepCount - 1) / FavoritesSection::kStepCount;
}

} // namespace

FavoritesSection::LaneBlinker::LaneBlinker(FavoritesSection& section, int firstLed)
    : firstLaneLed(firstLed)
    , mSection(section)
    , mSignal(std::make_unique<PanelThread::Signal>(section.GetFrontPanel().GetThread(), [this] {
        // A tick raised before a stop does nothing after it.
        if (IsRunning())
            Tick();
    }))
{
}

FavoritesSection::LaneBlinker::~LaneBlinker()
{
    // The timer must be stopped before the signal is destroyed, because its callback raises that
    // signal.
    Stop(true);
    mSignal.reset();
}

void FavoritesSection::LaneBlinker::Tick()
{
    // One phase drives both LEDs, so lane and step blink together. The step LED is left alone
    // during bank selection or when another lane is selected, because the row then shows something
    // else.
    phase = !phase;
    FrontPanel& panel = mSection.GetFrontPanel();
    const LedColour colour = phase ? LedColour::On() : LedColour::Off();
    if (PanelObjectLed* led = panel.GetLed(firstLaneLed + lane))
        led->SetColour(0, colour);
    if (!mSection.IsBankSelectActive() && mSection.GetSelectedLane() == lane) {
        if (PanelObjectLed* led = panel.GetLed(FrontPanel::kFirstStepLed + step))
            led->SetColour(0, colour);
    }
}

// The panel must not be null. The blinker's constructor asks this section for its front panel, so
// mFrontPanel has to be initialised before mLaneBlinker.
FavoritesSection::FavoritesSection(FrontPanel* panel, ServerObject* selection, Object* list, std::int64_t defaultItem,
                                   int firstLaneLed)
    : PanelSectionFavoritesSteps(panel, MakeLayout())
    , mFrontPanel(*panel)
    , mLaneBlinker(*this, firstLaneLed)
{
    SetSelection(selection);
    SetList(list);
    SetDefaultItem(defaultItem);
    for (DoubleTapDetector& detector : mDoubleTaps)
        detector.Reset(panel->Now());
}

FavoritesSection::~FavoritesSection()
{
    mLaneBlinker.Stop(true);
}

// Falls back to lane 0 without a sequencer section; UpdateSequenceSteps shows no playing step for
// that lane.
int FavoritesSection::GetSelectedLane() const
{
    SequencerSection* sequencer = mFrontPanel.GetSequencerSection();
    return sequencer != nullptr ? sequencer->GetSelected() : 0;
}

bool FavoritesSection::IsWriteHeld() const
{
    PanelObjectInput* write = mFrontPanel.GetInput(kWriteInput);
    return write != nullptr && write->GetValue() != 0.0f;
}

// Tries the bank gestures first: SHIFT with a row switch, then a double tap. The first tap still
// reaches the base class as an ordinary choice; the tap that completes the pair does not. With
// WRITE held, both gestures are off and the switch goes to the base class.
void FavoritesSection::HandleRowSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex();
    const int row = index - kFirstStepInput;
    const bool isRow = row >= 0 && row < kStepCount;
    const bool writeHeld = IsWriteHeld();
    if (mFrontPanel.IsShifted() && pressed && isRow && row < kBankCount && !writeHeld) {
        // Selecting a bank without items does nothing, but the press is consumed so that it does
        // not pick a step instead.
        if (row < UsedBanks(GetItemCount()))
            StartBankSelect(row);
        return;
    }
    if (!mFrontPanel.IsShifted() && !writeHeld && isRow) {
        // The detector needs releases as well as presses, so both are fed to it.
        if (mDoubleTaps[static_cast<std::size_t>(row)].Update(pressed, mFrontPanel.Now()).completed) {
            SelectBankIfAvailable(row);
            return;
        }
    }
    if ((index == kSetListInput || index == kSeqStepsInput) && pressed && !mFrontPanel.IsHistoryEmpty()) {
        if (PanelScreenPageManager* pages = mFrontPanel.GetPageManager())
            pages->PopPage(false, false);
    }
    PanelSectionFavoritesSteps::HandleRowSwitch(input, pressed);
}

// A double tap can come from a row beyond the last bank, hence the range check here.
void FavoritesSection::SelectBankIfAvailable(int bank)
{
    if (bank >= 0 && bank < kBankCount && bank < UsedBanks(GetItemCount()))
        StartBankSelect(bank);
}

int FavoritesSection::GetItemCount()
{
    if (GetCurrentMode() == 0)
        return kFavoriteCount;
    // Outside a wave sequence there are no steps. A count of 0 also makes UsedBanks 0, which
    // blocks bank selection.
    if (!mFrontPanel.IsWaveSequenceZone())
        return 0;
    auto* lanes = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage);
    return lanes != nullptr ? lanes->GetCurrentStepCount() : 0;
}

int FavoritesSection::GetSelectedItem()
{
    CommonRootObject* root = mFrontPanel.GetProductRoot();
    if (root != nullptr && root->GetSelectSetListA1AtPowerOn().GetValue().GetAsInt() != 0)
        return 0;
    return PanelSectionFavoritesSteps::GetSelectedItem();
}

void FavoritesSection::ItemSelected(int item)
{
    mFrontPanel.ShowPage(kPerformPage, 0, 0);
}

void FavoritesSection::StepSelected(int item)
{
    if (auto* lanes = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage))
        lanes->SelectStep(item);
    LanePresetRule(item, false);
}

// Decides what a chosen step means for the pending preset choice. Say lane 2 is pending: ENTER
// with a step on lane 2 cancels it, ENTER with a step on lane 3 ends it and starts one there, and
// a plain step on lane 2 moves the choice to that step. A step from the lane page does not count
// as an ENTER gesture.
void FavoritesSection::LanePresetRule(int step, bool fromLanePage)
{
    const int lane = GetSelectedLane();
    if (!fromLanePage && mFrontPanel.IsEnterHeld()) {
        if (mLanePresetPending && mPendingLane == lane) {
            CancelLanePresetSelection(true);
            return;
        }
        if (mLanePresetPending)
            CancelLanePresetSelection(true);
        StartLanePresetSelection(step);
        return;
    }
    if (mLanePresetPending && mPendingLane == lane)
        StartLanePresetSelection(step);
}

void FavoritesSection::ModeChanged(int mode)
{
    CancelLanePresetSelection(true);
    LayerChanged();
}

// On leaving mode 0 this returns false and sets nothing. Otherwise the row takes the lane page's
// current step, or -1 when there is no such page.
bool FavoritesSection::ModeChanging()
{
    if (GetCurrentMode() == 0)
        return false;
    auto* lanes = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage);
    SetBankAndPosition(lanes != nullptr ? lanes->GetCurrentStep() : -1, 1);
    return true;
}

void FavoritesSection::UpdateLeds()
{
    if (mFrontPanel.IsPageShown(kSoundBrowserPage))
        return;
    PanelSectionFavoritesSteps::UpdateLeds();
}

// A modal lane page, bank selection or category selection blocks following. A pending preset
// choice blocks it just for its own lane, so other lanes still follow.
bool FavoritesSection::CanFollowPlayingStep()
{
    auto* lanes = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage);
    if (lanes != nullptr && lanes->IsInModalState())
        return false;
    if (IsBankSelectActive())
        return false;
    auto* browser = mFrontPanel.FindPage<SoundBrowserPageInterface>(kSoundBrowserPage);
    if (browser != nullptr && browser->IsCategorySelectionActive())
        return false;
    return !mLanePresetPending || GetSelectedLane() != mPendingLane;
}

void FavoritesSection::LayerChanged()
{
    if (GetCurrentMode() == 1 && !mFrontPanel.IsWaveSequenceZone())
        SetBankAndPosition(-1, 1);
}

void FavoritesSection::CancelLanePresetSelection(bool refresh)
{
    if (!mLanePresetPending)
        return;
    // Cleared before the refresh, so code that asks during it no longer sees a pending choice.
    mLanePresetPending = false;
    StopLaneBlink();
    if (refresh) {
        if (auto* lanes = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage))
            lanes->Refresh();
    }
}

void FavoritesSection::StartLanePresetSelection(int step)
{
    if (auto* lanes = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage))
        lanes->OpenLanePresetChoice(step);
    mLaneBlinker.lane = GetSelectedLane();
    // Maps the step to its place in the row. The second modulo keeps it non-negative: step -1
    // becomes kStepCount - 1, and step kStepCount becomes 0.
    mLaneBlinker.step = ((step % kStepCount) + kStepCount) % kStepCount;
    mLanePresetPending = true;
    // The lane is remembered because the selected lane may change while the choice is pending.
    mPendingLane = mLaneBlinker.lane;
    mLaneBlinker.Start(kLaneBlinkIntervalMs);
}

void FavoritesSection::StopLaneBlink()
{
    // The blinker's timer only raises a signal, so this wait never waits on
    // work that needs the tree lock held here.
    mLaneBlinker.Stop(true);
    // Blinking can stop in either phase, so the LED is put back to what the lane selection calls
    // for.
    if (PanelObjectLed* led = mFrontPanel.GetLed(mLaneBlinker.firstLaneLed + mLaneBlinker.lane))
        led->SetColour(0, mLaneBlinker.lane == GetSelectedLane() ? LedColour::On() : LedColour::Off());
}

void FavoritesSection::StepChosenOnLanePage(int step)
{
    if (GetCurrentMode() != 1)
        return;
    // Bank selection ends first, so the row is free to show the step chosen on the lane page.
    CancelBankSelect();
    SetBankAndPosition(step, 1);
    LanePresetRule(step, true);
}

// A kind that completes a pending preset choice ends it and leaves the selection as it is;
// otherwise kinds 0 and 2 clear the selection.
void FavoritesSection::SoundChosen(int kind)
{
    if (mLanePresetPending && (kind == 3 || IsLanePresetKind(kind))) {
        CancelLanePresetSelection(true);
        return;
    }
    if (kind == 0 || kind == 2)
        ClearSelection();
}

// Shows the playing step of the selected lane. Lane 1 reads the timing record and lanes from 2 up
// read record lane - 2, so lane 4 reads record 2. Lane 0, a lane beyond the records or a negative
// step clears the step LEDs.
void FavoritesSection::UpdateSequenceSteps(const PatchStepState& stepState, bool changed)
{
    if (GetCurrentMode() != 1 || !CanFollowPlayingStep())
        return;
    if (changed) {
        const int lane = GetSelectedLane();
        int step = -1;
        if (lane == 1)
            step = stepState.currentStep[PatchStepState::kTimingRecord];
        else if (lane >= 2 && lane - 2 < PatchStepState::kRecordCount)
            step = stepState.currentStep[static_cast<std::size_t>(lane - 2)];
        if (lane == 0 || step < 0)
            ClearStepLeds();
        else
            ShowItem(step);
    } else if (mStepsPlaying) {
        // Runs once, on the first call without a change after one with a change, to bring back the
        // normal LEDs.
        UpdateLeds();
    }
    mStepsPlaying = changed;
}

} // namespace Quorvane::CommonPanel
