#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/SequencerLaneScreenPage.h"
#include "Storage/ServerObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PopupMessageBase.h"
#include "UI/Panel/StepNameValueField.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

// A step field with a range of its own (0 .. 0 until the page sets it).
class RangeSelectStepNameValueField : public LocalStepNameValueField {
public:
    // The label from labelX, the value (16 wide, font 1) from valueX, on
    // the row at y 33.
    RangeSelectStepNameValueField(PanelScreenPageFieldEdit* page, const char* label, int labelX, int valueX);

    int GetMinimum() override { return mMinimum; }
    int GetMaximum() override { return mMaximum; }
    void SetRange(int minimum, int maximum)
    {
        mMinimum = minimum;
        mMaximum = maximum;
    }

private:
    int mMinimum = 0;
    int mMaximum = 0;
};

// Two range fields that keep lower <= upper: moving one past the other
// takes the other along.
class LinkedRangeSelectStepNameValueField : public RangeSelectStepNameValueField {
public:
    LinkedRangeSelectStepNameValueField(PanelScreenPageFieldEdit* page, const char* label, int labelX, int valueX,
                                        bool lowerBound);
    void SetPartner(LinkedRangeSelectStepNameValueField* partner) { mPartner = partner; }
    void ValueChanged() override;

private:
    LinkedRangeSelectStepNameValueField* mPartner = nullptr;
    const bool mLowerBound;
};

// Cut, copy, paste and insert ranges of steps of one lane or of every lane
// through a clipboard of the page's own, and on the timing lane the scaling
// of the step durations. Each pasted step is one undoable edit (the step's
// own edit transaction of its stored bytes). A lane holds at most 64 steps
// after any action.
//
// Field 0 is the action field (the derived page makes it); the page makes
// fields 1 to 7: the scope, "From Step", "Through", "Over Steps Starting
// At", "Before Step", and the two "Scale Durations By" fields (time and
// tempo mode).
//
// Threads: the panel's thread under the object-tree write lock. The range
// timer (20 ms after the last change of any lane's steps) only raises a
// signal; the step ranges are recomputed on the panel's thread.
class SequencerLaneScreenPage::UtilityPage : public PanelScreenPageFieldEdit,
                                             public ServerObjectListener,
                                             public SharedThreadTimer {
public:
    static constexpr int kMaxSteps = 64;
    static constexpr int kMaxPosition = 63;
    static constexpr int kRangeDelayMs = 20;
    static constexpr int kCompletionMs = 1500;
    static constexpr int kLaneCount = 8;
    enum Field : int {
        kActionField = 0,
        kScopeField = 1,
        kFromField = 2,
        kThroughField = 3,
        kPasteAtField = 4,
        kInsertBeforeField = 5,
        kScaleTimeField = 6,
        kScaleNoteField = 7,
    };
    enum Action : int { kCut = 0, kCopy = 1, kPaste = 2, kInsert = 3 };
    enum Scope : int { kThisLane = 0, kAllLanes = 1 };
    enum ErrorKind : int { kTooManySteps = 0, kUnableToScale = 1 };

    // The action list: "Cut Steps" .. "Insert Steps"; derived fields add
    // entries after these.
    class UtilityActionField : public AdjacentNameValueFieldBase<LocalStringListNameValueField> {
    public:
        UtilityActionField(UtilityPage& page, const char* name, int nameX, int y, int valueX, int valueWidth);
        virtual void BuildActionList();
        void AddScaleTimingAction();
        void ValueChanged() override;
        // The text of the chosen entry (the last one's when the index lies
        // beyond a shorter list).
        std::string GetActionText() const;

    protected:
        UtilityPage& mUtility;
    };

    // "This Lane" / "All Lanes".
    class UtilityScopeField final : public AdjacentNameValueFieldBase<LocalStringListNameValueField> {
    public:
        explicit UtilityScopeField(UtilityPage& page);
        void ValueChanged() override;

    private:
        UtilityPage& mUtility;
    };

    // "50%" / "200%".
    class UtilityScaleNoteField final : public AdjacentNameValueFieldBase<LocalStringListNameValueField> {
    public:
        explicit UtilityScaleNoteField(UtilityPage& page);
    };

    // The error popup: too many steps, or unable to scale; Enter closes it.
    class PopupErrorMessage final : public PopupMessageBase {
    public:
        using PopupMessageBase::PopupMessageBase;
        void DrawContents(const PanelRect& inner) override;
        void SetKind(int kind) { mKind = kind; }
        int GetKind() const { return mKind; }

    private:
        int mKind = kTooManySteps;
    };

    class LaneStepListListener final : public ServerObjectListener {
    public:
        explicit LaneStepListListener(UtilityPage& page) : mPage(page) {}
        void ChildAdded(Object* parent, int index, int count) override { mPage.StepsChanged(); }
        void ChildRemoved(Object* parent, int index, int count) override { mPage.StepsChanged(); }

    private:
        UtilityPage& mPage;
    };

    class DurationTempoModeListener final : public ServerObjectListener {
    public:
        explicit DurationTempoModeListener(UtilityPage& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override { mPage.UpdateFields(); }

    private:
        UtilityPage& mPage;
    };

    using StepBuffers = std::vector<std::string>;

    UtilityPage(SequencerLaneScreenPage& group, int fieldCount, bool fixedLength);
    ~UtilityPage() override;

    void ActivatePage() override;
    void Draw() override;
    bool HandleEnter() override;
    virtual void UpdateFields();
    virtual void Execute(int scope);
    bool IsClipboardCompatible(int scope) const;

    void SetLane(Object* waveSequence, Object* lane, int laneNumber);
    // From Step, Through, Over Steps Starting At and Before Step at `step`.
    void SetStepFields(int step);
    void DoActionCopyCut(int scope, bool cut);
    void DoActionPasteInsert(int scope, int position);
    void DoActionScaleTiming();
    void UpdateStepRanges();

    // The lanes' objects (null when missing).
    Object* GetLaneStepList(int lane) const;
    Object* GetLaneSequenceControl(int lane) const;
    // The C steps from `first` deleted (a lane never ends empty; with the
    // fixed-length flag as many default steps come at the end).
    void RemoveLaneSteps(Object* stepList, int first, int count, int oldCount);
    // True when nothing had to be left out.
    bool PasteLaneSteps(int lane, int position, const StepBuffers& steps);
    bool InsertLaneSteps(int lane, int position, const StepBuffers& steps);
    // `count` copies of the lane's last step at the end (at most 64 steps).
    bool AddLaneSteps(int lane, int count);

    // A change of any lane's steps: the ranges follow 20 ms later.
    void StepsChanged();
    // The range timer's work (the panel's thread; tests call it).
    void RangeTimerDue();

    int GetActionIndex() const;
    std::string GetActionText() const;
    int GetScope() const;
    int GetCurrentLane() const { return mCurrentLane; }
    int GetClipboardKind() const { return mClipboardKind; }
    int GetClipboardLane() const { return mClipboardLane; }
    const StepBuffers& GetLaneClipboard() const { return mLaneClipboard; }
    const StepBuffers& GetAllLanesClipboard(int lane) const { return mAllLanesClipboard[static_cast<std::size_t>(lane)]; }
    PopupErrorMessage& GetErrorPopup() { return mErrorPopup; }
    TimedPopupMessage& GetCompletionPopup() { return mCompletionPopup; }
    bool IsErrorShown() const { return mErrorPopup.IsShown(); }
    bool IsTempoMode() const;
    // The derived page's crossfade switch (on/off), or none.
    void SetCrossfadeField(PanelScreenFieldBase* field) { mCrossfadeField = field; }
    bool IsFixedLength() const { return mFixedLength; }
    RangeSelectStepNameValueField* GetRangeField(int index) const;
    SequencerLaneScreenPage& GetGroup() const { return mGroup; }

protected:
    void TimerCallback() override;
    void ShowError(int kind);
    void ShowCompletion(const std::string& text);
    // The lanes of "All Lanes": the timing lane and the value lanes.
    int GetLastLane() const { return mGroup.GetValueLaneCount() + 1; }

private:
    // Writes `steps` over the lane's steps from `position` (each one edit).
    void FillSteps(Object* stepList, int position, const StepBuffers& steps, std::size_t count);
    void SetEndStep(int lane, int count);

    SequencerLaneScreenPage& mGroup;
    const bool mFixedLength;
    int mCurrentLane = 0;
    DurationTempoModeListener mTimingModeListener{*this};
    int mClipboardKind = 0;
    int mClipboardLane = 0;
    StepBuffers mLaneClipboard;
    std::array<StepBuffers, kLaneCount> mAllLanesClipboard;
    std::vector<std::unique_ptr<LaneStepListListener>> mStepListListeners;
    std::mutex mRangeMutex;
    PopupErrorMessage mErrorPopup;
    TimedPopupMessage mCompletionPopup;
    PanelScreenFieldBase* mCrossfadeField = nullptr;
    std::unique_ptr<PanelThread::Signal> mRangeSignal;
    // `sync` waits for the ranges to follow.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace Quorvane::CommonPanel
