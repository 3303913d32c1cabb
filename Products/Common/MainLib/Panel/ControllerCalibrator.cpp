/*
 * Guides the user through calibrating the pitch wheel, mod wheel and aftertouch, and stores the
 * measured range. Begin switches the control to raw values and starts the sweep; each accepted
 * input is sampled and then passed to Advance, which moves between sweep, return and ready.
 * TryCommit saves only from the ready state, and End restores normal input. The base class holds
 * this sequence, while the subclasses decide what counts as a full range, a rest position and a
 * valid commit.
 */
#include "Products/Common/MainLib/Panel/ControllerCalibrator.h"

#include <utility>

#include "System/MidiNoteText.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kPromptFont = 1;
constexpr int kPromptRowOffset = 11;
constexpr int kPromptRowHeight = 10;
constexpr int kBarRowOffset = 25;
constexpr int kBarHeight = 10;
// Marker kinds of the value bar.
constexpr int kMarkerBoth = 0;
constexpr int kMarkerToExceed = 1;
constexpr int kMarkerToUndercut = 2;

} // namespace

// ----- Calibrator. -----

ControllerCalibrator::ControllerCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                                           std::string name)
    : mPanel(panel), mScreen(screen), mLayer(layer), mArea(area), mName(std::move(name))
{
}

PanelObjectInput* ControllerCalibrator::Input(int index) const
{
    return mPanel != nullptr ? mPanel->GetInput(index) : nullptr;
}

void ControllerCalibrator::Begin()
{
    // Raw mode comes first, because Start already reads the control's value for the bar.
    SetRawInput(true);
    mState = kSweep;
    Start();
}

void ControllerCalibrator::End()
{
    Stop();
    SetRawInput(false);
    mState = kIdle;
}

int ControllerCalibrator::ProcessAnalogInput(PanelObjectInput* input, float value)
{
    const int checked = CheckInput(input);
    if (checked != kAccepted)
        return checked;
    // This range test, like the one in ProcessKeyInput, relies on the numeric order of the states
    // from kSweep to kFollowUp. A new state has to be placed with that in mind.
    if (mState >= kSweep && mState <= kReady)
        Sample(input, value);
    else if (mState == kFollowUp)
        SampleFollowUp(input, value);
    else
        return kIgnored;
    Advance();
    return kAccepted;
}

int ControllerCalibrator::ProcessKeyInput(bool down, int note, int velocity)
{
    if (mState < kSweep || mState > kFollowUp)
        return kIgnored;
    const int result = HandleKeyEvent(down, note, velocity);
    // A wrong key also counts here: holding one can take a ready calibrator back to the return
    // prompt.
    if (result != kIgnored)
        Advance();
    return result;
}

// A failed commit leaves the state at kReady, so it can be tried again. Once the follow-up stage
// runs, another call reports it as done and does not save a second time.
int ControllerCalibrator::TryCommit()
{
    if (mState == kFollowUp)
        return kFollowUpDone;
    if (mState != kReady)
        return kNotReady;
    if (!Commit())
        return kCommitFailed;
    if (!HasFollowUpStage())
        return kCommitted;
    // The follow-up stage works with transformed input, unlike the sweep.
    SetRawInput(false);
    mState = kFollowUp;
    OnFollowUpStage();
    return kFollowUpStarted;
}

// Takes at most one step per event. Ready is not final: moving the control off its rest position
// goes back to kReturn, so a commit normally starts from a control at rest.
void ControllerCalibrator::Advance()
{
    if (mState == kSweep && HasRange()) {
        mState = kReturn;
        PromptReturn();
    } else if (mState == kReturn && IsAtRest()) {
        mState = kReady;
        PromptCommit();
    } else if (mState == kReady && !IsAtRest()) {
        mState = kReturn;
        PromptReturn();
    }
}

void ControllerCalibrator::DrawHeader()
{
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    const int layer = mScreen->GetDrawLayer();
    const int font = mScreen->GetFont();
    mScreen->SetDrawLayer(mLayer);
    // Clears the whole area, prompt and bar rows included, so the header has to be drawn before
    // them.
    mScreen->ClearRect(mArea);
    mScreen->SetFont(kPromptFont);
    mScreen->DrawTextAt(mName, mArea.x, mArea.y);
    mScreen->SetFont(font);
    mScreen->SetDrawLayer(layer);
}

void ControllerCalibrator::DrawPrompt(const std::string& text)
{
    // Stored before the scope check, so the current prompt is known even when nothing can be
    // drawn.
    mPrompt = text;
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    const int layer = mScreen->GetDrawLayer();
    const int font = mScreen->GetFont();
    mScreen->SetDrawLayer(mLayer);
    mScreen->SetFont(kPromptFont);
    mScreen->DrawText(text, PanelRect{mArea.x, mArea.y + kPromptRowOffset, mArea.width, kPromptRowHeight}, 0, true,
                      false, false);
    mScreen->SetFont(font);
    mScreen->SetDrawLayer(layer);
}

// Puts the new range in place and then saves it, undoing the change if saving fails. Values the
// rule rejects are turned down before the range is touched.
bool CommitCalibration(const CalibrationRecord& record, float minimum, float centre, float maximum)
{
    if (record.rule == nullptr || record.range == nullptr || !record.rule->IsValid(minimum, centre, maximum))
        return false;
    const PanelControllerRange before = *record.range;
    record.rule->SetRange(*record.range, minimum, centre, maximum);
    // A record without a save function counts as not stored, so the old range comes back in that
    // case too.
    if (record.save && record.save())
        return true;
    // Not stored: the panel goes on with what the file holds.
    *record.range = before;
    return false;
}

// ----- Linear calibrators. -----

LinearCalibratorBase::LinearCalibratorBase(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                                           std::string name, int controlId, float lowThreshold, float highThreshold,
                                           CalibrationRecord record)
    : ControllerCalibrator(panel, screen, layer, area, std::move(name))
    , mControlId(controlId)
    , mLowThreshold(lowThreshold)
    , mHighThreshold(highThreshold)
    , mRecord(std::move(record))
    , mBar(screen, layer, PanelRect{area.x, area.y + kBarRowOffset, area.width, kBarHeight}, 0, 1, lowThreshold,
           highThreshold)
{
}

LinearCalibratorBase::~LinearCalibratorBase()
{
    mBar.Cancel();
}

void LinearCalibratorBase::Stop()
{
    mBar.Cancel();
}

int LinearCalibratorBase::CheckInput(PanelObjectInput* input)
{
    return input != nullptr && input->GetIndex() == mControlId ? kAccepted : kWrongInput;
}

void LinearCalibratorBase::SetRawInput(bool raw)
{
    if (PanelObjectInput* input = Input(mControlId))
        input->SetTransformBypassed(raw);
}

bool LinearCalibratorBase::CurrentValue(float& value) const
{
    PanelObjectInput* input = Input(mControlId);
    if (input == nullptr)
        return false;
    // Written only on success; on a false return the caller's value is unchanged.
    value = input->GetValue();
    return true;
}

void LinearCalibratorBase::Start()
{
    ClearEnds();
    DrawHeader();
    DrawPrompt("Sweep through full range");
    mBar.Draw();
    float value = 0.0f;
    if (CurrentValue(value))
        mBar.SetValue(value);
    mBar.SetMarkers({{mLowThreshold, kMarkerToUndercut}, {mHighThreshold, kMarkerToExceed}});
}

// Records an end only once its threshold is reached, and then keeps the extreme. With thresholds
// of 0.1 and 0.9, the values 0.08, 0.05, 0.5 and 0.93 give a minimum of 0.05 and a maximum of
// 0.93. Sampling goes on in the return and ready states, so a later, wider move still extends the
// range.
void LinearCalibratorBase::Sample(PanelObjectInput* input, float value)
{
    mBar.SetValue(value);
    bool changed = false;
    if (value <= mLowThreshold && (!mMinimumSeen || value < mMinimum)) {
        mMinimum = value;
        mMinimumSeen = true;
        changed = true;
    }
    if (value >= mHighThreshold && (!mMaximumSeen || value > mMaximum)) {
        mMaximum = value;
        mMaximumSeen = true;
        changed = true;
    }
    // The rest zone can depend on the measured ends, so its markers are set again when an end
    // moves.
    if (changed && (GetState() == kReturn || GetState() == kReady))
        ShowReturnMarkers();
}

// ----- Pitch wheel. -----

PitchWheelCalibrator::PitchWheelCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                                           CalibrationRecord record)
    : LinearCalibrator(panel, screen, layer, area, "PITCH WHEEL", std::move(record))
{
}

// The zone lies around the middle of the measured range, not around 0.5. Ends of 0.10 and 0.94 put
// the middle at 0.52, with kRestZone * 0.84 to either side. IsAtRest uses the same formula, so
// both have to change together.
void PitchWheelCalibrator::ShowReturnMarkers()
{
    const float middle = (GetMinimum() + GetMaximum()) / 2.0f;
    const float zone = kRestZone * (GetMaximum() - GetMinimum());
    GetBar().SetMarkers({{middle - zone, kMarkerToExceed}, {middle + zone, kMarkerToUndercut}});
}

void PitchWheelCalibrator::PromptReturn()
{
    DrawPrompt("Return to center");
    ShowReturnMarkers();
}

bool PitchWheelCalibrator::IsAtRest()
{
    float value = 0.0f;
    if (!CurrentValue(value))
        return false;
    const float middle = (GetMinimum() + GetMaximum()) / 2.0f;
    const float zone = kRestZone * (GetMaximum() - GetMinimum());
    return value >= middle - zone && value <= middle + zone;
}

bool PitchWheelCalibrator::Commit()
{
    // The centre is the wheel's reading at this moment, not the computed middle, so it captures
    // where the wheel really comes to rest.
    float centre = 0.0f;
    if (!CurrentValue(centre) || !HasRange())
        return false;
    if (!CommitCalibration(GetRecord(), GetMinimum(), centre, GetMaximum()))
        return false;
    mCentre = centre;
    return true;
}

// ----- Mod wheel. -----

ModWheelCalibrator::ModWheelCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                                       CalibrationRecord record)
    : LinearCalibrator(panel, screen, layer, area, "MOD WHEEL", std::move(record))
{
}

void ModWheelCalibrator::PromptReturn()
{
    DrawPrompt("Return to minimum");
    ShowReturnMarkers();
}

void ModWheelCalibrator::ShowReturnMarkers()
{
    GetBar().SetMarkers({{GetLowThreshold(), kMarkerToUndercut}});
}

bool ModWheelCalibrator::IsAtRest()
{
    float value = 0.0f;
    return CurrentValue(value) && value <= GetLowThreshold();
}

bool ModWheelCalibrator::Commit()
{
    float value = 0.0f;
    if (!CurrentValue(value) || !HasRange())
        return false;
    // This wheel rests at its minimum and gives no centre reading, so the midpoint is used: 0.02
    // and 0.98 give 0.5. The value read above only proves that the input exists.
    return CommitCalibration(GetRecord(), GetMinimum(), (GetMinimum() + GetMaximum()) / 2.0f, GetMaximum());
}

// ----- Aftertouch. -----

AftertouchCalibrator::AftertouchCalibrator(PanelBase* panel, PanelObjectScreen* screen, int layer, const PanelRect& area,
                                           std::string name, bool keyMode, CalibrationRecord record)
    : LinearCalibrator(panel, screen, layer, area, std::move(name), std::move(record)), mKeyMode(keyMode)
{
}

// In key mode, pressure during the sweep is ignored until the requested key is down, so that
// pressure from other keys is not measured.
int AftertouchCalibrator::CheckInput(PanelObjectInput* input)
{
    if (input == nullptr || input->GetIndex() != kControlId)
        return kWrongInput;
    if (mKeyMode && GetState() == kSweep && !mKeyHeld)
        return kIgnored;
    return kAccepted;
}

// Keeps track of the requested key and counts the others. Pressing another key is reported as
// wrong input, but it is still counted, because IsAtRest needs to know that it is down.
int AftertouchCalibrator::HandleKeyEvent(bool down, int note, int velocity)
{
    if (!mKeyMode)
        return kIgnored;
    if (note == kKeyNote) {
        mKeyHeld = down;
        return kAccepted;
    }
    if (down) {
        ++mOtherKeys;
        return kWrongInput;
    }
    // A key held since before Start was never counted, so its release must not take the count
    // below zero.
    if (mOtherKeys > 0)
        --mOtherKeys;
    return kAccepted;
}

void AftertouchCalibrator::Start()
{
    ClearEnds();
    mKeyHeld = false;
    mOtherKeys = 0;
    DrawHeader();
    DrawPrompt(mKeyMode ? "Apply max pressure to " + MidiNoteToText(kKeyNote, true, true, 4) : "Apply max pressure");
    GetBar().Draw();
    float value = 0.0f;
    if (CurrentValue(value))
        GetBar().SetValue(value);
    GetBar().SetMarkers({{GetHighThreshold(), kMarkerToExceed}});
}

// In key mode the sweep ends only when the key is released. Until then the maximum can still rise,
// and the release itself reaches Advance through ProcessKeyInput.
bool AftertouchCalibrator::HasRange()
{
    if (mKeyMode && mKeyHeld)
        return false;
    return IsMinimumSeen() && IsMaximumSeen();
}

void AftertouchCalibrator::PromptReturn()
{
    DrawPrompt(mKeyMode ? "Release keys" : "Release pressure");
    ShowReturnMarkers();
}

void AftertouchCalibrator::ShowReturnMarkers()
{
    GetBar().SetMarkers({{GetLowThreshold(), kMarkerToUndercut}});
}

// In key mode low pressure alone is not enough: all counted keys must be up as well.
bool AftertouchCalibrator::IsAtRest()
{
    float value = 0.0f;
    if (!CurrentValue(value))
        return false;
    if (mKeyMode && (mKeyHeld || mOtherKeys > 0))
        return false;
    return value <= GetLowThreshold();
}

bool AftertouchCalibrator::Commit()
{
    float value = 0.0f;
    // Repeats the key and range checks at the moment of saving, whatever state the caller has seen
    // before.
    if (!CurrentValue(value) || (mKeyMode && mKeyHeld) || !IsMinimumSeen() || !IsMaximumSeen())
        return false;
    return CommitCalibration(GetRecord(), GetMinimum(), (GetMinimum() + GetMaximum()) / 2.0f, GetMaximum());
}

} // namespace Quorvane::CommonPanel
