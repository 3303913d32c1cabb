#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Storage/ParameterValue.h"
#include "Storage/ServerObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelScreenNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The four corner levels of a vector-envelope step: never bound; its text
// is "A", "B", "C", "D" each with its level in percent.
class PositionNameValueField : public CommonPanel::AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using AdjacentNameValueFieldBase::AdjacentNameValueFieldBase;

    // The levels of the step at (x, y).
    void SetPosition(int x, int y);
    std::string GetCurrentValueText() override;
    int GetLevel(int corner) const { return mLevels[static_cast<std::size_t>(corner)]; }

private:
    std::array<int, 4> mLevels{100, 100, 100, 100};
};

// The vector envelope (page 21): the performance's "Vector EG", its five
// steps (0, 1, 2, 3 and R) on four sub-pages: 0 the corner levels, 1 the X
// and Y positions, 2 the times (or note lengths in tempo mode), 3 the
// set-up. Sub-pages 0 to 2 draw the steps on an X-Y graph.
//
// The joystick edit: while it is on and one of the first three sub-pages
// is shown, moving the vector joystick (inputs 91 and 92) writes the edited
// step's X and Y. The stick is sampled every 50 ms while it moves. Each
// sample's writes are undoable edits as soon as they are made. One
// movement, from the first sample to the tick that finds the stick at rest,
// is one undo step, unless another panel edit comes in between (as with the
// panel's edits of one object, the next sample then opens a new step); with
// the panel's edits not undoable the writes are direct. The sampler follows
// the panel's timer rule: its tick only raises a signal, and the sampling
// and writing run on the panel's thread under the object-tree lock, then
// the page's mutex; unbinding while a tick is due writes nothing.
class VectorEGScreenPage : public PanelScreenPageGroupWithTitleBar,
                           public PanelObjectInput::Listener,
                           public SharedThreadTimer,
                           public VectorEnvelopePageInterface {
public:
    static constexpr int kJoystickX = 91;
    static constexpr int kJoystickY = 92;
    static constexpr int kPageButton = 76;
    static constexpr int kSampleMs = 50;
    static constexpr int kStepCount = 5;
    static constexpr int kJoystickEditField = 5;
    static constexpr const char* kUndoName = "Value Change: Vector Env X-Y";

    class VectorEGPageBase;
    class PositionPage;
    class XYPage;
    class TimePage;
    class SetupPage;

    // Watches one step's X or Y.
    class XYValueListener final : public ServerObjectListener {
    public:
        XYValueListener(VectorEGScreenPage& page, int step) : mPage(page), mStep(step) {}
        void ObjectValueChanged(Object* object) override { mPage.StepPositionChanged(mStep); }

    private:
        VectorEGScreenPage& mPage;
        int mStep;
    };

    VectorEGScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen);
    ~VectorEGScreenPage() override;

    // ----- The page interface. -----
    void SetVectorEnvelope(Object* vectorEnvelope) override;
    bool IsJoystickEditActive() const override;

    void UnbindObjects() override { SetVectorEnvelope(nullptr); }
    void AddedToManager() override;

    // The joystick moved (the input listener).
    void AnalogChanged(PanelObjectInput* input, float value) override;
    void InputGone(PanelObjectInput* input) override;
    virtual void JoystickMoved();
    // The sampler's work (the panel's thread; tests call it).
    virtual void ApplyJoystick();

    void StepPositionChanged(int step);
    // The X (even) and Y (odd) listener of a step.
    XYValueListener& GetXYListener(int index) { return *mXYListeners[static_cast<std::size_t>(index)]; }
    Object* GetVectorEnvelope() const { return mVectorEnvelope; }
    PositionPage* GetPositionPage() const;
    XYPage* GetXYPage() const;
    TimePage* GetTimePage() const;
    SetupPage* GetSetupPage() const;
    CommonPanel::FrontPanel& GetFrontPanel() const { return mFrontPanel; }
    bool IsMovementOpen() const;
    // Samples written since construction.
    int GetSampleCount() const { return mSamples; }

protected:
    void TimerCallback() override;

private:
    // The movement is over: the next sample opens a new undo step (the
    // page's mutex held).
    void EndMovement();
    PanelObjectInput* Input(int index) const;

    CommonPanel::FrontPanel& mFrontPanel;
    std::array<std::unique_ptr<XYValueListener>, 2 * kStepCount> mXYListeners;
    Object* mVectorEnvelope = nullptr;
    mutable std::recursive_mutex mMutex;
    std::unique_ptr<PanelThread::Signal> mSample;
    // The sampler's state, under mMutex.
    bool mMovedSinceTick = false;
    bool mMovementOpen = false;
    // The X object the open movement writes (its undo step's object).
    ServerObject* mMovementX = nullptr;
    int mSamples = 0;
    PanelObjectInput* mInputs[2] = {nullptr, nullptr};
};

// Sub-pages 0 to 2: the step labels at the left and the X-Y graph at the
// right.
class VectorEGScreenPage::VectorEGPageBase : public PanelScreenPageFieldEdit {
public:
    VectorEGPageBase(VectorEGScreenPage& group, int fieldCount, std::array<const char*, kStepCount> labels);

    void Draw() override;
    void CurrentFieldChanged() override { RedrawGraph(); }
    // The step the focused field edits (0 to 4).
    virtual int GetEditedStep() const = 0;
    virtual void UpdateStep(int step, int x, int y);
    void RedrawGraph();
    void DrawGraph();

    VectorEGScreenPage& GetGroup() const { return mGroup; }

private:
    VectorEGScreenPage& mGroup;
    const std::array<const char*, kStepCount> mLabels;
};

class VectorEGScreenPage::PositionPage final : public VectorEGScreenPage::VectorEGPageBase {
public:
    explicit PositionPage(VectorEGScreenPage& group);
    int GetEditedStep() const override;
    void UpdateStep(int step, int x, int y) override;
    PositionNameValueField* GetPositionField(int step) const;
};

class VectorEGScreenPage::XYPage final : public VectorEGScreenPage::VectorEGPageBase {
public:
    explicit XYPage(VectorEGScreenPage& group);
    int GetEditedStep() const override;
};

class VectorEGScreenPage::TimePage final : public VectorEGScreenPage::VectorEGPageBase, public ServerObjectListener {
public:
    explicit TimePage(VectorEGScreenPage& group);
    ~TimePage() override;
    int GetEditedStep() const override;
    void ObjectValueChanged(Object* object) override { TempoModeChanged(); }
    void TempoModeChanged();
    void ShowTimeOrNoteFields(bool tempo);
};

class VectorEGScreenPage::SetupPage final : public PanelScreenPageFieldEdit, public ServerObjectListener {
public:
    explicit SetupPage(VectorEGScreenPage& group);
    ~SetupPage() override;
    void Draw() override;
    void ObjectValueChanged(Object* object) override { UpdateSpeedFields(); }
    void UpdateSpeedFields();
    bool IsJoystickEditOn() const;
};

} // namespace Quorvane::Tessal8Panel
