#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/SequencerLaneScreenPage.h"
#include "Products/Common/MainLib/Panel/SequencerLaneStepPages.h"
#include "Products/Common/MainLib/Panel/SequencerLaneUtilityPage.h"
#include "Storage/ServerObjectListener.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The tessaloom's lane pages (page 19): the common lane group with the five
// value lanes (sample, pitch, shape, gate, step sequence), the product's
// main page, gate and sample step pages, and a utility page that also adds
// steps at the end and scales crossfades. The lane buttons open it.
//
// Sub-pages: 0 the main page, 1 timing, 2 sample, 3 pitch, 4 shape, 5 gate,
// 6 step sequence, 7 utility.
class WaveSequenceLaneScreenPage : public CommonPanel::SequencerLaneScreenPage {
public:
    static constexpr int kValueLanes = 5;
    static constexpr int kPerformPage = 10;

    class Tessal8MainPage;
    class StepPageGate;
    class StepPageSample;
    class Tessal8UtilityPage;

    WaveSequenceLaneScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen);

    // "Master Lane" .. "Step Seq Lane" for lanes 0 to 6; empty otherwise.
    std::string GetLaneName(int lane) override;
    // The lane buttons.
    void AddedToManager() override;
};

// The main page's 21 fields: the common roles and, by lane, the timing
// lane's crossfade type, the sample lane's pitch-lane mode, the pitch
// lane's scale, and the shape lane's "Shape Controls Volume".
class WaveSequenceLaneScreenPage::Tessal8MainPage : public CommonPanel::SequencerLaneScreenPage::MainPage {
public:
    // The lane's steps changed: the step buttons' LEDs follow (steps mode).
    class StepCountChangeListener final : public ServerObjectListener {
    public:
        explicit StepCountChangeListener(CommonPanel::FrontPanel& panel) : mPanel(panel) {}
        void ChildAdded(Object* parent, int index, int count) override { Changed(); }
        void ChildRemoved(Object* parent, int index, int count) override { Changed(); }
        void ChildRearranged(Object* parent, const std::vector<int>& positions) override { Changed(); }

    private:
        void Changed();
        CommonPanel::FrontPanel& mPanel;
    };

    explicit Tessal8MainPage(WaveSequenceLaneScreenPage& group);
    ~Tessal8MainPage() override;

    bool SetLane(Object* waveSequence, Object* lane, int laneNumber) override;

    StepCountChangeListener& GetStepCountListener() { return mStepCountListener; }

private:
    StepCountChangeListener mStepCountListener;
};

// The gate lane's step: gate length and probability.
class WaveSequenceLaneScreenPage::StepPageGate : public CommonPanel::SequencerLaneScreenPage::StepPageBase {
public:
    explicit StepPageGate(WaveSequenceLaneScreenPage& group);
    void SetStep(Object* step) override;
};

// The sample lane's step; choosing another multisample sets the step's
// start offset back to 0.
class WaveSequenceLaneScreenPage::StepPageSample : public CommonPanel::SequencerLaneScreenPage::StepPageBase {
public:
    class MultiSampleListener final : public ServerObjectListener {
    public:
        explicit MultiSampleListener(StepPageSample& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override;

    private:
        StepPageSample& mPage;
    };

    explicit StepPageSample(WaveSequenceLaneScreenPage& group);
    ~StepPageSample() override;
    void SetStep(Object* step) override;

    MultiSampleListener& GetMultiSampleListener() { return mMultiSampleListener; }

private:
    MultiSampleListener mMultiSampleListener{*this};
};

// The utility page with "Add Steps To End" (field 8 the count) and "Also
// Scale Crossfades" (field 9).
class WaveSequenceLaneScreenPage::Tessal8UtilityPage : public CommonPanel::SequencerLaneScreenPage::UtilityPage {
public:
    static constexpr int kStepsToAddField = 8;
    static constexpr int kAlsoScaleCrossfadesField = 9;

    class Tessal8UtilityActionField final : public UtilityActionField {
    public:
        explicit Tessal8UtilityActionField(UtilityPage& page);
        void BuildActionList() override;
    };

    explicit Tessal8UtilityPage(WaveSequenceLaneScreenPage& group);

    void UpdateFields() override;
    void Execute(int scope) override;
    void DoActionAddSteps(int scope);
};

} // namespace Quorvane::Tessal8Panel
