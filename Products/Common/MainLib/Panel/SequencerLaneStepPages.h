#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Products/Common/MainLib/Panel/SequencerLaneScreenPage.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/MappedValueFields.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/StepNameValueField.h"

namespace Quorvane::CommonPanel {

// The step chosen on a step page, over the bound lane's "Step List": the
// page follows a new choice at once, and then at most once per 50 ms (the
// last choice always). The timer follows the panel's timer rule: its tick
// only raises a signal, and the choice made meanwhile is applied on the
// panel's thread under the object-tree lock.
class SelectWaveSequenceStepNameValueField : public SelectStepNameValueField, public SharedThreadTimer {
public:
    static constexpr int kCoalesceMs = 50;

    SelectWaveSequenceStepNameValueField(SequencerLaneScreenPage::StepPageBase* page, const char* name,
                                         const PanelRect& nameRect, const PanelRect& valueRect);
    // Stops the timer (its tick only signals, so the wait is short).
    ~SelectWaveSequenceStepNameValueField() override;

    void ValueChanged() override;
    // The choice made since the last application, applied now (the
    // signal's work; tests call it).
    void FlushPendingSelection();
    bool IsSelectionPending() const;
    // Times the page followed a choice.
    int GetApplyCount() const { return mApplied; }

protected:
    void TimerCallback() override;

private:
    void ApplySelection();

    SequencerLaneScreenPage::StepPageBase& mStepPage;
    mutable std::mutex mMutex;
    bool mPending = false;     // guarded by mMutex
    bool mCoalescing = false;  // guarded by mMutex
    int mApplied = 0;
    std::unique_ptr<PanelThread::Signal> mFlush;
    // `sync` waits for a selection held back.
    PanelSettlingDelays::Entry mSettling;
};

// One step of one lane: field 0 chooses the step ("Step"), the others edit
// its children.
class SequencerLaneScreenPage::StepPageBase : public PanelScreenPageFieldEdit {
public:
    StepPageBase(SequencerLaneScreenPage& group, const char* title, int fieldCount);

    void ActivatePage() override;
    virtual void SetLane(Object* lane);
    virtual void SetStep(Object* step) {}
    virtual void UpdateVisibility() {}

    // The step selection, through the step field (only while it is bound).
    void SelectStepIndex(int index);
    void ReapplyStep();
    int GetStepIndex() const;
    int GetStepCount() const;
    SelectWaveSequenceStepNameValueField* GetStepField() const;
    Object* GetStepList() const;
    SequencerLaneScreenPage& GetGroup() const { return mGroup; }
    void RedrawIfShown();

protected:
    // Binds field `index` to `step`'s child `name` (unbinds without one).
    void BindToStep(int index, Object* step, const char* name);

private:
    SequencerLaneScreenPage& mGroup;
    const std::string mTitleText;
};

// "Step Transition Type": 0 "Off", 1 "Lin", 2 "Exp", 3 "Log".
class TransitionTypeField : public AdjacentMappedValueField {
public:
    TransitionTypeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth);
};

// "Scale by Gate": 0 "Truncate", 1 "Scale Shape".
class ScaleByGateNameValueField : public AdjacentMappedValueField {
public:
    ScaleByGateNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                              int valueWidth);
};

// The timing lane's step: type, duration (note and multiplier in tempo
// mode, time in time mode), probability and, with the crossfade fields,
// the crossfade by the lane's "XFade Type" and the fade shapes.
class SequencerLaneScreenPage::StepPageTiming : public SequencerLaneScreenPage::StepPageBase {
public:
    class TempoModeListener final : public ServerObjectListener {
    public:
        explicit TempoModeListener(StepPageTiming& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override { mPage.UpdateVisibility(); }

    private:
        StepPageTiming& mPage;
    };

    StepPageTiming(SequencerLaneScreenPage& group, bool crossfade);
    ~StepPageTiming() override;

    void SetLane(Object* lane) override;
    void SetStep(Object* step) override;
    void UpdateVisibility() override;

    TempoModeListener& GetModeListener() { return mModeListener; }
    TempoModeListener& GetCrossfadeTypeListener() { return mCrossfadeTypeListener; }

private:
    TempoModeListener mModeListener{*this};
    TempoModeListener mCrossfadeTypeListener{*this};
    const bool mCrossfade;
};

// The pitch lane's step: transpose, tune, the transition (with the flag)
// and probability.
class SequencerLaneScreenPage::StepPagePitch : public SequencerLaneScreenPage::StepPageBase {
public:
    StepPagePitch(SequencerLaneScreenPage& group, bool transition);
    void SetStep(Object* step) override;

private:
    const bool mTransition;
};

// The step sequence lane's step: value mode, value, the transition (with
// the flag) and probability.
class SequencerLaneScreenPage::StepPageStepSeq : public SequencerLaneScreenPage::StepPageBase {
public:
    StepPageStepSeq(SequencerLaneScreenPage& group, const char* title, bool transition);
    void SetStep(Object* step) override;

private:
    const bool mTransition;
};

// The shape lane's step: the shape with its picture, offset, level, phase,
// probability and (with the flag) the scaling by the gate.
class SequencerLaneScreenPage::StepPageShape : public SequencerLaneScreenPage::StepPageBase {
public:
    static constexpr int kFirstShapePicture = 21;

    class ShapeListener final : public ServerObjectListener {
    public:
        explicit ShapeListener(StepPageShape& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override;

    private:
        StepPageShape& mPage;
    };

    StepPageShape(SequencerLaneScreenPage& group, bool scaleByGate);
    ~StepPageShape() override;

    void Draw() override;
    void SetStep(Object* step) override;
    void DrawShapePicture();

    ShapeListener& GetShapeListener() { return mShapeListener; }

private:
    ShapeListener mShapeListener{*this};
    const bool mScaleByGate;
};

} // namespace Quorvane::CommonPanel
