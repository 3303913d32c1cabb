/*
 * Builds the panel pages for editing a wave sequence lane by lane: a main page shared by all
 * lanes, a step page for each lane from Timing to Step Seq, and a utility page that can add steps.
 * Fields are created once in the constructors; SetLane and SetStep then rebind them to the chosen
 * lane's or step's objects, and SetLane shows those that fit the lane. Two listeners follow these
 * bindings, one refreshing the favorites LEDs when the step list changes and one zeroing a
 * sample's start offset when its multisample changes, so they must be moved or detached along with
 * them.
 */
#include "Products/Tessal8/MainLib/Panel/WaveSequenceLaneScreenPage.h"

#include <array>

#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/MappedValueFields.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/NoteLengthNameValueField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/SampleChannelNameValueField.h"
#include "UI/Panel/SampleStartOffsetNameValueField.h"
#include "UI/Panel/StepNameValueField.h"

namespace Quorvane::Tessal8Panel {

namespace {

using namespace CommonPanel;
using Adjacent = AdjacentNameValueFieldBase<PanelScreenNameValueField>;
using NoNameListField = ObjectListBoxField<NoNameValueField>;

constexpr int kRow = AdjacentNameValueFieldBase<PanelScreenNameValueField>::kRowHeight;
constexpr const char* kNoUnit = "";

constexpr std::array<const char*, 7> kLaneNames = {"Master Lane", "Timing Lane", "Sample Lane", "Pitch Lane",
                                                   "Shape Lane",  "Gate Lane",   "Step Seq Lane"};
// The lane preset field's data type by lane (the product's type table).
constexpr std::array<int, 7> kLanePresetTypes = {7, 8, 13, 9, 10, 14, 11};

// The values index kLaneNames and kLanePresetTypes and are also the sub-page numbers of the step
// pages, so a new or moved lane must change all three alike.
enum Lane : int { kMaster = 0, kTiming = 1, kSample = 2, kPitch = 3, kShape = 4, kGate = 5, kStepSeq = 6 };

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

void BindTo(PanelScreenFieldBase* field, Object* parent, const char* path)
{
    // SetServerObject runs even when the parent is null, so the field does not stay bound to the
    // previous lane's object.
    Object* object = parent != nullptr ? parent->FindObjectByPath(path) : nullptr;
    field->SetServerObject(AsServer(object), false);
}

} // namespace

// ----- The group. -----

WaveSequenceLaneScreenPage::WaveSequenceLaneScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen)
    : SequencerLaneScreenPage(panel, screen, kValueLanes)
{
    SetButtonId(-1);
    // Sub-page 0 serves every lane, Master included, and Master has no step page; each other
    // lane's step page sits at its lane number.
    SetPage(0, new Tessal8MainPage(*this));
    SetPage(kTiming, new StepPageTiming(*this, true));
    SetPage(kSample, new StepPageSample(*this));
    SetPage(kPitch, new StepPagePitch(*this, false));
    SetPage(kShape, new StepPageShape(*this, true));
    SetPage(kGate, new StepPageGate(*this));
    SetPage(kStepSeq, new StepPageStepSeq(*this, "Step Seq Lane Step", false));
    SetPage(GetUtilitySubPage(), new Tessal8UtilityPage(*this));
}

std::string WaveSequenceLaneScreenPage::GetLaneName(int lane)
{
    return lane >= 0 && lane < static_cast<int>(kLaneNames.size()) ? kLaneNames[static_cast<std::size_t>(lane)] : "";
}

void WaveSequenceLaneScreenPage::AddedToManager()
{
    PanelScreenPageManager& pages = GetScreen()->GetPageManager();
    const int self = GetPageIndex();
    // Lane select buttons: the main page, except while the perform page
    // shows its first sub-page (unless Enter is held).
    for (int button = 60; button <= 66; ++button)
        pages.SetPageButtonTarget(button, self, 0, -1, -1, kPerformPage, 0);
    // The alternate targets of 60 and 61 pass -1 where the loop passes kPerformPage, so the
    // perform-page exception does not cover them; the same goes for 67, 70 and 71, while 68 and 69
    // keep it.
    pages.SetPageButtonAlternateTarget(60, self, 0, 1, -1, -1, 0);
    pages.SetPageButtonAlternateTarget(61, self, 0, -1, -1, -1, 0);
    pages.SetPageButtonTarget(67, self, 0, 0, -1, -1, 0);
    // The fourth argument matches the main page's field slots: 4 and 5 are Loop Start and Loop
    // End, and the alternates 2 and 3 are Start and End. Renumbering those slots means changing
    // these calls too.
    pages.SetPageButtonTarget(68, self, 0, 4, -1, kPerformPage, 0);
    pages.SetPageButtonAlternateTarget(68, self, 0, 2, -1, kPerformPage, 0);
    pages.SetPageButtonTarget(69, self, 0, 5, -1, kPerformPage, 0);
    pages.SetPageButtonAlternateTarget(69, self, 0, 3, -1, kPerformPage, 0);
    pages.SetPageButtonTarget(70, self, 0, -1, -1, -1, 0);
    pages.SetPageButtonTarget(71, self, 0, -1, -1, -1, 0);
}

// ----- The main page. -----

void WaveSequenceLaneScreenPage::Tessal8MainPage::StepCountChangeListener::Changed()
{
    FavoritesSection* favorites = mPanel.GetFavoritesSection();
    // The LEDs are refreshed only in mode 1; in other modes, or on a panel with no favorites
    // section, a step count change is ignored here.
    if (favorites != nullptr && favorites->GetCurrentMode() == 1)
        favorites->UpdateLeds();
}

WaveSequenceLaneScreenPage::Tessal8MainPage::Tessal8MainPage(WaveSequenceLaneScreenPage& group)
    : MainPage(group, 21)
    , mStepCountListener(group.GetFrontPanel())
{
    mMasterHintText = "TIMING LANE SELECTS TIME OR TEMPO";
    auto* preset = new AdjacentDatabasePresetNameValueField(this, "Preset", 1, 13, 36, 91);
    mPresetField = preset;
    SetField(0, preset);
    SetField(1, mUseMasterField = new Adjacent(this, "Use Master", 1, 23, 56, 12));
    SetField(2, mStartField = new StepNameValueField(this, "Start", 1, 23, 30, 13, nullptr, 0, 1, kRow));
    SetField(3, mEndField = new StepNameValueField(this, "End", 69, 23, 92, 13, nullptr, 0, 1, kRow));
    SetField(4, mLoopStartField = new StepNameValueField(this, "Loop Start", 1, 33, 52, 13, nullptr, 0, 1, kRow));
    SetField(5, mLoopEndField = new StepNameValueField(this, "Loop End", 69, 33, 114, 13, nullptr, 0, 1, kRow));
    SetField(6, mRepeatsField = new Adjacent(this, "Repeats", 1, 43, 42, 13));
    SetField(7, mUseShapeField = new Adjacent(this, "Use Shape", 69, 43, 115, 12));
    // Both speed fields take the same rectangle, so only one of them may be visible at a time.
    SetField(8, mSpeedField = new Adjacent(this, "Speed", 66, 43, 96, 30));
    SetField(9, mSpeedRatioField = new Adjacent(this, "Speed", 66, 43, 96, 30));
    SetField(10, new Adjacent(this, "Xfade", 1, 53, 28, 28));
    SetField(11, mSwingResolutionField = new TempoResolutionNameValueField(this, "Swing", 61, 53, 89, 10));
    SetField(12, mSwingAmountField = new NoNameValueField(this, 0, PanelRect{100, 52, 28, 10}));
    SetField(13, mMasterDurationTimeField = new Adjacent(this, "Loop Duration", 1, 33, 66, 53));
    SetField(14, mMasterDurationNoteField = new NoteLengthNameValueField(this, "Loop Duration", 1, 33, 66, 17));
    SetField(15, mMasterDurationMultiplierField = new Adjacent(this, "x", 86, 33, 96, 10));
    // Slots 16, 17 and 18 start at the same place as Xfade in slot 10; SetLane picks which of them
    // shows.
    SetField(16, new Adjacent(this, "Shape Controls Volume", 1, 53, 106, 12));
    auto* pitchToSample = new PitchToSampleNameValueField(this, "Pitch Lane", 1, 53, 47, 77);
    pitchToSample->SetNameFont(1);
    pitchToSample->SetValueFont(1);
    SetField(17, pitchToSample);
    SetField(18, new Adjacent(this, "Fit to Scale", 1, 53, 54, 12));
    SetField(19, new NoNameValueField(this, 0, PanelRect{68, 52, 13, 10}));
    auto* scale = new NoNameListField(this, 1, PanelRect{82, 52, 46, 10});
    scale->SetListTitle("Scale");
    SetField(20, scale);
}

WaveSequenceLaneScreenPage::Tessal8MainPage::~Tessal8MainPage()
{
    mStepCountListener.SetServerObject(nullptr, false);
}

bool WaveSequenceLaneScreenPage::Tessal8MainPage::SetLane(Object* waveSequence, Object* lane, int laneNumber)
{
    // When the base page turns the lane down, the listener is detached so that step changes in the
    // earlier lane no longer reach the LEDs.
    if (!MainPage::SetLane(waveSequence, lane, laneNumber)) {
        mStepCountListener.SetServerObject(nullptr, false);
        return false;
    }
    mStepCountListener.SetServerObject(AsServer(lane != nullptr ? lane->FindChildByName("Step List") : nullptr), false);
    // Visibility is set again for each lane because the page is reused: going from Pitch to Timing
    // hides slots 18 to 20 and shows 10.
    GetField(10)->SetVisible(laneNumber == kTiming);
    for (const int index : {18, 19, 20})
        GetField(index)->SetVisible(laneNumber == kPitch);
    if (laneNumber == kMaster) {
        GetField(16)->SetVisible(false);
        GetField(17)->SetVisible(false);
    } else if (laneNumber == kTiming) {
        BindTo(GetField(10), lane, "XFade Type");
        GetField(16)->SetVisible(false);
        GetField(17)->SetVisible(false);
    } else {
        // Each lane from Sample up has its own preset type, so lane 3 uses type 9 and lane 5 type
        // 14.
        if (laneNumber < static_cast<int>(kLanePresetTypes.size()))
            mPresetField->SetDataType(kLanePresetTypes[static_cast<std::size_t>(laneNumber)]);
        if (laneNumber == kPitch) {
            BindTo(GetField(18), lane, "Use Scale");
            BindTo(GetField(19), lane, "Base Key");
            BindTo(GetField(20), lane, "Scale Type");
        }
        GetField(16)->SetVisible(laneNumber == kShape);
        // This setting is reached from the wave sequence, unlike the other bindings here, which
        // start from the lane.
        if (laneNumber == kShape)
            BindTo(GetField(16), waveSequence, "Value Lanes|5|Object|Use Shape");
        GetField(17)->SetVisible(laneNumber == kSample);
        if (laneNumber == kSample)
            BindTo(GetField(17), lane, "Use Pitch Lane For Sample Select");
    }
    return true;
}

// ----- The gate and sample step pages. -----

WaveSequenceLaneScreenPage::StepPageGate::StepPageGate(WaveSequenceLaneScreenPage& group)
    : StepPageBase(group, "Gate Lane Step", 3)
{
    SetField(1, new Adjacent(this, "Gate Length", 1, 23, 59, 21));
    SetField(2, new Adjacent(this, "Probability", 1, 33, 52, 21));
}

void WaveSequenceLaneScreenPage::StepPageGate::SetStep(Object* step)
{
    if (step == nullptr)
        return;
    BindToStep(1, step, "Step Value");
    BindToStep(2, step, "Probability");
}

void WaveSequenceLaneScreenPage::StepPageSample::MultiSampleListener::ObjectValueChanged(Object* object)
{
    PanelScreenFieldBase* offset = mPage.GetField(7);
    if (offset == nullptr || offset->GetServerObject() == nullptr)
        return;
    // A start offset belongs to the multisample it was picked for, so it does not carry over to
    // the next one. The listener watches the object and not the field, so a change made elsewhere
    // resets the offset too.
    mPage.GetGroup().GetFrontPanel().SetObjectValue(offset->GetServerObject(), ParameterValue(std::int32_t{0}), true,
                                                    false);
}

WaveSequenceLaneScreenPage::StepPageSample::StepPageSample(WaveSequenceLaneScreenPage& group)
    : StepPageBase(group, "Sample Lane Step", 10)
{
    SetField(1, new SampleChannelNameValueField(this, "Chan", 70, 13, 98, 29, kNoUnit));
    auto* multiSample = new AdjacentDatabasePresetNameValueField(this, "MS", 1, 23, 20, 107);
    multiSample->SetDataType(6);
    SetField(2, multiSample);
    SetField(3, new Adjacent(this, "Oct", 1, 33, 20, 9, kNoUnit));
    SetField(4, new Adjacent(this, "Semi", 44, 33, 70, 14, kNoUnit));
    SetField(5, new Adjacent(this, "Fine", 90, 33, 112, 13, kNoUnit));
    SetField(6, new Adjacent(this, "Trim", 1, 43, 27, 35));
    SetField(7, new SampleStartOffsetNameValueField(this, "S. Offset", 70, 43, 112, 15));
    SetField(8, new Adjacent(this, "Prob", 1, 53, 27, 21));
    auto* fixedPitch = new FixedPitchNameValueField(this, "FixedPitch", 51, 53, 96, 31);
    fixedPitch->SetNameFont(1);
    fixedPitch->SetValueFont(1);
    SetField(9, fixedPitch);
}

WaveSequenceLaneScreenPage::StepPageSample::~StepPageSample()
{
    // Detached first, because the listener reaches back into this page's fields when the
    // multisample changes.
    mMultiSampleListener.SetServerObject(nullptr, false);
}

void WaveSequenceLaneScreenPage::StepPageSample::SetStep(Object* step)
{
    if (step == nullptr) {
        mMultiSampleListener.SetServerObject(nullptr, false);
        return;
    }
    BindToStep(2, step, "MultiSample");
    BindToStep(3, step, "Octave");
    BindToStep(4, step, "Transpose");
    BindToStep(5, step, "Tune");
    BindToStep(1, step, "Channel Select");
    BindToStep(6, step, "Trim");
    BindToStep(7, step, "Start Offset");
    BindToStep(8, step, "Probability");
    BindToStep(9, step, "Fixed Pitch");
    // Must follow the binding of slot 2, because the listener takes its object from that field;
    // run earlier it would watch the previous step's multisample.
    mMultiSampleListener.SetServerObject(GetField(2)->GetServerObject(), false);
}

// ----- The utility page. -----

WaveSequenceLaneScreenPage::Tessal8UtilityPage::Tessal8UtilityActionField::Tessal8UtilityActionField(UtilityPage& page)
    : UtilityActionField(page, "Action", 1, 13, 33, 85)
{
}

void WaveSequenceLaneScreenPage::Tessal8UtilityPage::Tessal8UtilityActionField::BuildActionList()
{
    UtilityActionField::BuildActionList();
    // UpdateFields and Execute recognise the action by this exact text, so all three must change
    // together.
    AddString("Add Steps To End");
}

WaveSequenceLaneScreenPage::Tessal8UtilityPage::Tessal8UtilityPage(WaveSequenceLaneScreenPage& group)
    : UtilityPage(group, 10, false)
{
    auto* action = new Tessal8UtilityActionField(*this);
    // The list must be filled before UpdateFields runs below, which reads the chosen action's text
    // to decide what to show.
    action->BuildActionList();
    SetField(kActionField, action);
    auto* add = new AdjacentNameValueFieldBase<LocalNumberNameValueField>(this, "# Of Steps To Add", 1, 33, 85, 10);
    add->SetRange(1, 63);
    add->SetValue(1, false);
    add->SetCoarseStep(10);
    SetField(kStepsToAddField, add);
    auto* crossfades = new LocalOnOffNameValueField(this, "Also Scale Crossfades", 1, 43, 102, 12, 0);
    SetField(kAlsoScaleCrossfadesField, crossfades);
    SetCrossfadeField(crossfades);
    UpdateFields();
}

void WaveSequenceLaneScreenPage::Tessal8UtilityPage::UpdateFields()
{
    if (PanelScreenFieldBase* add = GetField(kStepsToAddField))
        add->SetVisible(GetActionText() == "Add Steps To End");
    UtilityPage::UpdateFields();
}

void WaveSequenceLaneScreenPage::Tessal8UtilityPage::Execute(int scope)
{
    // The base page runs first, whatever the action; the code after it acts only on the added one,
    // and only with an object bound.
    UtilityPage::Execute(scope);
    if (GetServerObject() == nullptr || GetActionText() != "Add Steps To End")
        return;
    DoActionAddSteps(scope);
    // The mod page, if there is one, is told even after a partly failed run, since some lanes may
    // have gained steps.
    if (auto* mod = GetGroup().GetFrontPanel().FindPage<CommonPanel::ModPageInterface>(CommonPanel::kModPage))
        mod->LanesChanged();
}

void WaveSequenceLaneScreenPage::Tessal8UtilityPage::DoActionAddSteps(int scope)
{
    GetGroup().GetFrontPanel().LogObjectMessage(GetServerObject(), "Add Steps");
    auto* field = dynamic_cast<LocalNumberNameValueField*>(GetField(kStepsToAddField));
    const int count = field != nullptr ? field->GetValue() : 1;
    bool complete = true;
    if (scope == kThisLane) {
        complete = AddLaneSteps(GetCurrentLane(), count);
    } else {
        // Master is left out; Timing goes first and its result seeds the total.
        complete = AddLaneSteps(kTiming, count);
        // AddLaneSteps stands left of && so that it still runs after a failure: if Sample cannot
        // take the steps, Pitch to Step Seq are still tried and one error is shown at the end.
        for (int lane = kSample; lane <= kStepSeq; ++lane)
            complete = AddLaneSteps(lane, count) && complete;
    }
    // Nothing here takes back steps already added, so the error can appear with some lanes longer
    // than before.
    if (!complete)
        ShowError(kTooManySteps);
    else
        ShowCompletion("Add Steps Complete");
}

} // namespace Quorvane::Tessal8Panel
