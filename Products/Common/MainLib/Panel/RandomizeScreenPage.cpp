/*
 * Runs the Randomize page in three stages: choosing a scope, confirming it and showing how the run
 * ended. An uninterrupted tap on Random ends in TapReleased, while a button or filter knob used
 * with Random held chooses a scope through SelectScope. Confirming leads from HandleEnter to
 * StartRandomize and RandomizeScope, which gathers the amounts and hands them to the randomizer.
 * Outcomes and delayed scope choices cross threads as integers in atomics, with -1 for empty; the
 * value is stored first and a signal raised after it, so the panel's thread finds it there.
 * UpdateForScope fits the visible fields to the scope.
 */
#include "Products/Common/MainLib/Panel/RandomizeScreenPage.h"

#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageManager.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::CommonPanel {

namespace {

using Outcome = CommonProduct::Randomizer::Outcome;

// Input indexes of the panel's switches and knobs, as returned by PanelObjectInput::GetIndex. They
// are a different numbering from the scopes: input 18 leads to scope 9.
constexpr int kFilterType = 18;
constexpr int kArpeggiatorOn = 32;
constexpr int kPreFx = 11;
constexpr int kModFx = 12;
constexpr int kDelay = 13;
constexpr int kReverb = 14;
constexpr int kFilterCutoff = 19;
constexpr int kFilterResonance = 20;
constexpr int kFilterEnvIntensity = 21;

// Scope numbers, as stored beside the names in field 0 and passed to the randomizer.
constexpr int kScopeFilter = 9;
constexpr int kScopeAmp = 11;

} // namespace

// ----- Fields. -----

int RandomizeScreenPage::RandomizeScopeField::GetCurrentScope() const
{
    // The field's value is an index into mScopes, not a scope. With scopes {0, 3, 9}, value 2
    // gives scope 9; a negative value, or any value while the list is empty, gives 0.
    const int value = GetValue();
    return value >= 0 && value < static_cast<int>(mScopes.size()) ? mScopes[static_cast<std::size_t>(value)] : 0;
}

void RandomizeScreenPage::RandomizeScopeField::ClearEntries()
{
    // Strings and scope numbers are parallel lists, so they are emptied together; otherwise an
    // index would pair a name with the wrong scope.
    SetStrings({});
    mScopes.clear();
}

void RandomizeScreenPage::RandomizeScopeField::AddEntry(const std::string& name, int scope)
{
    AddString(name);
    mScopes.push_back(scope);
}

RandomizeScreenPage::RandomizeAmountField::RandomizeAmountField(PanelScreenPageFieldEdit* page, const char* name,
                                                                const PanelRect& nameRect, const PanelRect& valueRect,
                                                                int initial)
    : MovableField<LocalNumberNameValueField>(page, 0, name, nameRect, valueRect, 0, 100, std::clamp(initial, 0, 100),
                                              "%", 10)
{
}

float RandomizeScreenPage::RandomizeAmountField::GetAmount()
{
    // With limits 0 and 100, a value of 25 gives 0.25. The range test keeps equal limits from
    // dividing by zero.
    const int range = GetMaximum() - GetMinimum();
    return range > 0 ? static_cast<float>(GetValue() - GetMinimum()) / static_cast<float>(range) : 0.0f;
}

void RandomizeScreenPage::PopupMessageConfirm::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("Randomize:", 6, 11);
    screen->DrawTextAt(scopeText, 6, 25);
    screen->DrawTextAt("Press ENTER to confirm,", 6, 39);
    screen->DrawTextAt("or any other key to cancel.", 6, 49);
    screen->SetFont(font);
}

// ----- The page. -----

RandomizeScreenPage::RandomizeScreenPage(PanelBase* panel, PanelObjectScreen* screen, int fieldCount)
    : PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>(panel, screen, fieldCount)
    , mStatus(screen)
    , mConfirm(screen)
    , mSettling(panel, static_cast<const SharedThreadTimer&>(*this))
{
    SetTitle("Randomize");
    SetButtonId(kNavigationIndex);
    // Fields 1, 3 and 4 share row 22, and RandomizeScope takes the knob amount from the first of
    // them that is visible. Field 0 is not set here; until it exists GetScopeField returns null
    // and the scope counts as 0.
    SetField(1, new RandomizeAmountField(this, "Fx/Mod Knob Values", {0, 22, 97, 10}, {97, 22, 23, 10}, 25));
    SetField(2, new RandomizeAmountField(this, "Modulation Intensities", {0, 32, 100, 10}, {100, 32, 23, 10}, 25));
    SetField(3, new RandomizeAmountField(this, "Mod Knob Values", {0, 22, 78, 10}, {78, 22, 23, 10}, 25));
    SetField(4, new RandomizeAmountField(this, "Fx Edit Knob Values", {0, 22, 90, 10}, {90, 22, 23, 10}, 25));
    SetField(5, new FxEnablesField(this, "Randomize Fx Enables", 1, 43, 105, 21, 1));
    if (panel != nullptr) {
        mPendingSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
            // Taking the value and leaving -1 in one atomic step means each stored scope is acted
            // on once; a further raise finds -1 and does nothing.
            const int scope = mPendingScope.exchange(-1, std::memory_order_acq_rel);
            if (scope >= 0)
                SelectScope(scope);
        });
        mDoneSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
            const int outcome = mOutcome.exchange(-1, std::memory_order_acq_rel);
            if (outcome >= 0)
                ShowResult(static_cast<Outcome>(outcome));
        });
    }
}

RandomizeScreenPage::~RandomizeScreenPage()
{
    // The timer stops before the signals go, because TimerCallback raises mPendingSignal.
    SharedThreadTimer::Stop(true);
    mPendingSignal.reset();
    mDoneSignal.reset();
}

RandomizeScreenPage::RandomizeScopeField* RandomizeScreenPage::GetScopeField() const
{
    return dynamic_cast<RandomizeScopeField*>(GetField(0));
}

int RandomizeScreenPage::GetCurrentScope() const
{
    RandomizeScopeField* field = GetScopeField();
    return field != nullptr ? field->GetCurrentScope() : 0;
}

CommonProduct::Randomizer* RandomizeScreenPage::GetRandomizer() const
{
    // A randomizer set on the page wins over the product's. Null is a normal result when the panel
    // is not a FrontPanel or has no product, so callers have to check for it.
    if (mRandomizer != nullptr)
        return mRandomizer;
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    CommonProduct::Product* product = panel != nullptr ? panel->GetProduct() : nullptr;
    return product != nullptr ? product->GetRandomizer() : nullptr;
}

int RandomizeScreenPage::FirstLayerScope() const
{
    CommonProduct::Randomizer* randomizer = GetRandomizer();
    // Layer scopes start at 12 when there is no randomizer to ask.
    return randomizer != nullptr ? randomizer->GetFirstLayerScope() : 12;
}

int RandomizeScreenPage::LayerCount() const
{
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    return layers != nullptr ? layers->GetCount() : 0;
}

int RandomizeScreenPage::SelectedLayer() const
{
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    return layers != nullptr ? layers->GetSelected() : 0;
}

bool RandomizeScreenPage::IsRandomizerIdle() const
{
    // A missing randomizer counts as not idle, so a tap then never opens the confirmation. Program
    // loads still pending also count as busy.
    CommonProduct::Randomizer* randomizer = GetRandomizer();
    return randomizer != nullptr && !randomizer->IsBusy() && randomizer->GetPendingProgramLoads() == 0;
}

void RandomizeScreenPage::UpdateForScope()
{
    const int scope = GetCurrentScope();
    const int first = FirstLayerScope();
    const int layers = LayerCount();
    bool wide = false;
    bool knobs = false;
    // Scopes 4 to 8 are the effect scopes; the branches below take the flag back for scopes 0, 1
    // and 2.
    bool effects = scope >= 4 && scope <= 8;
    std::string title = "Randomize";
    // Layer scopes run from first up to, but not including, first + layers: with first 12 and 4
    // layers, 12 to 15. Scopes outside these branches act on the selected layer, so the title
    // names it: layer index 1 gives "B: Randomize".
    if (scope == 0) {
        wide = knobs = true;
        effects = false;
    } else if (scope >= first && scope < first + layers) {
        wide = knobs = true;
    } else if (scope == 1 || scope == 2) {
        knobs = true;
        effects = false;
    } else {
        title = std::string(1, static_cast<char>('A' + SelectedLayer())) + ": Randomize";
    }
    SetTitle(title);
    CommonProduct::Randomizer* randomizer = GetRandomizer();
    const bool modKnobs = randomizer != nullptr && randomizer->IsModKnobScope(scope);
    const auto show = [this](int field, bool visible) {
        if (PanelScreenFieldBase* found = GetField(field))
            found->SetVisible(visible);
    };
    show(1, knobs);
    show(3, modKnobs);
    show(4, effects);
    show(2, wide || scope == kScopeFilter || scope == kScopeAmp);
    show(5, knobs || scope == 4);
    // In the wide layout the knob amount fills row 22, so the intensities go to 32 and the switch
    // to 42. Otherwise each moves up a row. For the filter scope, for instance, the intensities
    // sit at row 22.
    if (auto* intensities = dynamic_cast<RandomizeAmountField*>(GetField(2)))
        intensities->MoveToRow(wide ? 32 : 22);
    if (auto* enables = dynamic_cast<FxEnablesField*>(GetField(5)))
        enables->MoveToRow(wide ? 42 : 32);
    // The focus leaves a field that is hidden now.
    if (!IsFieldVisible(GetCurrentFieldIndex()))
        SelectFirstField();
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

float RandomizeScreenPage::AmountOf(int field)
{
    auto* amount = dynamic_cast<RandomizeAmountField*>(GetField(field));
    return amount != nullptr ? amount->GetAmount() : 0.0f;
}

void RandomizeScreenPage::RandomizeScope(int scope)
{
    float knobAmount = 0.0f;
    // The loop stops at the first visible field, so a hidden field's percentage is never used.
    // With none of the three visible the knob amount stays 0.
    for (const int field : {1, 3, 4}) {
        if (IsFieldVisible(field)) {
            knobAmount = AmountOf(field);
            break;
        }
    }
    // Unlike the knob amount, this and the effect switch are read whether or not their fields are
    // visible.
    const float modulationAmount = AmountOf(2);
    auto* enables = dynamic_cast<FxEnablesField*>(GetField(5));
    const bool effectEnables = enables != nullptr && enables->GetValue() != 0;
    // The request is kept before the randomizer is looked up, so GetLastRequest also reports a
    // request that found no randomizer.
    mLastRequest = Request{scope, SelectedLayer(), knobAmount, modulationAmount, effectEnables, GetSpeed()};
    CommonProduct::Randomizer* randomizer = GetRandomizer();
    if (randomizer == nullptr) {
        // Reporting through RandomizeDone, as a real run does, replaces the "Randomizing..." popup
        // with an error line instead of leaving it up.
        RandomizeDone(Outcome::kNothingDone);
        return;
    }
    randomizer->RandomizeScope(mLastRequest.scope, mLastRequest.layer, mLastRequest.knobAmount,
                               mLastRequest.modulationAmount, mLastRequest.effectEnables, mLastRequest.speed,
                               [this](Outcome outcome) { RandomizeDone(outcome); });
}

void RandomizeScreenPage::RandomizeDone(Outcome outcome)
{
    // The outcome is stored before the signal is raised, since the signal's work reads it. Without
    // a panel there is no signal, and the result is shown directly on the calling thread.
    mOutcome.store(static_cast<int>(outcome), std::memory_order_release);
    if (mDoneSignal != nullptr)
        mDoneSignal->Raise();
    else
        ShowResult(outcome);
}

const char* RandomizeScreenPage::OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::kDone:
        return "Randomized";
    case Outcome::kNothingDone:
        return "ERROR: Nothing to randomize";
    default:
        return "ERROR: Randomize failed";
    }
}

void RandomizeScreenPage::ShowResult(Outcome outcome)
{
    // The panel is rebound to the current layer before the result appears. The popup dismissed
    // next is normally "Randomizing...", which StartRandomize put up with a timeout of -1.
    if (auto* panel = dynamic_cast<FrontPanel*>(GetPanel()))
        panel->BindToCurrentLayer();
    if (mStatus.IsShown())
        mStatus.Dismiss();
    mStatus.ShowTwoLines(mRandomizingScopeText, OutcomeText(outcome), 6, 0, kResultTimeoutMs);
}

void RandomizeScreenPage::StartRandomize()
{
    RandomizeScopeField* field = GetScopeField();
    // The name is saved now because the user may pick another scope while the randomizer works;
    // ShowResult then still names the scope that was randomized.
    mRandomizingScopeText = field != nullptr ? field->GetValueText(ParameterValue(field->GetValue())) : std::string();
    // This has to come before RandomizeScope, which can report within the call, for example
    // without a randomizer; shown afterwards, the message could cover the result.
    mStatus.ShowMessage("Randomizing...", 6, 0, -1);
    RandomizeScope(GetCurrentScope());
}

void RandomizeScreenPage::RefreshScopes()
{
    // The entries are rebuilt first because UpdateForScope reads the current scope out of them.
    if (RandomizeScopeField* field = GetScopeField())
        field->RebuildEntries();
    UpdateForScope();
}

void RandomizeScreenPage::SelectScope(int scope)
{
    RandomizeScopeField* field = GetScopeField();
    if (field == nullptr)
        return;
    field->RebuildEntries();
    // Read after the rebuild, so it is looked up in the same list that is searched below.
    const int previous = field->GetCurrentScope();
    const std::vector<int>& scopes = field->GetScopes();
    // A scope missing from the rebuilt list falls back to the first entry, and if a scope is
    // listed twice the first match is taken.
    int entry = 0;
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        if (scopes[i] == scope) {
            entry = static_cast<int>(i);
            break;
        }
    }
    field->SetValue(entry, false);
    if (IsActive() && IsShownWithParents(this)) {
        if (scope != previous)
            Draw();
        return;
    }
    // When the page is not on screen, choosing a scope also brings it up, at its first sub-page.
    if (PanelObjectScreen* screen = GetScreen())
        screen->GetPageManager().ShowPage(PageLocation{GetPageIndex(), 0, -1, -1}, false);
}

void RandomizeScreenPage::HidePopups()
{
    mConfirm.Hide();
    if (mStatus.IsShown())
        mStatus.Dismiss();
}

void RandomizeScreenPage::TapReleased()
{
    // Cleared before anything else, so one press of Random yields at most one tap.
    mPendingTap = false;
    // Only a tap on the visible page with an idle randomizer asks for confirmation. In any other
    // case the current scope is selected again, which opens the page if it is not showing.
    if (IsActive() && IsShownWithParents(this) && IsRandomizerIdle()) {
        if (mStatus.IsShown())
            mStatus.Dismiss();
        RandomizeScopeField* field = GetScopeField();
        mConfirm.scopeText = field != nullptr ? field->GetValueText(ParameterValue(field->GetValue())) : std::string();
        mConfirm.Show(kConfirmRect, false);
        return;
    }
    SelectScope(GetCurrentScope());
}

bool RandomizeScreenPage::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (input == nullptr)
        return false;
    const int index = input->GetIndex();
    PanelBase* panel = GetPanel();
    const bool shifted = panel != nullptr && panel->IsShifted();
    // While the question is open, any press but ENTER closes it. Random is used up by that, and
    // since no tap is pending its release does not reopen the question; other switches go on to
    // their usual handling. ENTER is declined here so that HandleEnter can confirm.
    if (mConfirm.IsShown()) {
        if (pressed && index != kEnterInput) {
            mConfirm.Hide();
            if (index == kRandomInput)
                return true;
            return false;
        }
        if (pressed && index == kEnterInput && !mRandomHeld)
            return false;
    }
    if (index == kRandomInput) {
        if (shifted)
            return false;
        if (pressed) {
            mRandomHeld = true;
            // The tap is only decided on release. Until then another switch or any knob movement
            // clears the flag and turns the press into a hold.
            mPendingTap = true;
            auto* front = dynamic_cast<FrontPanel*>(panel);
            if (auto* mod = front != nullptr ? front->FindPage<ModPageInterface>(kModPage) : nullptr)
                mod->HidePopups();
            return true;
        }
        mRandomHeld = false;
        if (mPendingTap)
            TapReleased();
        return true;
    }
    if (pressed && mRandomHeld) {
        mPendingTap = false;
        // Shift ends the tap but is not consumed, so the panel still sees it; every other press
        // made while Random is held is consumed, even one that has no scope.
        if (index == kShiftInput)
            return false;
        SelectScopeForButton(index);
        return true;
    }
    return false;
}

void RandomizeScreenPage::SelectScopeForButton(int input)
{
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    PanelSectionSelectLayers* layers = panel != nullptr ? panel->GetLayersSection() : nullptr;
    // Layer buttons map by their offset: with layer scopes from 12, the third layer button gives
    // 12 + 2 = 14. Layers are tested before the fixed inputs, and an unknown input leaves the
    // scope alone.
    if (layers != nullptr && input >= layers->GetFirstInput() && input < layers->GetFirstInput() + layers->GetCount()) {
        SelectScope(FirstLayerScope() + input - layers->GetFirstInput());
        return;
    }
    switch (input) {
    case kPerformInput:
        SelectScope(0);
        break;
    case kArpeggiatorOn:
        SelectScope(3);
        break;
    case kPreFx:
        SelectScope(5);
        break;
    case kModFx:
        SelectScope(6);
        break;
    case kDelay:
        SelectScope(7);
        break;
    case kReverb:
        SelectScope(8);
        break;
    case kFilterType:
        SelectScope(kScopeFilter);
        break;
    default:
        break;
    }
}

void RandomizeScreenPage::PendingScopeForControl(int input)
{
    if (input == kFilterCutoff || input == kFilterResonance || input == kFilterEnvIntensity)
        mPendingScope.store(kScopeFilter, std::memory_order_release);
}

bool RandomizeScreenPage::HandleAnalog(PanelObjectInput* input, float value)
{
    // Cleared before the held test, so moving any knob turns a Random press into a hold.
    mPendingTap = false;
    if (!mRandomHeld || input == nullptr)
        return false;
    // The latest knob decides: moving one without a scope inside the delay empties an earlier
    // choice, and the timer's signal then finds -1.
    mPendingScope.store(-1, std::memory_order_release);
    PendingScopeForControl(input->GetIndex());
    if (mPendingScope.load(std::memory_order_acquire) >= 0)
        SharedThreadTimer::StartIfStopped(kPendingScopeMs);
    return true;
}

void RandomizeScreenPage::TimerCallback()
{
    // Only signals: the scope is chosen on the panel's thread.
    PanelSettlingDelays::Firing firing(mSettling);
    // One shot per movement: the timer has to be stopped again for the next StartIfStopped to
    // start it.
    SharedThreadTimer::Stop(false);
    if (mPendingSignal != nullptr)
        mPendingSignal->Raise();
}

bool RandomizeScreenPage::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    // Encoder turns are swallowed while the question is open. StartRandomize reads the current
    // scope only on ENTER, so a turn could otherwise change it from the one named in the popup.
    return mConfirm.IsShown();
}

bool RandomizeScreenPage::HandleEnter()
{
    // Idleness is tested again because the randomizer may have become busy since the popup opened.
    // ENTER then falls through to the base page and the question stays up.
    if (mConfirm.IsShown() && IsRandomizerIdle()) {
        mConfirm.Hide();
        StartRandomize();
        return true;
    }
    return PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>::HandleEnter();
}

void RandomizeScreenPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    const int font = screen->GetFont();
    // The base page draws first, so the divider and hint at the bottom go on top of it. The font
    // is saved before and put back after.
    PanelScreenPageFieldEditWithTitleBarBase<PanelScreenPageFieldEdit>::Draw();
    screen->SetFont(0);
    screen->DrawLine(0, 53, screen->GetWidth() - 1, 53, 0);
    screen->DrawTextAt("Press \u00D7 to execute", 1, 55);
    screen->SetFont(font);
}

} // namespace Quorvane::CommonPanel
