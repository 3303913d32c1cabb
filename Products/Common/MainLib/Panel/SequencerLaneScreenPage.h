#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/SequencerLanePageInterface.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane {
class PanelScreenFieldBase;
}

namespace Quorvane::CommonPanel {

class DatabasePresetNameValueField;
class FrontPanel;

// The pages of one lane of the current layer's wave sequence: a group of a
// main page (the lane's sequence control and lane-wide settings), one step
// page per lane with steps, and the utility page (ranges of steps).
//
// Lanes are numbers: 0 the master control, 1 the timing lane, 2 + k value
// lane k. Sub-page 0 is the main page, sub-page n the step page of lane n
// (1 .. N + 1 for N value lanes), sub-page N + 2 the utility page. The
// wave sequence section chooses the lane (SetLane); the step buttons select
// and solo steps; the front panel resets the step selections after the
// sound changed. The product derives its page and creates the sub-pages.
//
// Threads: the panel's thread under the object-tree write lock (the step
// selection's and the range timer's work runs there too).
class SequencerLaneScreenPage : public PanelScreenPageGroupWithTitleBar, public SequencerLanePageInterface {
public:
    class MainPage;
    class StepPageBase;
    class StepPageTiming;
    class StepPagePitch;
    class StepPageStepSeq;
    class StepPageShape;
    class UtilityPage;

    SequencerLaneScreenPage(FrontPanel* panel, PanelObjectScreen* screen, int valueLaneCount);

    // The lane's name in titles ("Timing Lane").
    virtual std::string GetLaneName(int lane) = 0;

    // ----- The group operations. -----
    void SetLane(Object* waveSequence, Object* lane, int laneNumber) override;
    // A step button: shows the current lane's step page (pushing the place
    // left on the history) with that step, and the utility page's step
    // fields at it. Nothing on the master lane.
    void SelectStep(int step) override;
    int GetCurrentStep() const override;
    int GetCurrentStepCount() const override;
    // The current lane's step page binds its step again (forced).
    void RefreshCurrentStep();
    // Every step page back to the first step.
    void ResetStepSelections();
    // "Solo Step Index" of every other lane -1, of the current lane `step`.
    void SetSoloStep(int step) override;
    void ClearSoloSteps() override;
    bool IsStepPageShown() const;
    bool IsUtilityErrorShown() const;

    // ----- The front panel's interface. -----
    void Refresh() override { RefreshCurrentStep(); }
    void Reset() override { ResetStepSelections(); }
    // The main page with the lane preset field, its browser opened.
    void OpenLanePresetChoice(int step) override;
    // The utility page's error waits for Enter.
    bool IsInModalState() const override { return IsUtilityErrorShown(); }

    // The title text of page `lane`'s layer: "A: " + the name.
    std::string LayerTitle(const std::string& name) const;
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }
    int GetCurrentLane() const { return mCurrentLane; }
    int GetValueLaneCount() const { return mValueLaneCount; }
    Object* GetWaveSequence() const { return mWaveSequence; }
    MainPage* GetMainPage() const;
    StepPageBase* GetStepPage(int lane) const;
    UtilityPage* GetUtilityPage() const;
    int GetUtilitySubPage() const { return mValueLaneCount + 2; }

private:
    FrontPanel& mFrontPanel;
    const int mValueLaneCount;
    int mCurrentLane = 0;
    Object* mWaveSequence = nullptr;
};

// The lane's sequence control and its lane-wide settings. The common page
// makes no fields: the product makes them and names the fields of the
// roles below, which the common code binds, shows and hides.
class SequencerLaneScreenPage::MainPage : public PanelScreenPageFieldEdit {
public:
    // Knows the page, the wave sequence and the lane it was bound for.
    class VisibilityListener : public ServerObjectListener {
    public:
        explicit VisibilityListener(MainPage& page) : mPage(page) {}
        void Remember(Object* waveSequence, int lane)
        {
            mWaveSequence = waveSequence;
            mLane = lane;
        }

    protected:
        MainPage& mPage;
        Object* mWaveSequence = nullptr;
        int mLane = 0;
    };
    // "Use Master" changed: the master fields follow.
    class MasterListener final : public VisibilityListener {
    public:
        using VisibilityListener::VisibilityListener;
        void ObjectValueChanged(Object* object) override;
    };
    // The timing lane's "Mode" changed: the speed and master duration
    // fields follow.
    class DurationTempoModeListener final : public VisibilityListener {
    public:
        using VisibilityListener::VisibilityListener;
        void ObjectValueChanged(Object* object) override;
    };

    MainPage(SequencerLaneScreenPage& group, int fieldCount);
    ~MainPage() override;

    void ActivatePage() override;
    void Draw() override;
    // Binds the lane (true when bound).
    virtual bool SetLane(Object* waveSequence, Object* lane, int laneNumber);
    void UpdateVisibility(Object* waveSequence, int laneNumber);
    void UpdateTimingModeFields(Object* waveSequence, int laneNumber);
    // Redraws when shown.
    void RedrawIfShown();

    int GetLane() const { return mLane; }
    MasterListener& GetMasterListener() { return mMasterListener; }
    DurationTempoModeListener& GetTimingModeListener() { return mTimingModeListener; }
    SequencerLaneScreenPage& GetGroup() const { return mGroup; }

protected:
    // The fields of the roles (set by the product; any may be null).
    DatabasePresetNameValueField* mPresetField = nullptr;
    PanelScreenFieldBase* mUseMasterField = nullptr;
    PanelScreenFieldBase* mStartField = nullptr;
    PanelScreenFieldBase* mEndField = nullptr;
    PanelScreenFieldBase* mLoopStartField = nullptr;
    PanelScreenFieldBase* mLoopEndField = nullptr;
    PanelScreenFieldBase* mRepeatsField = nullptr;
    PanelScreenFieldBase* mUseShapeField = nullptr;
    PanelScreenFieldBase* mSpeedField = nullptr;
    PanelScreenFieldBase* mSpeedRatioField = nullptr;
    PanelScreenFieldBase* mSwingResolutionField = nullptr;
    PanelScreenFieldBase* mSwingAmountField = nullptr;
    PanelScreenFieldBase* mMasterDurationTimeField = nullptr;
    PanelScreenFieldBase* mMasterDurationNoteField = nullptr;
    PanelScreenFieldBase* mMasterDurationMultiplierField = nullptr;
    const char* mMasterHintText = nullptr;

private:
    SequencerLaneScreenPage& mGroup;
    MasterListener mMasterListener{*this};
    DurationTempoModeListener mTimingModeListener{*this};
    int mLane = 0;
};

// Whether the wave sequence's timing lane counts in tempo (its "Mode" the
// integer 1; anything else counts as time).
bool IsTimingLaneTempo(Object* waveSequence);
// The integer of `object`'s value, `otherwise` for none or another kind.
int IntValueOf(Object* object, int otherwise = 0);

} // namespace Quorvane::CommonPanel
