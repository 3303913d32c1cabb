/*
 * Builds the step pages of a wave sequence's lanes and keeps their fields bound to the step being
 * edited. Field 0 of each page selects the step: a change there runs ValueChanged, then
 * ApplySelection, which hands the matching child of the lane's "Step List" to the page's SetStep,
 * and that binds the remaining fields to the step's children by name. SetLane starts the same
 * chain for a new lane by binding field 0 to the lane's list first. Quick changes are gathered by
 * a timer whose tick only raises a signal, so binding stays on the panel's thread. The timing and
 * shape pages also listen to values that alter what is visible or drawn.
 */
#include "Products/Common/MainLib/Panel/SequencerLaneStepPages.h"

#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

using Adjacent = AdjacentNameValueFieldBase<PanelScreenNameValueField>;

constexpr int kRowHeight = 10;

// A field laid out by its name and value rectangles (x, y, width, height).
Adjacent* MakeField(PanelScreenPageFieldEdit* page, const char* name, const PanelRect& nameRect,
                    const PanelRect& valueRect, int nameFont = 0, int valueFont = 0, const char* unit = nullptr)
{
    // Only the x of the name rectangle counts; the row comes from the value rectangle. Text is
    // inset by one pixel: name {0, 32, 52, 10} with value {52, 32, 23, 10} gives name x 1, y 33,
    // value x 53 and value width 21.
    auto* field = new Adjacent(page, name, nameRect.x + 1, valueRect.y + 1, valueRect.x + 1, valueRect.width - 2, unit,
                               nameFont, valueFont, kRowHeight);
    return field;
}

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

} // namespace

// ----- The step selection. -----

SelectWaveSequenceStepNameValueField::SelectWaveSequenceStepNameValueField(SequencerLaneScreenPage::StepPageBase* page,
                                                                           const char* name, const PanelRect& nameRect,
                                                                           const PanelRect& valueRect)
    : SelectStepNameValueField(page, name, nameRect.x + 1, valueRect.y + 1, valueRect.x + 1, valueRect.width - 2,
                               nullptr, 0, 1, kRowHeight)
    , mStepPage(*page)
    , mFlush(std::make_unique<PanelThread::Signal>(page->GetGroup().GetFrontPanel().GetThread(),
                                                   [this] { FlushPendingSelection(); }))
    , mSettling(&page->GetGroup().GetFrontPanel(), *this)
{
}

SelectWaveSequenceStepNameValueField::~SelectWaveSequenceStepNameValueField()
{
    // The timer has to be stopped, with the wait, before the signal goes; otherwise a tick still
    // running could raise a signal already destroyed.
    Stop(true);
    mFlush.reset();
}

// The first change applies at once and opens a window of kCoalesceMs; changes inside the window
// only set mPending. With choices 3, 4 and 5 at 0, 20 and 40 ms, the page binds step 3 immediately
// and step 5 when the window is flushed. Step 4 is never bound, because ApplySelection reads
// mValue as it is at that time.
void SelectWaveSequenceStepNameValueField::ValueChanged()
{
    {
        std::lock_guard lock(mMutex);
        if (mCoalescing) {
            mPending = true;
            return;
        }
        mCoalescing = true;
    }
    // Runs after the lock is released: mMutex is not recursive, so binding that led back into
    // ValueChanged or IsSelectionPending would deadlock if it were still held.
    ApplySelection();
    Start(kCoalesceMs);
}

void SelectWaveSequenceStepNameValueField::TimerCallback()
{
    // The timer's thread only signals: the page's fields bind on the
    // panel's thread.
    PanelSettlingDelays::Firing firing(mSettling);
    // Makes the timer one-shot. This is the form without the wait, since the tick would otherwise
    // be waiting for itself.
    Stop(false);
    mFlush->Raise();
}

// Closes the window and takes the pending mark in one locked step, so a change arriving at the
// same moment either is seen here or opens a window of its own. Without a pending choice the page
// is left alone, as the first choice has already been applied.
void SelectWaveSequenceStepNameValueField::FlushPendingSelection()
{
    bool apply = false;
    {
        std::lock_guard lock(mMutex);
        // Needed when the flush is called directly rather than through the tick: the timer may
        // still be running for the window that ends here.
        Stop(false);
        mCoalescing = false;
        apply = mPending;
        mPending = false;
    }
    if (apply)
        ApplySelection();
}

bool SelectWaveSequenceStepNameValueField::IsSelectionPending() const
{
    std::lock_guard lock(mMutex);
    return mPending;
}

// Passes the chosen step to the page, tells the favorites section, and redraws last so that the
// new bindings are what is shown. An unbound step field gives a null list, and SetStep then
// receives null.
void SelectWaveSequenceStepNameValueField::ApplySelection()
{
    ++mApplied;
    Object* list = GetServerObject();
    mStepPage.SetStep(list != nullptr ? list->GetChildObject(mValue) : nullptr);
    SequencerLaneScreenPage& group = mStepPage.GetGroup();
    if (FavoritesSection* favorites = group.GetFrontPanel().GetFavoritesSection()) {
        favorites->StepChosenOnLanePage(mValue);
        // A soloed step follows the choice.
        Object* lane = list != nullptr ? list->GetParent() : nullptr;
        // A missing solo object reads as -1, the same as no solo, so nothing moves. In mode 1 with
        // step 2 soloed, choosing step 5 moves the solo to 5; choosing step 2 again writes
        // nothing.
        Object* solo = lane != nullptr ? lane->FindObjectByPath("Sequence Control|Solo Step Index") : nullptr;
        if (favorites->GetCurrentMode() == 1 && IntValueOf(solo, -1) >= 0 && IntValueOf(solo, -1) != mValue)
            group.SetSoloStep(mValue);
    }
    mStepPage.RedrawIfShown();
}

// ----- The step page base. -----

SequencerLaneScreenPage::StepPageBase::StepPageBase(SequencerLaneScreenPage& group, const char* title, int fieldCount)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), fieldCount)
    , mGroup(group)
    , mTitleText(title)
{
    // Index 0 is reserved for the step field on each page, so derived pages fill their fields from
    // index 1 and count this one in fieldCount. The step field's constructor reaches the front
    // panel through GetGroup, which works here because mGroup is already initialised.
    SetField(0, new SelectWaveSequenceStepNameValueField(this, "Step", PanelRect{0, 12, 26, 10}, PanelRect{26, 12, 15, 10}));
}

void SequencerLaneScreenPage::StepPageBase::ActivatePage()
{
    PanelScreenPageFieldEdit::ActivatePage();
    if (FavoritesSection* favorites = mGroup.GetFrontPanel().GetFavoritesSection())
        favorites->SetSelectedIndex(1, false);
}

SelectWaveSequenceStepNameValueField* SequencerLaneScreenPage::StepPageBase::GetStepField() const
{
    // Null when slot 0 is empty or holds another kind of field.
    return dynamic_cast<SelectWaveSequenceStepNameValueField*>(GetField(0));
}

// The page keeps no list pointer of its own; the object bound to the step field is the only record
// of the current list.
Object* SequencerLaneScreenPage::StepPageBase::GetStepList() const
{
    SelectWaveSequenceStepNameValueField* field = GetStepField();
    return field != nullptr ? field->GetServerObject() : nullptr;
}

// The title is renewed even without a lane, since the layer's title text can change independently
// of the binding.
void SequencerLaneScreenPage::StepPageBase::SetLane(Object* lane)
{
    SetTitle(mGroup.LayerTitle(mTitleText));
    if (lane == nullptr) {
        DetachAllFields();
        return;
    }
    SelectWaveSequenceStepNameValueField* field = GetStepField();
    Object* list = lane->FindChildByName("Step List");
    // Bound before the index is read below, so the step is picked by the index the field holds
    // once it is on the new list.
    field->SetServerObject(AsServer(list), false);
    SetStep(list != nullptr ? list->GetChildObject(field->GetValue()) : nullptr);
}

// Ignored while no list is bound. A changed value reaches the page through the field's
// ValueChanged, so it is subject to the same gathering as a choice made on the panel.
void SequencerLaneScreenPage::StepPageBase::SelectStepIndex(int index)
{
    SelectWaveSequenceStepNameValueField* field = GetStepField();
    if (field != nullptr && field->GetServerObject() != nullptr)
        field->SetValue(index, false);
}

void SequencerLaneScreenPage::StepPageBase::ReapplyStep()
{
    SelectWaveSequenceStepNameValueField* field = GetStepField();
    // The value is the one already held, so the forcing flag is what makes the field treat it as a
    // change and bind the step again.
    if (field != nullptr && field->GetServerObject() != nullptr)
        field->SetValue(field->GetValue(), true);
}

// This is the index held by the field, not proof that such a step exists; -1 means there is no
// step field.
int SequencerLaneScreenPage::StepPageBase::GetStepIndex() const
{
    SelectWaveSequenceStepNameValueField* field = GetStepField();
    return field != nullptr ? field->GetValue() : -1;
}

int SequencerLaneScreenPage::StepPageBase::GetStepCount() const
{
    Object* list = GetStepList();
    return list != nullptr ? list->GetNumChildren() : 0;
}

// Steps are also bound on pages that are not on display, so both the page and its parents must be
// showing before anything is drawn.
void SequencerLaneScreenPage::StepPageBase::RedrawIfShown()
{
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

// A null step or a missing child binds null, which clears the field instead of leaving it on the
// previous step's object.
void SequencerLaneScreenPage::StepPageBase::BindToStep(int index, Object* step, const char* name)
{
    if (PanelScreenFieldBase* field = GetField(index))
        field->SetServerObject(AsServer(step != nullptr ? step->FindChildByName(name) : nullptr), false);
}

// ----- The mapped fields. -----

TransitionTypeField::TransitionTypeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                                         int valueWidth)
    : AdjacentMappedValueField(page, name, nameX, y, valueX, valueWidth)
{
    AddEntry(0, "Off");
    AddEntry(1, "Lin");
    AddEntry(2, "Exp");
    AddEntry(3, "Log");
}

ScaleByGateNameValueField::ScaleByGateNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y,
                                                     int valueX, int valueWidth)
    : AdjacentMappedValueField(page, name, nameX, y, valueX, valueWidth)
{
    AddEntry(0, "Truncate");
    AddEntry(1, "Scale Shape");
    SetNameFont(1);
    SetValueFont(1);
}

// ----- Timing. -----

SequencerLaneScreenPage::StepPageTiming::StepPageTiming(SequencerLaneScreenPage& group, bool crossfade)
    : StepPageBase(group, "Timing Lane Step", crossfade ? 11 : 6)
    , mCrossfade(crossfade)
{
    // The fields for note length and multiplier (2, 3) share a row with the time field (4), and
    // the crossfade fields 6 and 7 likewise with 8. UpdateVisibility must therefore show one set
    // or the other. The indices here must match those in SetStep and UpdateVisibility.
    SetField(1, MakeField(this, "Type", {74, 12, 26, 10}, {100, 12, 28, 10}));
    SetField(2, new NoteLengthNameValueField(this, "Duration", 1, 23, 43, 17));
    SetField(3, MakeField(this, "x", {64, 22, 10, 10}, {74, 22, 12, 10}));
    SetField(4, MakeField(this, "Duration", {0, 22, 42, 10}, {42, 22, 50, 10}));
    SetField(5, MakeField(this, "Probability", {0, 32, 52, 10}, {52, 32, 23, 10}));
    if (crossfade) {
        SetField(6, new NoteLengthNameValueField(this, "Xfade", 1, 43, 30, 17));
        SetField(7, MakeField(this, "x", {51, 42, 10, 10}, {61, 42, 12, 10}));
        SetField(8, MakeField(this, "Xfade", {0, 42, 29, 10}, {29, 42, 50, 10}));
        SetField(9, MakeField(this, "Fade-In", {0, 52, 38, 10}, {38, 52, 29, 10}));
        SetField(10, MakeField(this, "Out", {80, 52, 20, 10}, {100, 52, 28, 10}));
    }
}

SequencerLaneScreenPage::StepPageTiming::~StepPageTiming()
{
    // Detached while the page is still whole, because a change reported later would call
    // UpdateVisibility on fields being torn down.
    mModeListener.SetServerObject(nullptr, false);
    mCrossfadeTypeListener.SetServerObject(nullptr, false);
}

void SequencerLaneScreenPage::StepPageTiming::SetLane(Object* lane)
{
    if (lane == nullptr) {
        mModeListener.SetServerObject(nullptr, false);
        mCrossfadeTypeListener.SetServerObject(nullptr, false);
        SetTitle(GetGroup().LayerTitle("Timing Lane Step"));
        return;
    }
    // Both listeners are bound before the base call: that call leads to SetStep and
    // UpdateVisibility, which read the mode and the crossfade type from the listeners' objects. In
    // the other order the visibility would follow the previous lane.
    mModeListener.SetServerObject(AsServer(lane->FindChildByName("Mode")), false);
    if (mCrossfade)
        mCrossfadeTypeListener.SetServerObject(AsServer(lane->FindChildByName("XFade Type")), false);
    StepPageBase::SetLane(lane);
}

void SequencerLaneScreenPage::StepPageTiming::SetStep(Object* step)
{
    if (step == nullptr)
        return;
    // Note and time values are both bound whatever the mode, so a later mode change only has to
    // switch visibility.
    BindToStep(1, step, "Step Type");
    BindToStep(2, step, "Duration Note");
    BindToStep(3, step, "Duration Note Multiplier");
    BindToStep(4, step, "Duration Time");
    BindToStep(5, step, "Probability");
    if (mCrossfade) {
        BindToStep(6, step, "XFade Duration Note");
        BindToStep(7, step, "XFade Duration Note Multiplier");
        BindToStep(8, step, "XFade Duration Time");
        BindToStep(9, step, "Fade-in Shape");
        BindToStep(10, step, "Fade-out Shape");
    }
    UpdateVisibility();
}

// Runs after each step binding and whenever a listened value changes. A missing or non-integer
// "Mode" reads as 0 and so counts as time.
void SequencerLaneScreenPage::StepPageTiming::UpdateVisibility()
{
    const bool tempo = IntValueOf(mModeListener.GetServerObject()) == 1;
    GetField(2)->SetVisible(tempo);
    GetField(3)->SetVisible(tempo);
    GetField(4)->SetVisible(!tempo);
    if (mCrossfade) {
        ServerObject* typeObject = mCrossfadeTypeListener.GetServerObject();
        if (typeObject != nullptr) {
            // Type 0 hides all the crossfade fields, 2 shows note length and multiplier, and other
            // values show the time; the fade shapes appear for anything but 0. Type 1, for
            // example, shows fields 8, 9 and 10.
            const int type = IntValueOf(typeObject);
            GetField(6)->SetVisible(type == 2);
            GetField(7)->SetVisible(type == 2);
            GetField(8)->SetVisible(type != 0 && type != 2);
            GetField(9)->SetVisible(type != 0);
            GetField(10)->SetVisible(type != 0);
        } else {
            // With no type object to ask, the crossfade is edited as a time, with both shapes
            // shown.
            GetField(6)->SetVisible(false);
            GetField(7)->SetVisible(false);
            GetField(8)->SetVisible(true);
            GetField(9)->SetVisible(true);
            GetField(10)->SetVisible(true);
        }
    }
    RedrawIfShown();
}

// ----- Pitch. -----

SequencerLaneScreenPage::StepPagePitch::StepPagePitch(SequencerLaneScreenPage& group, bool transition)
    : StepPageBase(group, "Pitch Lane Step", transition ? 5 : 4)
    , mTransition(transition)
{
    SetField(1, MakeField(this, "Transpose", {0, 22, 51, 10}, {51, 22, 64, 10}));
    SetField(2, MakeField(this, "Tune", {0, 32, 26, 10}, {26, 32, 74, 10}));
    if (transition) {
        // The transition takes index 3 and moves "Probability" to index 4, one row down. SetStep
        // tests the same flag so that its child names land on the right fields.
        SetField(3, new TransitionTypeField(this, "Transition", 1, 43, 50, 15));
        SetField(4, MakeField(this, "Probability", {0, 52, 51, 10}, {51, 52, 23, 10}));
    } else {
        SetField(3, MakeField(this, "Probability", {0, 42, 51, 10}, {51, 42, 23, 10}));
    }
}

void SequencerLaneScreenPage::StepPagePitch::SetStep(Object* step)
{
    if (step == nullptr)
        return;
    BindToStep(1, step, "Transpose");
    BindToStep(2, step, "Tune");
    if (mTransition) {
        BindToStep(3, step, "Step Transition Type");
        BindToStep(4, step, "Probability");
    } else {
        BindToStep(3, step, "Probability");
    }
}

// ----- Step sequence. -----

SequencerLaneScreenPage::StepPageStepSeq::StepPageStepSeq(SequencerLaneScreenPage& group, const char* title,
                                                          bool transition)
    : StepPageBase(group, title, transition ? 5 : 4)
    , mTransition(transition)
{
    // The title comes from the caller, so one class can serve several lanes with this layout. As
    // on the pitch page, the flag decides whether index 3 is the transition or the probability.
    SetField(1, MakeField(this, "Type", {0, 22, 26, 10}, {26, 22, 102, 10}));
    SetField(2, MakeField(this, "Value", {0, 32, 29, 10}, {29, 32, 28, 10}));
    if (transition) {
        SetField(3, new TransitionTypeField(this, "Transition", 1, 43, 50, 15));
        SetField(4, MakeField(this, "Probability", {0, 52, 51, 10}, {51, 52, 23, 10}));
    } else {
        SetField(3, MakeField(this, "Probability", {0, 42, 51, 10}, {51, 42, 23, 10}));
    }
}

void SequencerLaneScreenPage::StepPageStepSeq::SetStep(Object* step)
{
    if (step == nullptr)
        return;
    BindToStep(1, step, "Value Mode");
    BindToStep(2, step, "Step Value");
    if (mTransition) {
        BindToStep(3, step, "Step Transition Type");
        BindToStep(4, step, "Probability");
    } else {
        BindToStep(3, step, "Probability");
    }
}

// ----- Shape. -----

void SequencerLaneScreenPage::StepPageShape::ShapeListener::ObjectValueChanged(Object* object)
{
    // Only the picture is redrawn, not the whole page. The changed object itself is not read;
    // DrawShapePicture takes the value from field 1, which SetStep binds to the same "Shape"
    // child.
    if (mPage.IsActive() && IsShownWithParents(&mPage))
        mPage.DrawShapePicture();
}

SequencerLaneScreenPage::StepPageShape::StepPageShape(SequencerLaneScreenPage& group, bool scaleByGate)
    : StepPageBase(group, "Shape Lane Step", scaleByGate ? 7 : 6)
    , mScaleByGate(scaleByGate)
{
    // The values in the left column end at x 53, which leaves the area from x 56 free for the
    // picture, between this field's row and the gate field's.
    SetField(1, MakeField(this, "", {55, 12, 0, 10}, {55, 12, 73, 10}));
    SetField(2, MakeField(this, "Offset", {0, 22, 30, 10}, {30, 22, 23, 10}));
    SetField(3, MakeField(this, "Level", {0, 32, 30, 10}, {30, 32, 23, 10}));
    SetField(4, MakeField(this, "Phase", {0, 42, 30, 10}, {30, 42, 23, 10}, 0, 0, "\u00B0"));
    SetField(5, MakeField(this, "Prob", {0, 52, 30, 10}, {30, 52, 23, 10}));
    if (scaleByGate)
        SetField(6, new ScaleByGateNameValueField(this, "Gate", 56, 53, 79, 48));
}

SequencerLaneScreenPage::StepPageShape::~StepPageShape()
{
    // Detached first, since a late change would make the listener draw through a page being
    // destroyed.
    mShapeListener.SetServerObject(nullptr, false);
}

void SequencerLaneScreenPage::StepPageShape::SetStep(Object* step)
{
    if (step == nullptr)
        return;
    BindToStep(1, step, "Shape");
    BindToStep(2, step, "Offset");
    BindToStep(3, step, "Level");
    BindToStep(4, step, "Start Phase");
    BindToStep(5, step, "Probability");
    if (mScaleByGate)
        BindToStep(6, step, "Scale by Gate");
    // Follows the step along with the fields; left on the old step, the picture would miss changes
    // to the shape now shown.
    mShapeListener.SetServerObject(AsServer(step->FindChildByName("Shape")), false);
}

void SequencerLaneScreenPage::StepPageShape::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    // The fields come first and the picture area is filled over them; drawn in the other order,
    // the page could paint over the picture. The draw colour is put back at the end for whoever
    // draws next.
    StepPageBase::Draw();
    const int colour = screen->GetDrawColour();
    screen->SetDrawColour(1);
    screen->FillRect(PanelRect{56, 23, 72, 27}, 1);
    DrawShapePicture();
    screen->SetDrawColour(colour);
}

// Opens its own draw scope because the shape listener also calls it outside Draw. Without a bound
// shape nothing is drawn.
void SequencerLaneScreenPage::StepPageShape::DrawShapePicture()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    PanelScreenFieldBase* shape = GetField(1);
    if (shape == nullptr || shape->GetServerObject() == nullptr)
        return;
    // Pictures must be numbered consecutively in the order of the shape values: shape 3 uses
    // bitmap 21 + 3 = 24. The position is two pixels inside the filled area that starts at 56, 23.
    screen->DrawBitmap(kFirstShapePicture + IntValueOf(shape->GetServerObject()), 58, 25);
}

} // namespace Quorvane::CommonPanel
