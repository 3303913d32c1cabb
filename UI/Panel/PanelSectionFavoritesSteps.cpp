/*
 * Runs a row of step buttons with bank and mode LEDs that picks items from a list longer than the
 * row. An item number is split into bank and position, stored separately for modes 0 and 1. In
 * mode 0 a step selects a favourite through mSelection; in mode 1 it is handed to StepSelected.
 * Holding a mode button turns the steps into bank buttons, and the chosen bank stays pending, with
 * the steps blinking, until a step is pressed. SetSelection comes before AttachInputs, which does
 * the listening.
 */
#include "UI/Panel/PanelSectionFavoritesSteps.h"

#include <algorithm>

#include "Bank/PerformanceSelect.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "MIDI/MidiMessage.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectBindingBase.h"
#include "rpcz/Server/Server.h"

namespace Quorvane {

// Asks the section for its panel while the section is still being built. That works because the
// PanelSectionBase part is complete before the members are made.
PanelSectionFavoritesSteps::Blinker::Blinker(PanelSectionFavoritesSteps& section)
    : mSection(section)
    , mSignal(std::make_unique<PanelThread::Signal>(section.GetPanel()->GetThread(), [this] {
        // A tick after the blinker stopped does nothing.
        if (IsRunning())
            Tick();
    }))
{
}

PanelSectionFavoritesSteps::Blinker::~Blinker()
{
    Stop(true);
    mSignal.reset();
}

void PanelSectionFavoritesSteps::Blinker::Tick()
{
    phase = !phase;
    mSection.DrawBlinkPhase(phase);
}

PanelSectionFavoritesSteps::PanelSectionFavoritesSteps(PanelBase* panel, const Layout& layout)
    : PanelSectionBase(panel)
    , mLayout(layout)
    , mBlinker(*this)
    , mPostSignal(std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { RunPostedItem(); }))
{
}

PanelSectionFavoritesSteps::~PanelSectionFavoritesSteps()
{
    // A tick draws through the section, so the blinker stops before the rest is taken down.
    mBlinker.Stop(true);
    mPostSignal.reset();
    if (mSelection != nullptr)
        mSelection->RemoveListener(this);
    mSelection = nullptr;
}

// Leaves the old object but does not listen to the new one; AttachInputs adds the listener.
void PanelSectionFavoritesSteps::SetSelection(ServerObject* selection)
{
    if (mSelection != nullptr)
        mSelection->RemoveListener(this);
    mSelection = selection;
}

void PanelSectionFavoritesSteps::SetModeColour(int mode, const LedColour& colour)
{
    mModeColour[mode & 1] = colour;
}

void PanelSectionFavoritesSteps::SetLed(int index, const LedColour& colour)
{
    if (PanelObjectLed* led = GetPanel()->GetLed(index))
        led->SetColour(0, colour);
}

// With 16 steps, item 37 gives bank 2 and position 5. A negative item clears the position and
// keeps the bank, so the row stays where it was. The lower limit of 1 for the steps prevents a
// division by zero.
void PanelSectionFavoritesSteps::TakeBankAndPosition(int item, int mode)
{
    const int steps = std::max(mLayout.stepCount, 1);
    if (item < 0) {
        mPosition[mode] = -1;
        return;
    }
    mBank[mode] = item / steps;
    mPosition[mode] = item % steps;
}

// Gives -1, the same as "nothing selected", when there is no selection object or its value is not
// an integer.
int PanelSectionFavoritesSteps::GetSelectedItem()
{
    if (mSelection == nullptr)
        return -1;
    const ParameterValue value = mSelection->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : -1;
}

std::int64_t PanelSectionFavoritesSteps::GetItemRowId(int item)
{
    if (item < 0 || mList == nullptr)
        return mDefaultRowId;
    Object* entry = mList->GetChildObject(item);
    if (entry == nullptr)
        return mDefaultRowId;
    return entry->GetValue().GetAsInt64();
}

void PanelSectionFavoritesSteps::AttachInputs()
{
    mBank[0] = 0;
    // Mode 1 starts without a bank, so its steps stay dark and SelectStep refuses them until
    // SetBankAndPosition or a bank choice sets one.
    mBank[1] = -1;
    mPosition[0] = -1;
    mPosition[1] = -1;
    if (mSelection != nullptr)
        mSelection->AddListener(this);
    ListenToInput(mLayout.modeInputFirst);
    ListenToInput(mLayout.modeInputFirst + 1);
    for (int k = 0; k < mLayout.stepCount; ++k)
        ListenToInput(mLayout.stepInputFirst + k);
    TakeBankAndPosition(GetSelectedItem(), 0);
    if (mCurrentMode == 0)
        ExitBankSelect();
    // Forced, since the mode may already be 0 and SetMode would otherwise return without drawing
    // the LEDs.
    SetMode(0, true);
}

void PanelSectionFavoritesSteps::HandleRowSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex();
    if (index == mLayout.modeInputFirst || index == mLayout.modeInputFirst + 1) {
        // Followed on press and release, as the held state is what turns step buttons into bank
        // buttons below.
        mModeButtonHeld = pressed;
        if (pressed)
            SetMode(index - mLayout.modeInputFirst, false);
        return;
    }
    // Checked after the mode buttons, so those work whatever the gate mode says and only the steps
    // are gated.
    if (!PanelObjectBindingBase::ModeIsActive(mLayout.gateMode, GetPanel()->IsShifted()))
        return;
    const int k = index - mLayout.stepInputFirst;
    if (k < 0 || k >= mLayout.stepCount || !pressed)
        return;
    if (mModeButtonHeld && k < mLayout.bankCount) {
        const int steps = std::max(mLayout.stepCount, 1);
        // Rounded up so that a partly filled bank counts: 20 items with 16 steps give (20 + 15) /
        // 16 = 2 banks, and buttons 0 and 1 are accepted. A press on an unused bank is swallowed
        // and does not select a step.
        const int usedBanks = (GetItemCount() + steps - 1) / steps;
        if (k < usedBanks)
            StartBankSelect(k);
        return;
    }
    SelectStep(k);
}

// Using a control outside this section abandons a bank choice that is still pending.
void PanelSectionFavoritesSteps::OtherInputUsed(PanelObjectInput* input)
{
    const int index = input->GetIndex();
    const bool own = index == mLayout.modeInputFirst || index == mLayout.modeInputFirst + 1 ||
                     (index >= mLayout.stepInputFirst && index < mLayout.stepInputFirst + mLayout.stepCount) ||
                     index == mLayout.extraInput;
    if (!own && mBankSelectActive)
        ExitBankSelect();
}

void PanelSectionFavoritesSteps::StartBankSelect(int bank)
{
    // Kept apart from mBank, so that leaving bank select without a step press restores the old
    // bank. Pressing another bank meanwhile just replaces the pending one.
    mPendingBank = bank;
    if (!mBankSelectActive) {
        mBankSelectActive = true;
        if (!mBlinker.blinking) {
            mBlinker.blinking = true;
            mBlinker.phase = true;
            DrawBlinkPhase(true);
            mBlinker.Start(kBlinkIntervalMs);
        }
    }
    ShowBankLeds();
}

void PanelSectionFavoritesSteps::SelectStep(int position)
{
    int& bank = mBank[mCurrentMode];
    if (mBankSelectActive) {
        // The step press is what makes the pending bank the bank of the current mode.
        bank = mPendingBank;
        mBankSelectActive = false;
    }
    if (bank == -1) {
        mPosition[mCurrentMode] = -1;
        ExitBankSelect();
        return;
    }
    if (position + bank * mLayout.stepCount >= GetItemCount())
        return;
    mPosition[mCurrentMode] = position;
    // Stopped before the steps are drawn, or the next tick would paint over them.
    StopBlinker();
    ShowStepLeds(mPosition[mCurrentMode], mBank[1]);
    if (mCurrentMode == 0)
        ActivateFavorite(position);
    else if (mBank[1] != -1)
        StepSelected(position + mBank[1] * mLayout.stepCount);
}

void PanelSectionFavoritesSteps::ActivateFavorite(int position)
{
    if (mBank[0] == -1)
        return;
    const int item = mBank[0] * mLayout.stepCount + position;
    // The program change goes out only if SelectItem really wrote a value, so pressing a favourite
    // that is already loaded sends nothing.
    if (!SelectItem(item))
        return;
    const SystemPreferences* preferences = GetPanel()->GetSystemPreferences();
    // Without preferences channel 0 is used. The range 0 to 15 fits the low four bits of the
    // status byte, so the OR cannot alter the message type.
    const int channel = std::clamp(preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0, 0, 15);
    GetPanel()->DeliverMessage(MidiMessage(static_cast<std::uint8_t>(MidiMessage::kProgramChange | channel),
                                           static_cast<std::uint8_t>(item & 0x7F)));
}

// Asks the server first and turns to the engine context when there is no server or it has nothing
// at that path.
PerformanceSelect* PanelSectionFavoritesSteps::FindSelector() const
{
    if (Server* server = GetPanel()->GetServer()) {
        ServerObject* found = server->GetObjectByPath(std::string("|") + PerformanceSelect::kName);
        if (found != nullptr) {
            found->ReleaseReference();
            return dynamic_cast<PerformanceSelect*>(found);
        }
    }
    return PerformanceSelect::Find(GetPanel()->GetEngineContext());
}

// Bank, position and LEDs follow the item even when false is returned. The result tells whether a
// value was written, either to the selection or, for the item already selected, to the performance
// selector.
bool PanelSectionFavoritesSteps::SelectItem(int item)
{
    ItemSelected(item);
    TakeBankAndPosition(item, 0);
    if (mCurrentMode == 0)
        ExitBankSelect();
    if (mSelection == nullptr)
        return false;
    if (item == GetSelectedItem()) {
        // Re-selecting the favourite shown: it loads again only when the
        // current-performance selector holds another row.
        PerformanceSelect* selector = FindSelector();
        if (selector == nullptr)
            return false;
        const std::int64_t rowId = GetItemRowId(item);
        if (selector->GetSelectedRowId() == rowId)
            return false;
        selector->GetSelect().SetValue(ParameterValue(rowId), Object::EDIT);
        return true;
    }
    mSelection->SetValue(ParameterValue(item), Object::DIRECT);
    return true;
}

// Hands the item over to the signal's handler through an atomic. There is room for one item, so a
// second post before the handler runs replaces the first.
void PanelSectionFavoritesSteps::PostSelectItem(int item)
{
    if (item < 0 || item >= mLayout.stepCount * mLayout.bankCount)
        return;
    mPostedItem.store(item, std::memory_order_release);
    mPostSignal->Raise();
}

void PanelSectionFavoritesSteps::RunPostedItem()
{
    // Taking the item and leaving -1 in one step means that a further run without a new post does
    // nothing.
    const int item = mPostedItem.exchange(-1, std::memory_order_acq_rel);
    if (item >= 0)
        SelectItem(item);
}

void PanelSectionFavoritesSteps::SetMode(int mode, bool force)
{
    if (!force && mode == mCurrentMode)
        return;
    // Ended under the old mode, because the pending bank was chosen for it and must not be
    // committed to the new one.
    if (mBankSelectActive)
        ExitBankSelect();
    mCurrentMode = mode & 1;
    // A true result from ModeChanging holds back the LED update here; ModeChanged is called in
    // both cases.
    if (!ModeChanging())
        UpdateLeds();
    ModeChanged(mCurrentMode);
}

void PanelSectionFavoritesSteps::StopBlinker()
{
    if (!mBlinker.blinking)
        return;
    mBlinker.blinking = false;
    mBlinker.Stop(false);
}

// Redraws the whole row from the stored state. During bank select the step LEDs are left to the
// blinker, which is started here if it is not yet running.
void PanelSectionFavoritesSteps::UpdateLeds()
{
    ShowBankLeds();
    if (!mBankSelectActive) {
        StopBlinker();
        ShowStepLeds(mPosition[mCurrentMode], mBank[1]);
    } else if (!mBlinker.blinking) {
        mBlinker.blinking = true;
        mBlinker.phase = true;
        DrawBlinkPhase(true);
        mBlinker.Start(kBlinkIntervalMs);
    }
    ShowModeLeds(mCurrentMode);
}

void PanelSectionFavoritesSteps::ShowModeLeds(int mode)
{
    for (int k = 0; k < 2; ++k)
        SetLed(mLayout.modeLedFirst + k, k == mode ? LedColour::On() : LedColour::Off());
}

void PanelSectionFavoritesSteps::ShowBankLeds()
{
    // Shows the pending bank while one is being chosen, before it is stored in mBank.
    const int bank = mBankSelectActive ? mPendingBank : mBank[mCurrentMode];
    for (int i = 0; i < mLayout.bankCount; ++i)
        SetLed(mLayout.bankLedFirst + i, i == bank ? LedColour::On() : LedColour::Off());
}

// Lights the selected step fully and, in mode 1, dims the other available steps of the bank: with
// 16 steps, step 3 of bank 1 asks about item 19. In mode 0 the dim colour is off, so the bank
// passed in makes no visible difference.
void PanelSectionFavoritesSteps::ShowStepLeds(int position, int bank)
{
    const LedColour colour = mModeColour[mCurrentMode];
    const LedColour dim = mCurrentMode == 1 ? colour.Scaled(kDimStep) : LedColour::Off();
    for (int i = 0; i < mLayout.stepCount; ++i) {
        LedColour shown = LedColour::Off();
        if (i == position)
            shown = colour;
        else if (bank != -1 && IsStepAvailable(i + bank * mLayout.stepCount))
            shown = dim;
        SetLed(mLayout.stepLedFirst + i, shown);
    }
}

void PanelSectionFavoritesSteps::DrawBlinkPhase(bool on)
{
    int lit = 0;
    if (on) {
        // In mode 1 only steps that have an item blink: 20 items, 16 steps and pending bank 1 give
        // min(16, 20 - 16) = 4. The lower limit of 0 covers a bank past the end of the list. In
        // mode 0 the full row blinks.
        if (mCurrentMode == 1)
            lit = std::max(0, std::min(mLayout.stepCount, GetItemCount() - mLayout.stepCount * mPendingBank));
        else
            lit = mLayout.stepCount;
    }
    for (int i = 0; i < mLayout.stepCount; ++i)
        SetLed(mLayout.stepLedFirst + i, i < lit ? mModeColour[mCurrentMode] : LedColour::Off());
}

// Also used as a plain redraw when no bank select is active. The flag is cleared first because
// UpdateLeds chooses between blinking and steady steps by it.
void PanelSectionFavoritesSteps::ExitBankSelect()
{
    mBankSelectActive = false;
    UpdateLeds();
}

void PanelSectionFavoritesSteps::CancelBankSelect()
{
    if (mBankSelectActive)
        ExitBankSelect();
}

// Follows changes of the selection made elsewhere. The mode 0 state is updated in either mode, but
// the LEDs are touched only while mode 0 shows.
void PanelSectionFavoritesSteps::ObjectValueChanged(Object* object)
{
    if (object == nullptr || object != static_cast<Object*>(mSelection))
        return;
    TakeBankAndPosition(GetSelectedItem(), 0);
    if (mCurrentMode == 0)
        ExitBankSelect();
}

void PanelSectionFavoritesSteps::ObjectDeleted(Object* object)
{
    if (object != nullptr && object == static_cast<Object*>(mSelection)) {
        // Just forgotten, without RemoveListener, as the object is going away. Other objects are
        // left to the base class.
        mSelection = nullptr;
        return;
    }
    PanelSectionBase::ObjectDeleted(object);
}

void PanelSectionFavoritesSteps::SetBankAndPosition(int item, int mode)
{
    mode &= 1;
    if (item == -1) {
        mPosition[mode] = -1;
        // For mode 1 an item of -1 also drops the bank, which turns the dimmed steps off; mode 0
        // keeps its bank and loses only the position.
        if (mode == 1)
            mBank[mode] = -1;
    } else {
        TakeBankAndPosition(item, mode);
    }
    if (mode == mCurrentMode)
        ExitBankSelect();
}

// Draws an item without storing it, so the next UpdateLeds brings back the real bank and position.
void PanelSectionFavoritesSteps::ShowItem(int item)
{
    const int steps = std::max(mLayout.stepCount, 1);
    const int bank = item / steps;
    for (int i = 0; i < mLayout.bankCount; ++i)
        SetLed(mLayout.bankLedFirst + i, i == bank ? LedColour::On() : LedColour::Off());
    ShowStepLeds(item % steps, bank);
}

void PanelSectionFavoritesSteps::ClearStepLeds()
{
    for (int i = 0; i < mLayout.bankCount; ++i)
        SetLed(mLayout.bankLedFirst + i, LedColour::Off());
    for (int i = 0; i < mLayout.stepCount; ++i)
        SetLed(mLayout.stepLedFirst + i, LedColour::Off());
}

// Writes -1, which GetSelectedItem reports as no item.
void PanelSectionFavoritesSteps::ClearSelection()
{
    if (mSelection != nullptr)
        mSelection->SetValue(ParameterValue(-1), Object::DIRECT);
}

} // namespace Quorvane
