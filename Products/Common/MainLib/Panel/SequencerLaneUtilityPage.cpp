/*
 * Edits whole ranges of sequencer steps through a clipboard owned by the page, and scales the
 * timing lane's durations. The action and scope fields call UpdateFields, which shows the fields
 * that fit the choice and refits their step ranges. Enter goes through HandleEnter to Execute,
 * which reads the same fields, edits the object tree and ends in a completion or error popup.
 * Listeners on the lanes' step lists start a short timer whose signal brings the range update back
 * to the panel's thread. SetLane must have attached a wave sequence first, because Execute does
 * nothing without one.
 */
#include "Products/Common/MainLib/Panel/SequencerLaneUtilityPage.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Engine/Context/Context.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/SequencerLaneStepPages.h"
#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

// Lane numbers count from 1: the timing lane comes first and the value lanes follow from 2. Lane 0
// stands for no lane.
constexpr int kTimingLane = 1;
constexpr int kRangeRowY = 33;
constexpr int kStepValueWidth = 14;
// Moving three places along the note list has the same effect as a factor of two on the
// multiplier.
constexpr int kNoteDoublingStep = 3;
// Doubling raises a note up to and including this index; 21 becomes 24. From 22 on the multiplier
// has to take the factor instead.
constexpr int kLastDoublableNote = 21;
constexpr float kMinMultiplier = 1.0f;
constexpr float kMaxMultiplier = 32.0f;
constexpr const char* kScaleTiming = "Scale Timing";

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

// A note value and multiplier scaled by half or by two: nothing when the
// multiplier leaves 1 .. 32 (stored as the nearest integer, halves up).
std::optional<std::pair<int, int>> ScaleNote(int note, int multiplier, bool doubling)
{
    // The multiplier is scaled as a float so that halving an odd value keeps its fraction until
    // the final rounding.
    float scaled = static_cast<float>(multiplier);
    // The note is moved first, which is exact, and the multiplier changes only when the note has
    // no room left. Doubling note 10 with multiplier 5 gives note 13 with 5, while doubling note
    // 22 with 5 gives note 22 with 10.
    if (doubling) {
        if (note <= kLastDoublableNote)
            note += kNoteDoublingStep;
        else
            scaled *= 2.0f;
    } else {
        if (note > kNoteDoublingStep)
            note -= kNoteDoublingStep;
        else
            scaled *= 0.5f;
    }
    // The limits are tested before rounding. Halving note 3 with multiplier 1 gives 0.5 and is
    // refused, although it would round up to 1. Doubling note 22 with multiplier 20 gives 40 and
    // is refused as well.
    if (scaled < kMinMultiplier || scaled > kMaxMultiplier)
        return std::nullopt;
    // Adding a half and taking the floor rounds halves up: halving note 3 with multiplier 5 gives
    // 2.5, stored as 3.
    return std::make_pair(note, static_cast<int>(std::floor(scaled + 0.5f)));
}

// Creating and deleting steps and writing values all take their change type from here, so one
// action doesn't mix undoable and direct changes of these kinds. Step contents go through the
// step's own edit transaction calls instead.
Object::ChangeType EditKind(const PanelBase& panel)
{
    return panel.AreEditsUndoable() ? Object::EDIT : Object::DIRECT;
}

} // namespace

// ----- The step range fields. -----

RangeSelectStepNameValueField::RangeSelectStepNameValueField(PanelScreenPageFieldEdit* page, const char* label,
                                                             int labelX, int valueX)
    : LocalStepNameValueField(page, label, labelX, kRangeRowY, valueX, kStepValueWidth, nullptr, 0, 1,
                              AdjacentNameValueFieldBase::kRowHeight)
{
}

LinkedRangeSelectStepNameValueField::LinkedRangeSelectStepNameValueField(PanelScreenPageFieldEdit* page,
                                                                         const char* label, int labelX, int valueX,
                                                                         bool lowerBound)
    : RangeSelectStepNameValueField(page, label, labelX, valueX)
    , mLowerBound(lowerBound)
{
}

void LinkedRangeSelectStepNameValueField::ValueChanged()
{
    // The partner is still null until the page has made both fields and linked them.
    if (mPartner == nullptr)
        return;
    const int partner = mPartner->GetValue();
    // With From at 5 and Through at 3, a change of From pulls Through up to 5; a change of Through
    // to 3 would pull From down to 3. The comparisons are strict, so once both are equal a
    // ValueChanged of the partner moves nothing back and the two can't call each other endlessly.
    if ((mLowerBound && mValue > partner) || (!mLowerBound && mValue < partner))
        mPartner->SetValue(mValue, false);
}

// ----- The page's own fields. -----

SequencerLaneScreenPage::UtilityPage::UtilityActionField::UtilityActionField(UtilityPage& page, const char* name,
                                                                             int nameX, int y, int valueX,
                                                                             int valueWidth)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(&page, name, nameX, y, valueX, valueWidth)
    , mUtility(page)
{
}

void SequencerLaneScreenPage::UtilityPage::UtilityActionField::BuildActionList()
{
    // The order must match the Action enum, since Execute and UpdateFields compare the field's
    // index with kCut to kInsert.
    SetStrings({"Cut Steps", "Copy Steps", "Paste Steps", "Insert Steps"});
}

void SequencerLaneScreenPage::UtilityPage::UtilityActionField::AddScaleTimingAction()
{
    // This entry is recognised by its text and not by an index, so a derived list may put other
    // entries before it.
    AddString(kScaleTiming);
}

void SequencerLaneScreenPage::UtilityPage::UtilityActionField::ValueChanged()
{
    mUtility.UpdateFields();
}

std::string SequencerLaneScreenPage::UtilityPage::UtilityActionField::GetActionText() const
{
    const std::vector<std::string>& strings = GetStrings();
    if (strings.empty())
        return {};
    // The index can outlive a longer list. Index 4 on a list of four entries is read as entry 3,
    // which keeps the access inside the vector.
    const int index = std::clamp(GetValue(), 0, static_cast<int>(strings.size()) - 1);
    return strings[static_cast<std::size_t>(index)];
}

SequencerLaneScreenPage::UtilityPage::UtilityScopeField::UtilityScopeField(UtilityPage& page)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(&page, "Scope", 1, 23, 33, 41)
    , mUtility(page)
{
    // The order must match the Scope enum, because GetScope returns the index as it stands.
    SetStrings({"This Lane", "All Lanes"});
}

void SequencerLaneScreenPage::UtilityPage::UtilityScopeField::ValueChanged()
{
    mUtility.UpdateFields();
}

SequencerLaneScreenPage::UtilityPage::UtilityScaleNoteField::UtilityScaleNoteField(UtilityPage& page)
    : AdjacentNameValueFieldBase<LocalStringListNameValueField>(&page, "Scale Durations By", 1, 33, 88, 38)
{
    // Index 1 means doubling in DoActionScaleTiming; any other index halves.
    SetStrings({"50%", "200%"});
}

// The popup draws with font 0 and puts the screen's former font back, so whatever is drawn
// afterwards isn't affected.
void SequencerLaneScreenPage::UtilityPage::PopupErrorMessage::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    if (mKind == kTooManySteps) {
        screen->DrawTextAt("Too many steps.", 6, 10);
        screen->DrawTextAt("Action is complete, but", 6, 20);
        screen->DrawTextAt("Wave Sequence has been", 6, 30);
        screen->DrawTextAt("truncated at 64 steps.", 6, 40);
    } else {
        screen->DrawTextAt("Unable to scale.", 6, 10);
        screen->DrawTextAt("Some steps would become", 6, 20);
        screen->DrawTextAt("too long or too short.", 6, 30);
    }
    screen->DrawTextAt("Press ENTER to close.", 6, 50);
    screen->SetFont(font);
}

// ----- The page. -----

SequencerLaneScreenPage::UtilityPage::UtilityPage(SequencerLaneScreenPage& group, int fieldCount, bool fixedLength)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), fieldCount)
    , mGroup(group)
    , mFixedLength(fixedLength)
    , mErrorPopup(group.GetScreen())
    , mCompletionPopup(group.GetScreen())
    , mRangeSignal(std::make_unique<PanelThread::Signal>(group.GetFrontPanel().GetThread(), [this] { RangeTimerDue(); }))
    , mSettling(&group.GetFrontPanel(), static_cast<const SharedThreadTimer&>(*this))
{
    // Slot 0 is left for the derived page's action field. The field count passed in must therefore
    // cover at least slots 0 to 7, plus any that the derived page adds.
    SetField(kScopeField, new UtilityScopeField(*this));
    auto* from = new LinkedRangeSelectStepNameValueField(this, "From Step", 1, 52, true);
    auto* through = new LinkedRangeSelectStepNameValueField(this, "Through", 72, 113, false);
    // The link needs both objects, so it is made only after the two fields exist. Each field tells
    // by its lowerBound flag which side of the pair it guards.
    from->SetPartner(through);
    through->SetPartner(from);
    SetField(kFromField, from);
    SetField(kThroughField, through);
    SetField(kPasteAtField, new RangeSelectStepNameValueField(this, "Over Steps Starting At", 1, 108));
    SetField(kInsertBeforeField, new RangeSelectStepNameValueField(this, "Before Step", 1, 58));
    auto* scale = new AdjacentNameValueFieldBase<LocalNumberNameValueField>(this, "Scale Durations By", 1, 33, 88, 38, "%");
    scale->SetRange(1, 1000);
    scale->SetValue(1, false);
    scale->SetCoarseStep(100);
    SetField(kScaleTimeField, scale);
    SetField(kScaleNoteField, new UtilityScaleNoteField(*this));
    // Each lane gets its own listener, with lane n at index n - 1. SetLane relies on this size
    // when it walks the same lanes, so the number of value lanes must not grow during the page's
    // life.
    for (int lane = 1; lane <= GetLastLane(); ++lane)
        mStepListListeners.push_back(std::make_unique<LaneStepListListener>(*this));
}

SequencerLaneScreenPage::UtilityPage::~UtilityPage()
{
    // The timer stops before the signal is destroyed, because TimerCallback raises that signal
    // through the pointer.
    Stop(true);
    mRangeSignal.reset();
    mCompletionPopup.Stop(true);
    // The listeners refer back to this page, so they let go of their objects while the page's
    // members still exist.
    for (auto& listener : mStepListListeners)
        listener->SetServerObject(nullptr, false);
    mTimingModeListener.SetServerObject(nullptr, false);
    SetServerObject(nullptr, false);
}

void SequencerLaneScreenPage::UtilityPage::ActivatePage()
{
    PanelScreenPageFieldEdit::ActivatePage();
    if (FavoritesSection* favorites = mGroup.GetFrontPanel().GetFavoritesSection())
        favorites->SetSelectedIndex(1, false);
}

RangeSelectStepNameValueField* SequencerLaneScreenPage::UtilityPage::GetRangeField(int index) const
{
    // Gives null when the slot is empty or holds another kind of field, so the loops over range
    // fields can skip what isn't there.
    return dynamic_cast<RangeSelectStepNameValueField*>(GetField(index));
}

int SequencerLaneScreenPage::UtilityPage::GetActionIndex() const
{
    auto* action = dynamic_cast<LocalNumberNameValueField*>(GetField(kActionField));
    // Without an action field the page behaves as if the first entry, Cut, were chosen.
    return action != nullptr ? action->GetValue() : 0;
}

std::string SequencerLaneScreenPage::UtilityPage::GetActionText() const
{
    auto* action = dynamic_cast<UtilityActionField*>(GetField(kActionField));
    return action != nullptr ? action->GetActionText() : std::string();
}

int SequencerLaneScreenPage::UtilityPage::GetScope() const
{
    auto* scope = dynamic_cast<LocalNumberNameValueField*>(GetField(kScopeField));
    return scope != nullptr ? scope->GetValue() : kThisLane;
}

bool SequencerLaneScreenPage::UtilityPage::IsTempoMode() const
{
    // Mode value 1 on the timing lane means durations in notes; any other value means durations in
    // time. The listener's object doubles as the store for the Mode parameter, so SetLane must
    // attach it before this is asked.
    return IntValueOf(mTimingModeListener.GetServerObject()) == 1;
}

Object* SequencerLaneScreenPage::UtilityPage::GetLaneStepList(int lane) const
{
    Object* waveSequence = GetServerObject();
    if (waveSequence == nullptr || lane <= 0)
        return nullptr;
    Object* laneObject = GetSequenceLaneObject(waveSequence, lane);
    return laneObject != nullptr ? laneObject->FindChildByName("Step List") : nullptr;
}

Object* SequencerLaneScreenPage::UtilityPage::GetLaneSequenceControl(int lane) const
{
    Object* laneObject = GetSequenceLaneObject(GetServerObject(), lane);
    return laneObject != nullptr ? laneObject->FindChildByName("Sequence Control") : nullptr;
}

void SequencerLaneScreenPage::UtilityPage::SetLane(Object* waveSequence, Object* lane, int laneNumber)
{
    // Losing either object detaches the fields and every listener, so no later change in the old
    // tree reaches the page. The clipboard stays as it is.
    if (waveSequence == nullptr || lane == nullptr) {
        DetachAllFields();
        SetServerObject(nullptr, false);
        mTimingModeListener.SetServerObject(nullptr, false);
        for (auto& listener : mStepListListeners)
            listener->SetServerObject(nullptr, false);
        return;
    }
    SetTitle(mGroup.LayerTitle(mGroup.GetLaneName(laneNumber) + " Utility"));
    SetServerObject(AsServer(waveSequence), false);
    // The mode belongs to the wave sequence and not to the lane shown, so it is followed whichever
    // lane the page is on.
    mTimingModeListener.SetServerObject(AsServer(waveSequence->FindObjectByPath("Timing Lane|Mode")), false);
    mCurrentLane = laneNumber;
    if (auto* action = dynamic_cast<UtilityActionField*>(GetField(kActionField))) {
        // The list is rebuilt from the four basic entries each time. Otherwise Scale Timing would
        // pile up on the timing lane or stay behind on a value lane.
        action->BuildActionList();
        if (laneNumber == kTimingLane)
            action->AddScaleTimingAction();
    }
    // All lanes are followed and not just the current one, because with the All Lanes scope the
    // shortest lane limits the step ranges.
    for (int i = 1; i <= GetLastLane(); ++i) {
        Object* laneObject = GetSequenceLaneObject(waveSequence, i);
        Object* list = laneObject != nullptr ? laneObject->FindChildByName("Step List") : nullptr;
        mStepListListeners[static_cast<std::size_t>(i - 1)]->SetServerObject(AsServer(list), false);
    }
    // This comes last since it reads the current lane, the action list and the timing mode that
    // were set above.
    UpdateFields();
}

void SequencerLaneScreenPage::UtilityPage::SetStepFields(int step)
{
    for (const int index : {kFromField, kThroughField, kPasteAtField, kInsertBeforeField}) {
        if (RangeSelectStepNameValueField* field = GetRangeField(index))
            field->SetValue(step, false);
    }
}

void SequencerLaneScreenPage::UtilityPage::UpdateFields()
{
    const int action = GetActionIndex();
    const bool tempo = IsTempoMode();
    // A missing field is passed over, so a page that leaves out some slots can still use this
    // method.
    auto show = [this](int index, bool visible) {
        if (PanelScreenFieldBase* field = GetField(index))
            field->SetVisible(visible);
    };
    show(kFromField, action == kCut || action == kCopy);
    show(kThroughField, action == kCut || action == kCopy);
    show(kPasteAtField, action == kPaste);
    show(kInsertBeforeField, action == kInsert);
    const bool scaleTiming = GetActionText() == kScaleTiming;
    // The two scale fields share the same place on the screen, so the timing mode lets at most one
    // of them show.
    show(kScaleTimeField, scaleTiming && !tempo);
    show(kScaleNoteField, scaleTiming && tempo);
    if (mCrossfadeField != nullptr)
        mCrossfadeField->SetVisible(scaleTiming);
    show(kScopeField, !scaleTiming);
    // Scaling works on the whole timing lane and needs no step position, so the ranges are
    // refitted only for the four step actions.
    if (action <= kInsert)
        UpdateStepRanges();
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void SequencerLaneScreenPage::UtilityPage::UpdateStepRanges()
{
    // The mutex isn't recursive, so nothing called while it is held may lead back into
    // UpdateStepRanges. The linked fields' ValueChanged keeps to this, as it touches only the
    // partner.
    std::lock_guard lock(mRangeMutex);
    int steps = 0;
    if (GetScope() == kThisLane) {
        Object* list = GetLaneStepList(mCurrentLane);
        steps = list != nullptr ? list->GetNumChildren() : 0;
    } else {
        Object* timing = GetLaneStepList(kTimingLane);
        steps = timing != nullptr ? timing->GetNumChildren() : 0;
        // The shortest lane counts, so that a chosen step exists in each lane found. With lanes of
        // 16, 12 and 20 steps the result is 12. Missing value lanes are passed over, but a missing
        // timing lane gives 0.
        for (int lane = 2; lane <= GetLastLane(); ++lane) {
            if (Object* list = GetLaneStepList(lane))
                steps = std::min(steps, list->GetNumChildren());
        }
    }
    // Positions count from 0, and an empty or missing list still gives the valid range 0 to 0.
    const int last = std::max(steps, 1) - 1;
    for (const int index : {kFromField, kThroughField, kInsertBeforeField}) {
        if (RangeSelectStepNameValueField* field = GetRangeField(index))
            field->SetRange(0, last);
    }
    // Pasting may also start just behind the last step and so extend the lane. With 10 steps this
    // range is 0 to 10 while the others are 0 to 9; with 64 steps it ends at 63, the last position
    // a lane can have.
    if (RangeSelectStepNameValueField* field = GetRangeField(kPasteAtField))
        field->SetRange(0, std::min(steps, kMaxPosition));
    // Setting each value again runs it through SetValue under the new range. This comes after all
    // ranges are set because a linked field may move its partner at once.
    for (const int index : {kFromField, kThroughField, kPasteAtField, kInsertBeforeField}) {
        if (RangeSelectStepNameValueField* field = GetRangeField(index))
            field->SetValue(field->GetValue(), false);
    }
}

void SequencerLaneScreenPage::UtilityPage::StepsChanged()
{
    // One action can change several lanes in a row, and each change comes through here; the delay
    // gathers them into one range update.
    Start(kRangeDelayMs);
}

void SequencerLaneScreenPage::UtilityPage::TimerCallback()
{
    // The range follows on the panel's thread (the timer rule).
    PanelSettlingDelays::Firing firing(mSettling);
    // The timer is stopped on its first firing, so it runs once per burst of changes and waits for
    // StepsChanged to start it again.
    Stop(false);
    mRangeSignal->Raise();
}

void SequencerLaneScreenPage::UtilityPage::RangeTimerDue()
{
    UpdateStepRanges();
}

void SequencerLaneScreenPage::UtilityPage::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    screen->DrawLine(0, 53, screen->GetWidth() - 1, 53, 0);
    const int font = screen->GetFont();
    screen->SetFont(0);
    const int action = GetActionIndex();
    const char* message = "Press ENTER to execute";
    if (action == kPaste || action == kInsert) {
        if (mClipboardKind == 0)
            message = "Clipboard empty";
        else if (!IsClipboardCompatible(GetScope()))
            message = "Clipboard data not compatible";
    }
    screen->DrawTextAt(message, 1, 55);
    // This text uses the row of the Scope field, which UpdateFields hides while Scale Timing is
    // chosen.
    if (GetActionText() == kScaleTiming)
        screen->DrawTextAt("Applies to Timing Lane Only", 1, 23);
    screen->SetFont(font);
}

bool SequencerLaneScreenPage::UtilityPage::IsClipboardCompatible(int scope) const
{
    // Steps of a single lane go back only into the lane number they came from, and a copy of all
    // lanes only into all lanes. The wave sequence isn't compared, so steps can be carried from
    // one sequence to another.
    if (scope == kThisLane)
        return mClipboardKind == 1 && mClipboardLane == mCurrentLane;
    return mClipboardKind == 2;
}

bool SequencerLaneScreenPage::UtilityPage::HandleEnter()
{
    // While the error popup is up, Enter only closes it. Otherwise the same key press would run
    // the action again.
    if (mErrorPopup.IsShown()) {
        mErrorPopup.Hide();
        return true;
    }
    Execute(GetScope());
    return true;
}

void SequencerLaneScreenPage::UtilityPage::Execute(int scope)
{
    if (GetServerObject() == nullptr)
        return;
    // The mod page is told after cut, paste and insert, which change the steps. Copy leaves them
    // alone, so it needs neither this nor an undo transaction.
    auto refreshModPage = [this] {
        if (auto* mod = mGroup.GetFrontPanel().FindPage<ModPageInterface>(kModPage))
            mod->LanesChanged();
    };
    PanelBase& panel = mGroup.GetFrontPanel();
    switch (GetActionIndex()) {
    case kCut:
        // The transaction is opened before the first edit, so that the edits of all lanes fall
        // into it.
        panel.BeginUndoTransaction(GetServerObject(), "Cut Steps");
        panel.LogObjectMessage(GetServerObject(), "Cut Steps");
        DoActionCopyCut(scope, true);
        refreshModPage();
        break;
    case kCopy:
        DoActionCopyCut(scope, false);
        break;
    case kPaste:
        panel.BeginUndoTransaction(GetServerObject(), "Paste Steps");
        panel.LogObjectMessage(GetServerObject(), "Paste Steps");
        DoActionPasteInsert(scope, GetRangeField(kPasteAtField)->GetValue());
        refreshModPage();
        break;
    case kInsert:
        panel.BeginUndoTransaction(GetServerObject(), "Insert Steps");
        panel.LogObjectMessage(GetServerObject(), "Insert Steps");
        DoActionPasteInsert(scope, GetRangeField(kInsertBeforeField)->GetValue());
        refreshModPage();
        break;
    default:
        // The text decides here because further entries of a derived list can have other indexes.
        // A choice without a match does nothing.
        if (GetActionText() == kScaleTiming)
            DoActionScaleTiming();
        break;
    }
}

void SequencerLaneScreenPage::UtilityPage::DoActionCopyCut(int scope, bool cut)
{
    const int first = GetRangeField(kFromField)->GetValue();
    const int through = GetRangeField(kThroughField)->GetValue();
    // Both ends belong to the range: From 4 through 6 is three steps, and equal ends are one step.
    const int count = std::max(through - first + 1, 0);
    std::vector<int> lanes;
    if (scope == kThisLane) {
        mLaneClipboard.resize(static_cast<std::size_t>(count));
        if (GetLaneStepList(mCurrentLane) != nullptr) {
            mClipboardKind = 1;
            mClipboardLane = mCurrentLane;
            lanes.push_back(mCurrentLane);
        }
    } else {
        mClipboardKind = 2;
        for (int lane = kTimingLane; lane <= GetLastLane(); ++lane) {
            // The array is indexed by lane number, which leaves slot 0 unused. With kLaneCount at
            // 8, the last lane may be at most 7.
            mAllLanesClipboard[static_cast<std::size_t>(lane)].resize(static_cast<std::size_t>(count));
            if (GetLaneStepList(lane) != nullptr)
                lanes.push_back(lane);
        }
    }
    // Read once every queued edit has reached the steps.
    auto copy = [&] {
        for (const int lane : lanes) {
            StepBuffers& buffers = scope == kThisLane ? mLaneClipboard : mAllLanesClipboard[static_cast<std::size_t>(lane)];
            Object* list = GetLaneStepList(lane);
            for (int i = 0; i < count; ++i) {
                if (Object* step = list->GetChildObject(first + i)) {
                    std::string buffer;
                    if (step->WriteToBuffer(buffer))
                        buffers[static_cast<std::size_t>(i)] = std::move(buffer);
                }
            }
        }
    };
    // The lambda refers to local variables, and a cut deletes the same steps right below. The copy
    // must therefore have run by the time this call returns.
    mGroup.GetFrontPanel().GetEngineContext().GetSubrateTransactionFifo().RunWhenDrained(copy);
    if (cut) {
        for (const int lane : lanes) {
            Object* list = GetLaneStepList(lane);
            // The count before the deletion is handed over, since RemoveLaneSteps needs it to find
            // where replacement steps belong.
            RemoveLaneSteps(list, first, count, list->GetNumChildren());
        }
        const int current = mGroup.GetCurrentStep();
        // Only a current step inside the cut range was itself deleted, so only then is it
        // refreshed.
        if (current >= first && current <= through)
            mGroup.RefreshCurrentStep();
    }
    ShowCompletion(cut ? "Cut Steps Complete" : "Copy Steps Complete");
}

void SequencerLaneScreenPage::UtilityPage::RemoveLaneSteps(Object* stepList, int first, int count, int oldCount)
{
    if (stepList == nullptr || count <= 0)
        return;
    const Object::ChangeType kind = EditKind(mGroup.GetFrontPanel());
    stepList->DeleteChildObject(first, count, kind);
    // The number made, as reported by CreateChildObject, limits the loop, so only new steps are
    // reset to defaults.
    auto resetNew = [&](int from, int made) {
        for (int i = 0; i < made; ++i) {
            if (Object* step = stepList->GetChildObject(from + i))
                step->RecallDefaultSettingsAsEditTransaction();
        }
    };
    if (mFixedLength) {
        // Cutting 3 of 16 steps leaves 13, so the new ones start at index 13 and bring the lane
        // back to 16. Steps behind the cut move forward and the defaults fill the tail.
        const int at = oldCount - count;
        resetNew(at, stepList->CreateChildObject(at, count, kind));
    } else if (stepList->GetNumChildren() == 0) {
        // Cutting every step of a lane of free length leaves one default step, so the lane isn't
        // empty.
        resetNew(0, stepList->CreateChildObject(0, 1, kind));
    }
}

void SequencerLaneScreenPage::UtilityPage::DoActionPasteInsert(int scope, int position)
{
    if (mClipboardKind == 0 || !IsClipboardCompatible(scope))
        return;
    position = std::min(position, kMaxPosition);
    const bool insert = GetActionIndex() == kInsert;
    auto put = [&](int lane, const StepBuffers& steps) {
        return insert ? InsertLaneSteps(lane, position, steps) : PasteLaneSteps(lane, position, steps);
    };
    bool complete = true;
    if (mClipboardKind == 1) {
        complete = put(mCurrentLane, mLaneClipboard);
    } else {
        // The put call stands before the && so that it runs for each lane. The other way round,
        // one lane that lost steps would keep all later lanes from being filled.
        for (int lane = kTimingLane; lane <= GetLastLane(); ++lane)
            complete = put(lane, mAllLanesClipboard[static_cast<std::size_t>(lane)]) && complete;
    }
    // With fixed length, steps that don't fit are dropped and the action still reports completion.
    if (!complete && !mFixedLength)
        ShowError(kTooManySteps);
    else
        ShowCompletion(insert ? "Insert Steps Complete" : "Paste Steps Complete");
}

void SequencerLaneScreenPage::UtilityPage::FillSteps(Object* stepList, int position, const StepBuffers& steps,
                                                     std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        Object* step = stepList->GetChildObject(position + static_cast<int>(i));
        // An empty buffer marks a step that wasn't read when copying; the target step then keeps
        // its contents. The caller must keep count within the size of steps.
        if (step != nullptr && !steps[i].empty())
            step->ReadFromBufferAsEditTransaction(steps[i]);
    }
}

void SequencerLaneScreenPage::UtilityPage::SetEndStep(int lane, int count)
{
    if (Object* control = GetLaneSequenceControl(lane)) {
        // End Step is an index counted from 0, so a lane of 12 steps gets 11.
        if (Object* end = control->FindChildByName("End Step"))
            end->SetValue(ParameterValue(std::int32_t{count - 1}), EditKind(mGroup.GetFrontPanel()));
    }
}

bool SequencerLaneScreenPage::UtilityPage::PasteLaneSteps(int lane, int position, const StepBuffers& steps)
{
    Object* list = GetLaneStepList(lane);
    if (list == nullptr)
        return false;
    const int existing = list->GetNumChildren();
    int used = static_cast<int>(steps.size());
    int end = position + used;
    // Pasting 10 steps at position 60 would end at 70, so 6 are dropped: used becomes 4 and end
    // becomes 64.
    if (end > kMaxSteps) {
        used -= end - kMaxSteps;
        end = kMaxSteps;
    }
    if (used <= 0)
        return false;
    // Only the part beyond the present end is created. With 62 steps and an end of 64, two are
    // added at index 62 and End Step becomes 63. A paste that stays inside the lane leaves End
    // Step alone.
    if (end > existing) {
        list->CreateChildObject(existing, end - existing, EditKind(mGroup.GetFrontPanel()));
        SetEndStep(lane, end);
    }
    FillSteps(list, position, steps, static_cast<std::size_t>(used));
    return used == static_cast<int>(steps.size());
}

bool SequencerLaneScreenPage::UtilityPage::InsertLaneSteps(int lane, int position, const StepBuffers& steps)
{
    Object* list = GetLaneStepList(lane);
    if (list == nullptr)
        return false;
    const int wanted = static_cast<int>(steps.size());
    if (wanted == 0)
        return true;
    // Only the places from the position to the 64th step can take new steps: at position 62 at
    // most 2 fit.
    const int count = std::min(wanted, kMaxSteps - position);
    bool complete = count == wanted;
    if (count <= 0)
        return false;
    const Object::ChangeType kind = EditKind(mGroup.GetFrontPanel());
    const int existing = list->GetNumChildren();
    // Room is made at the tail before anything is created, so the lane never passes 64. With 60
    // steps and 8 to insert, 4 are deleted from index 56, which leaves 56 and then 64. As count is
    // at most 64 - position, the deleted tail can't reach in front of the insert position.
    if (existing + count > kMaxSteps) {
        list->DeleteChildObject(kMaxSteps - count, existing + count - kMaxSteps, kind);
        complete = false;
    }
    list->CreateChildObject(position, count, kind);
    if (!mFixedLength)
        SetEndStep(lane, list->GetNumChildren());
    FillSteps(list, position, steps, static_cast<std::size_t>(count));
    // Steps from the position on have moved or are new, so a current step there now shows
    // different contents.
    if (mGroup.GetCurrentStep() >= position)
        mGroup.RefreshCurrentStep();
    return complete;
}

bool SequencerLaneScreenPage::UtilityPage::AddLaneSteps(int lane, int count)
{
    Object* list = GetLaneStepList(lane);
    if (mFixedLength || list == nullptr)
        return false;
    const int existing = list->GetNumChildren();
    std::string last;
    // The last step is read before the list grows, while existing - 1 still is the lane's end.
    if (existing > 0)
        list->GetChildObject(existing - 1)->WriteToBuffer(last);
    const int target = std::min(existing + count, kMaxSteps);
    if (target > existing) {
        list->CreateChildObject(existing, target - existing, EditKind(mGroup.GetFrontPanel()));
        if (!last.empty()) {
            for (int i = existing; i < list->GetNumChildren(); ++i)
                list->GetChildObject(i)->ReadFromBufferAsEditTransaction(last);
        }
    }
    SetEndStep(lane, list->GetNumChildren());
    // With 62 steps and 5 asked for, two copies are added and the result is false, as three had no
    // room.
    return existing + count <= kMaxSteps;
}

void SequencerLaneScreenPage::UtilityPage::DoActionScaleTiming()
{
    Object* list = GetLaneStepList(kTimingLane);
    Object* waveSequence = GetServerObject();
    if (list == nullptr || waveSequence == nullptr)
        return;
    const bool tempo = IsTempoMode();
    // Crossfades have a unit of their own, apart from the step durations: type 2 means notes,
    // anything else time. The four combinations are handled separately below.
    const bool noteCrossfades = IntValueOf(waveSequence->FindObjectByPath("Timing Lane|XFade Type")) == 2;
    auto* crossfadeSwitch = dynamic_cast<LocalNumberNameValueField*>(mCrossfadeField);
    const bool crossfades = crossfadeSwitch != nullptr && crossfadeSwitch->GetValue() != 0;
    auto* scaleTime = dynamic_cast<LocalNumberNameValueField*>(GetField(kScaleTimeField));
    auto* scaleNote = dynamic_cast<LocalNumberNameValueField*>(GetField(kScaleNoteField));
    // The factor and the products in single precision, truncated.
    const float factor = static_cast<float>(scaleTime != nullptr ? scaleTime->GetValue() : 100) * 0.01f;
    const bool doubling = scaleNote != nullptr && scaleNote->GetValue() == 1;

    struct Write {
        Object* object;
        int value;
    };
    // New values are collected first and written only when every step could be scaled. A step that
    // fails halfway thus leaves the whole lane unchanged.
    std::vector<Write> writes;
    auto child = [](Object* step, const char* name) { return step->FindChildByName(name); };
    auto scaleNoteOf = [&](Object* step, const char* noteName, const char* multiplierName, bool twice) {
        Object* note = child(step, noteName);
        Object* multiplier = child(step, multiplierName);
        // On failure neither half of the pair is collected. Note and multiplier belong together
        // and would give a wrong length if only one changed.
        const auto scaled = ScaleNote(IntValueOf(note), IntValueOf(multiplier), twice);
        if (!scaled)
            return false;
        writes.push_back({note, scaled->first});
        writes.push_back({multiplier, scaled->second});
        return true;
    };
    auto scaleTimeOf = [&](Object* object, float by) {
        // The cast drops the fraction: 50 percent of 333 gives 166.
        writes.push_back({object, static_cast<int>(by * static_cast<float>(IntValueOf(object)))});
    };
    for (int i = 0; i < list->GetNumChildren(); ++i) {
        Object* step = list->GetChildObject(i);
        if (!tempo) {
            scaleTimeOf(child(step, "Duration Time"), factor);
            if (crossfades) {
                if (!noteCrossfades) {
                    scaleTimeOf(child(step, "XFade Duration Time"), factor);
                } else if (factor < 0.75f || factor >= 1.5f) {
                    if (!scaleNoteOf(step, "XFade Duration Note", "XFade Duration Note Multiplier", factor >= 1.5f)) {
                        ShowError(kUnableToScale);
                        return;
                    }
                }
            }
        } else {
            if (!scaleNoteOf(step, "Duration Note", "Duration Note Multiplier", doubling)) {
                ShowError(kUnableToScale);
                return;
            }
            if (crossfades) {
                if (noteCrossfades) {
                    if (!scaleNoteOf(step, "XFade Duration Note", "XFade Duration Note Multiplier", doubling)) {
                        ShowError(kUnableToScale);
                        return;
                    }
                } else {
                    // In tempo mode the choice is just half or double, so a crossfade kept as time
                    // gets exactly that factor.
                    scaleTimeOf(child(step, "XFade Duration Time"), doubling ? 2.0f : 0.5f);
                }
            }
        }
    }
    mGroup.GetFrontPanel().LogObjectMessage(waveSequence, kScaleTiming);
    for (const Write& write : writes) {
        // Children that weren't found and values that stay the same are skipped, so they cause no
        // edit.
        if (write.object != nullptr && IntValueOf(write.object) != write.value)
            write.object->SetValue(ParameterValue(std::int32_t{write.value}), EditKind(mGroup.GetFrontPanel()));
    }
    ShowCompletion("Scale Timing Complete");
}

void SequencerLaneScreenPage::UtilityPage::ShowError(int kind)
{
    mErrorPopup.SetKind(kind);
    // This popup stays until HandleEnter hides it, unlike the completion message, which has a time
    // limit.
    mErrorPopup.Show(PanelRect{2, 7, 124, 54}, false);
}

void SequencerLaneScreenPage::UtilityPage::ShowCompletion(const std::string& text)
{
    mCompletionPopup.ShowMessage(text, 6, 0, kCompletionMs);
}

} // namespace Quorvane::CommonPanel
