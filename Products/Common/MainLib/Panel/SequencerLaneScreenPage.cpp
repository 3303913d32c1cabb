/*
 * Groups the pages of one wave sequence lane: the main page at index 0, one step page per lane and
 * a utility page. SetLane is the entry point: it binds the main page, enables just the step page
 * whose index equals the lane number, and moves the display off a page that no longer applies. The
 * step operations then act on mCurrentLane and do nothing for the master lane, which has no step
 * page. On the main page, listeners on the timing mode and "Use Master" keep the visible fields in
 * line with those values, using the wave sequence and lane last remembered.
 */
#include "Products/Common/MainLib/Panel/SequencerLaneScreenPage.h"

#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/SequencerLaneStepPages.h"
#include "Products/Common/MainLib/Panel/SequencerLaneUtilityPage.h"
#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::CommonPanel {

namespace {

// Lane numbers double as sub-page indexes: 0 is the master lane and the main page, 1 the timing
// lane, and value lanes follow from 2.
constexpr int kMasterLane = 0;
constexpr int kTimingLane = 1;
constexpr int kMasterPresetType = 7;
constexpr int kTimingPresetType = 8;
constexpr int kHintX = 1;
constexpr int kHintY = 58;
constexpr int kHintFont = 4;

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

void Bind(PanelScreenFieldBase* field, Object* parent, const char* path)
{
    if (field == nullptr)
        return;
    // A missing parent or path binds null, so the field lets go of the previous lane's object
    // instead of continuing to edit it.
    Object* object = parent != nullptr ? parent->FindObjectByPath(path) : nullptr;
    field->SetServerObject(AsServer(object), false);
}

void Show(PanelScreenFieldBase* field, bool visible)
{
    if (field != nullptr)
        field->SetVisible(visible);
}

} // namespace

int IntValueOf(Object* object, int otherwise)
{
    if (object == nullptr)
        return otherwise;
    // A missing object and a value that is not an INT both give the fallback, so callers need no
    // checks of their own.
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : otherwise;
}

bool IsTimingLaneTempo(Object* waveSequence)
{
    // The mode belongs to the timing lane but governs the master lane's duration fields too, so it
    // is looked up from the wave sequence whichever lane is shown.
    Object* mode = waveSequence != nullptr ? waveSequence->FindObjectByPath("Timing Lane|Mode") : nullptr;
    return IntValueOf(mode) == 1;
}

// ----- The group. -----

SequencerLaneScreenPage::SequencerLaneScreenPage(FrontPanel* panel, PanelObjectScreen* screen, int valueLaneCount)
    : PanelScreenPageGroupWithTitleBar(panel, screen)
    , mFrontPanel(*panel)
    , mValueLaneCount(valueLaneCount)
{
    // The panel has to be non-null: the initialiser above dereferences it to keep a reference.
    SetTitleBar(11, 0, 0);
}

std::string SequencerLaneScreenPage::LayerTitle(const std::string& name) const
{
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    // The layer index becomes a letter: layer 2 with the name "Pitch" gives "C: Pitch". Without a
    // layers section the title uses A.
    const int layer = layers != nullptr ? layers->GetSelected() : 0;
    return std::string(1, static_cast<char>('A' + layer)) + ": " + name;
}

SequencerLaneScreenPage::MainPage* SequencerLaneScreenPage::GetMainPage() const
{
    return dynamic_cast<MainPage*>(GetPage(0));
}

SequencerLaneScreenPage::StepPageBase* SequencerLaneScreenPage::GetStepPage(int lane) const
{
    // Step pages cover the timing lane and every value lane, hence the + 1: with 4 value lanes, 1
    // to 5 are valid. Lane 0 gives null, as index 0 is the main page.
    if (lane < 1 || lane > mValueLaneCount + 1)
        return nullptr;
    return dynamic_cast<StepPageBase*>(GetPage(lane));
}

SequencerLaneScreenPage::UtilityPage* SequencerLaneScreenPage::GetUtilityPage() const
{
    return dynamic_cast<UtilityPage*>(GetPage(GetUtilitySubPage()));
}

void SequencerLaneScreenPage::SetLane(Object* waveSequence, Object* lane, int laneNumber)
{
    mWaveSequence = waveSequence;
    if (MainPage* main = GetMainPage())
        main->SetLane(waveSequence, lane, laneNumber);
    bool shownStepPageDisabled = false;
    for (int i = 1; i <= mValueLaneCount + 1; ++i) {
        StepPageBase* page = GetStepPage(i);
        if (page == nullptr)
            continue;
        const bool enabled = i == laneNumber;
        // Whether the page is showing has to be read before SetPageEnabled switches it off just
        // below.
        if (!enabled && page->IsEnabled() && page->IsShown())
            shownStepPageDisabled = true;
        page->SetPageEnabled(enabled);
        // Step pages of the other lanes are given null, so none of them stays tied to a lane that
        // is no longer current.
        page->SetLane(enabled ? lane : nullptr);
    }
    mCurrentLane = laneNumber;
    // Only a user who was on a step page is moved: going from lane 2 to lane 3 leads to sub-page
    // 3, and going to the master lane leads to the main page. Someone on the main page stays
    // there.
    if (shownStepPageDisabled)
        SetSubPage(laneNumber != kMasterLane ? laneNumber : 0);
    if (UtilityPage* utility = GetUtilityPage()) {
        // The master lane has no utility page. If it is showing when that lane is chosen, the main
        // page takes its place.
        utility->SetPageEnabled(laneNumber != kMasterLane);
        if (laneNumber != kMasterLane)
            utility->SetLane(waveSequence, lane, laneNumber);
        else if (utility->IsShown())
            SetSubPage(0);
    }
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

void SequencerLaneScreenPage::SelectStep(int step)
{
    if (mCurrentLane == kMasterLane)
        return;
    StepPageBase* page = GetStepPage(mCurrentLane);
    PanelScreenPageManager& pages = GetScreen()->GetPageManager();
    // The step page is made current before the group is pushed, so the group opens on it. When the
    // group is already the current page there is no push, which would otherwise stack it on
    // itself.
    if (pages.GetCurrentPage() == this) {
        SetSubPage(mCurrentLane);
    } else {
        SetSubPage(mCurrentLane);
        pages.PushPage(GetPageIndex(), PageLocation{});
    }
    // The step is set on the page and passed to the utility page as well, so both work from the
    // same step.
    if (page != nullptr)
        page->SelectStepIndex(step);
    if (UtilityPage* utility = GetUtilityPage())
        utility->SetStepFields(step);
}

int SequencerLaneScreenPage::GetCurrentStep() const
{
    // The master lane and a missing step page both report -1, meaning no step; GetCurrentStepCount
    // reports 0 in the same cases.
    if (mCurrentLane == kMasterLane)
        return -1;
    StepPageBase* page = GetStepPage(mCurrentLane);
    return page != nullptr ? page->GetStepIndex() : -1;
}

int SequencerLaneScreenPage::GetCurrentStepCount() const
{
    if (mCurrentLane == kMasterLane)
        return 0;
    StepPageBase* page = GetStepPage(mCurrentLane);
    return page != nullptr ? page->GetStepCount() : 0;
}

void SequencerLaneScreenPage::RefreshCurrentStep()
{
    if (mCurrentLane == kMasterLane)
        return;
    if (StepPageBase* page = GetStepPage(mCurrentLane))
        page->ReapplyStep();
}

void SequencerLaneScreenPage::ResetStepSelections()
{
    // This covers the step page of every lane, not only the current one. Fields without a bound
    // object are skipped, and the others go back to their lowest step.
    for (int i = 1; i <= mValueLaneCount + 1; ++i) {
        StepPageBase* page = GetStepPage(i);
        SelectWaveSequenceStepNameValueField* field = page != nullptr ? page->GetStepField() : nullptr;
        if (field != nullptr && field->GetServerObject() != nullptr)
            field->SetValue(field->GetMinimum(), false);
    }
}

void SequencerLaneScreenPage::SetSoloStep(int step)
{
    if (mCurrentLane == kMasterLane)
        return;
    // The other lanes are cleared to -1, meaning no solo, before the current lane is set, so two
    // lanes are never left soloed. Lanes or solo objects that do not exist are passed over.
    for (int lane = 1; lane <= mValueLaneCount + 1; ++lane) {
        if (lane == mCurrentLane)
            continue;
        Object* laneObject = GetSequenceLaneObject(mWaveSequence, lane);
        if (Object* solo = laneObject != nullptr ? laneObject->FindObjectByPath("Sequence Control|Solo Step Index") : nullptr)
            mFrontPanel.SetObjectValue(solo, ParameterValue(std::int32_t{-1}), true, false);
    }
    Object* laneObject = GetSequenceLaneObject(mWaveSequence, mCurrentLane);
    if (Object* solo = laneObject != nullptr ? laneObject->FindObjectByPath("Sequence Control|Solo Step Index") : nullptr)
        mFrontPanel.SetObjectValue(solo, ParameterValue(std::int32_t{step}), true, false);
}

void SequencerLaneScreenPage::ClearSoloSteps()
{
    // Unlike SetSoloStep this also works while the master lane is current, because it does not
    // depend on mCurrentLane.
    for (int lane = 1; lane <= mValueLaneCount + 1; ++lane) {
        Object* laneObject = GetSequenceLaneObject(mWaveSequence, lane);
        if (Object* solo = laneObject != nullptr ? laneObject->FindObjectByPath("Sequence Control|Solo Step Index") : nullptr)
            mFrontPanel.SetObjectValue(solo, ParameterValue(std::int32_t{-1}), true, false);
    }
}

bool SequencerLaneScreenPage::IsStepPageShown() const
{
    if (!IsActive() || !IsShownWithParents(this))
        return false;
    // Only step pages count; the main and utility pages give false even while the group is on
    // screen.
    for (int i = 1; i <= mValueLaneCount + 1; ++i) {
        const StepPageBase* page = GetStepPage(i);
        if (page != nullptr && page->IsActive())
            return true;
    }
    return false;
}

bool SequencerLaneScreenPage::IsUtilityErrorShown() const
{
    UtilityPage* utility = GetUtilityPage();
    return utility != nullptr && utility->IsErrorShown();
}

void SequencerLaneScreenPage::OpenLanePresetChoice(int step)
{
    PanelScreenPageManager& pages = GetScreen()->GetPageManager();
    // Sub-page 0 with field 0 focused is where the preset field is expected. The second argument
    // is true only when coming from another page.
    pages.ShowPage(PageLocation{GetPageIndex(), 0, 0, -1}, pages.GetCurrentPage() != this);
    MainPage* main = GetMainPage();
    auto* preset = main != nullptr ? dynamic_cast<DatabaseSelectNameValueField*>(main->GetField(0)) : nullptr;
    // The browser opens only if field 0 really is a database selection field and has an object;
    // otherwise the main page is simply shown.
    if (preset != nullptr && preset->GetServerObject() != nullptr)
        preset->OpenBrowser();
}

// ----- The main page. -----

void SequencerLaneScreenPage::MainPage::MasterListener::ObjectValueChanged(Object* object)
{
    // "Use Master" decides whether the master duration fields can be seen, so visibility is
    // settled before the redraw.
    mPage.UpdateVisibility(mWaveSequence, mLane);
    mPage.RedrawIfShown();
}

void SequencerLaneScreenPage::MainPage::DurationTempoModeListener::ObjectValueChanged(Object* object)
{
    // The mode affects the master duration fields and the timing lane's speed and swing fields, so
    // both sets are updated before a single redraw.
    mPage.UpdateVisibility(mWaveSequence, mLane);
    mPage.UpdateTimingModeFields(mWaveSequence, mLane);
    mPage.RedrawIfShown();
}

SequencerLaneScreenPage::MainPage::MainPage(SequencerLaneScreenPage& group, int fieldCount)
    : PanelScreenPageFieldEdit(&group.GetFrontPanel(), group.GetScreen(), fieldCount)
    , mGroup(group)
{
}

SequencerLaneScreenPage::MainPage::~MainPage()
{
    // The listeners call back into this page, so they are detached before its members go.
    mMasterListener.SetServerObject(nullptr, false);
    mTimingModeListener.SetServerObject(nullptr, false);
}

void SequencerLaneScreenPage::MainPage::ActivatePage()
{
    PanelScreenPageFieldEdit::ActivatePage();
    if (FavoritesSection* favorites = mGroup.GetFrontPanel().GetFavoritesSection())
        favorites->SetSelectedIndex(1, false);
}

void SequencerLaneScreenPage::MainPage::RedrawIfShown()
{
    // A listener can fire while another page is showing; the test keeps this page from drawing
    // over it.
    if (IsActive() && IsShownWithParents(this))
        Draw();
}

bool SequencerLaneScreenPage::MainPage::SetLane(Object* waveSequence, Object* lane, int laneNumber)
{
    mLane = laneNumber;
    // Only the master lane may come without a lane object; the branches for the other lanes below
    // dereference it.
    if (waveSequence == nullptr || (laneNumber != kMasterLane && lane == nullptr)) {
        DetachAllFields();
        mTimingModeListener.SetServerObject(nullptr, false);
        return false;
    }
    SetTitle(mGroup.LayerTitle(mGroup.GetLaneName(laneNumber)));
    Object* control = lane != nullptr ? lane->FindChildByName("Sequence Control") : nullptr;
    Bind(mStartField, control, "Start Step");
    Bind(mEndField, control, "End Step");
    Bind(mLoopStartField, control, "Loop Start Step");
    Bind(mLoopEndField, control, "Loop End Step");
    Bind(mRepeatsField, control, "Loop Repeat Count");
    // For the timing lane the two swing settings here are provisional: UpdateTimingModeFields
    // below hides those fields again unless the mode is tempo.
    Show(mUseMasterField, laneNumber == kMasterLane);
    Show(mSwingAmountField, laneNumber == kTimingLane);
    Show(mSwingResolutionField, laneNumber == kTimingLane);
    // The listeners learn the new wave sequence and lane before they are attached to its objects,
    // so a change reported from then on is applied to the right lane.
    mTimingModeListener.Remember(waveSequence, laneNumber);
    mMasterListener.Remember(waveSequence, laneNumber);
    mTimingModeListener.SetServerObject(AsServer(waveSequence->FindObjectByPath("Timing Lane|Mode")), false);
    mMasterListener.SetServerObject(AsServer(waveSequence->FindChildByName("Use Master")), false);
    UpdateTimingModeFields(waveSequence, laneNumber);
    UpdateVisibility(waveSequence, laneNumber);
    if (laneNumber == kMasterLane) {
        if (mPresetField != nullptr) {
            // The one preset field serves every kind of lane, so its data type is set before the
            // master or timing lane object is bound to it.
            mPresetField->SetDataType(kMasterPresetType);
            mPresetField->SetServerObject(AsServer(lane), false);
        }
        Show(mUseShapeField, false);
        Bind(mUseMasterField, waveSequence, "Use Master");
        Bind(mMasterDurationTimeField, lane, "Master Duration Time");
        Bind(mMasterDurationNoteField, lane, "Master Duration Note");
        Bind(mMasterDurationMultiplierField, lane, "Master Duration Note Multiplier");
    } else if (laneNumber == kTimingLane) {
        if (mPresetField != nullptr) {
            mPresetField->SetDataType(kTimingPresetType);
            mPresetField->SetServerObject(AsServer(lane), false);
        }
        Show(mUseShapeField, false);
        Bind(mSpeedField, lane, "Speed");
        Bind(mSpeedRatioField, lane, "Speed Ratio");
        Bind(mSwingAmountField, lane, "Swing");
        Bind(mSwingResolutionField, lane, "Swing Resolution");
    } else {
        // A value lane's presets are taken from the lane's parent object, not from the lane
        // itself.
        if (mPresetField != nullptr)
            mPresetField->SetServerObject(AsServer(lane->GetParent()), false);
        Object* useShape = lane->FindChildByName("Use Shape");
        if (mUseShapeField != nullptr)
            mUseShapeField->SetServerObject(AsServer(useShape), false);
        // Only lanes that have a "Use Shape" child show the switch.
        Show(mUseShapeField, useShape != nullptr);
    }
    return true;
}

void SequencerLaneScreenPage::MainPage::UpdateVisibility(Object* waveSequence, int laneNumber)
{
    Object* useMaster = waveSequence != nullptr ? waveSequence->FindChildByName("Use Master") : nullptr;
    // The master duration fields need both lane 0 and a "Use Master" value other than 0. In tempo
    // mode the note and multiplier appear, otherwise the time; with "Use Master" at 0 all three
    // are hidden.
    const bool master = laneNumber == kMasterLane && IntValueOf(useMaster) != 0;
    const bool steps = laneNumber != kMasterLane;
    Show(mStartField, steps);
    Show(mEndField, steps);
    Show(mLoopStartField, steps);
    Show(mLoopEndField, steps);
    Show(mRepeatsField, steps);
    const bool tempo = IsTimingLaneTempo(waveSequence);
    Show(mMasterDurationTimeField, master && !tempo);
    Show(mMasterDurationNoteField, master && tempo);
    Show(mMasterDurationMultiplierField, master && tempo);
}

void SequencerLaneScreenPage::MainPage::UpdateTimingModeFields(Object* waveSequence, int laneNumber)
{
    // The focus before any field hides (hiding the focused field moves it).
    PanelScreenFieldBase* focused = GetField(mCurrentField);
    // Speed and swing belong to the timing lane alone, so every other lane hides all four fields
    // and leaves the focus as it is.
    if (laneNumber != kTimingLane) {
        Show(mSpeedField, false);
        Show(mSpeedRatioField, false);
        Show(mSwingAmountField, false);
        Show(mSwingResolutionField, false);
        return;
    }
    const bool tempo = IsTimingLaneTempo(waveSequence);
    // Speed and its ratio take turns, one for each mode, while the swing fields exist only in
    // tempo mode.
    Show(mSpeedField, !tempo);
    Show(mSpeedRatioField, tempo);
    Show(mSwingAmountField, tempo);
    Show(mSwingResolutionField, tempo);
    // Hiding the focused field may already have moved mCurrentField, so the focus is set again
    // from the field remembered at the start. If Speed had it and the mode is now tempo, it goes
    // to Speed Ratio, and the other way round.
    int focus = focused != nullptr ? focused->GetId() : mCurrentField;
    if (focused != nullptr && focused == mSpeedField && tempo && mSpeedRatioField != nullptr)
        focus = mSpeedRatioField->GetId();
    else if (focused != nullptr && focused == mSpeedRatioField && !tempo && mSpeedField != nullptr)
        focus = mSpeedField->GetId();
    if (focus != -1)
        SetCurrentField(focus);
}

void SequencerLaneScreenPage::MainPage::Draw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    PanelScreenPageFieldEdit::Draw();
    // The hint appears only for the master lane with "Use Master" on, and only if a text and a
    // bound object exist.
    if (mLane != kMasterLane || mMasterHintText == nullptr || mMasterListener.GetServerObject() == nullptr)
        return;
    if (IntValueOf(mMasterListener.GetServerObject()) == 0)
        return;
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    // The hint uses its own font, and the previous one is put back so that later drawing is not
    // affected.
    screen->SetFont(kHintFont);
    screen->DrawTextAt(mMasterHintText, kHintX, kHintY);
    screen->SetFont(font);
}

} // namespace Quorvane::CommonPanel
