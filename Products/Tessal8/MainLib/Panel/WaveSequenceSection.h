#pragma once

#include <vector>

#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"
#include "UI/Panel/PanelServerObjectListener.h"

namespace Quorvane::CommonPanel {
class FrontPanel;
}

namespace Quorvane::Tessal8Panel {

// The lane section of the selected layer's wave sequence: seven select
// switches (60 to 66, LEDs 53 to 59) choose the master lane, the timing
// lane or one of the five value lanes; knobs 68 and 69 and switches 70 and
// 71 edit the selected lane's sequence control; with Shift, switches 60, 59
// and 61 toggle settings of the whole sequence. A selection marks the panel
// state changed.
class WaveSequenceSection : public CommonPanel::SequencerSection {
public:
    static constexpr int kMaxValueLanes = 5;
    static constexpr int kFirstLaneInput = 60;
    static constexpr int kFirstLaneLed = 53;
    static constexpr int kLaneCount = 7;

    // Bound to the selected lane's "Sequence Control".
    class SelectedLaneSequenceControlListener : public PanelServerObjectListener {
    public:
        explicit SelectedLaneSequenceControlListener(PanelBase* panel);
        void Refresh() override;
        const std::vector<RoundRobinToggleEntry>& GetLoopTypes() const { return mLoopTypes; }

    private:
        std::vector<RoundRobinToggleEntry> mLoopTypes;
    };

    explicit WaveSequenceSection(CommonPanel::FrontPanel* panel);
    ~WaveSequenceSection() override;

    void Refresh() override;
    void SelectionChanged() override;
    int GetMaxValueLaneCount() override { return kMaxValueLanes; }
    // The selected lane's LED lit and the others dark, or all dark.
    void ShowLaneLeds(bool lit);

    SelectedLaneSequenceControlListener& GetLaneListener() { return mLaneListener; }

private:
    SelectedLaneSequenceControlListener mLaneListener;
};

} // namespace Quorvane::Tessal8Panel
