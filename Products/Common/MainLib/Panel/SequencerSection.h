#pragma once

#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelSectionSelectableObjectGroup.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The wave-sequence lane buttons: one lane of the current layer's wave
// sequence is selected (0 the master control, 1 the timing lane, 2 and up
// the value lanes); the sequencer lane page shows it, and the step row shows
// its current step in steps mode. The selected lane is watched for a new
// lane preset.
class SequencerSection : public PanelSectionSelectableObjectGroup {
public:
    static constexpr int kTimingTempoLed = 21;
    static constexpr int kSyncNotesLed = 22;

    class LanePresetChangeListener : public ServerObjectListener {
    public:
        explicit LanePresetChangeListener(SequencerSection& section) : mSection(section) {}
        void ObjectDatabaseIdChanged(Object* object) override { LanePresetChanged(); }
        void ChildChanged(Object* parent, int index, Object* child) override { LanePresetChanged(); }
        void LanePresetChanged();

    private:
        SequencerSection& mSection;
    };

    explicit SequencerSection(FrontPanel* panel);
    ~SequencerSection() override;

    void ObjectDatabaseIdChanged(Object* object) override;
    void Refresh() override;
    int GetChildCount() override;
    virtual int GetMaxValueLaneCount() = 0;

    LanePresetChangeListener& GetLanePresetListener() { return mLanePresetListener; }
    FrontPanel& GetFrontPanel() const { return mFrontPanel; }

protected:
    FrontPanel& mFrontPanel;

private:
    LanePresetChangeListener mLanePresetListener{*this};
};

// Lane `lane` of the wave sequence: 0 "Master Control", 1 "Timing Lane",
// n >= 2 "Value Lanes|<n - 2>|Object"; null for none.
Object* GetSequenceLaneObject(Object* waveSequence, int lane);

} // namespace Quorvane::CommonPanel
