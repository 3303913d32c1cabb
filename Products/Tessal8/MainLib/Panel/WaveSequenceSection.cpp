/*
 * Connects the lane switches, knobs and LEDs to a wave sequence. Refresh binds the settings of the
 * whole sequence, then gives the selected lane's "Sequence Control" to a nested listener, which
 * binds the lane's knobs and switches in its own Refresh. With selection 0 the nested listener
 * stays empty.
 */
#include "Products/Tessal8/MainLib/Panel/WaveSequenceSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane::Tessal8Panel {

WaveSequenceSection::SelectedLaneSequenceControlListener::SelectedLaneSequenceControlListener(PanelBase* panel)
    : PanelServerObjectListener(panel)
    , mLoopTypes{{0, 62, LedColour::On()}, {1, 63, LedColour::On()}, {2, 64, LedColour::On()}}
{
}

void WaveSequenceSection::SelectedLaneSequenceControlListener::Refresh()
{
    ClearBindings();
    ServerObject* control = GetServerObject();
    if (control == nullptr)
        return;
    // The chain stops at the first binding that fails, and the loop type is then not bound either.
    if (!AddSliderBinding(68, 2, control, "Loop Start Step", false, -1, -1) ||
        !AddSliderBinding(68, 1, control, "Start Step", false, -1, -1) ||
        !AddSliderBinding(69, 2, control, "Loop End Step", false, -1, -1) ||
        !AddSliderBinding(69, 1, control, "End Step", false, -1, -1) ||
        !AddToggleBinding(70, 61, 2, control, "Note On Advance") || !AddToggleBinding(70, 23, 1, control, "Randomization"))
        return;
    AddRoundRobinToggleBinding(71, 0, &mLoopTypes, control, "Loop Type");
}

WaveSequenceSection::WaveSequenceSection(CommonPanel::FrontPanel* panel)
    : SequencerSection(panel)
    , mLaneListener(panel)
{
    for (int i = 0; i < kLaneCount; ++i)
        AddEntry(kFirstLaneInput + i, kFirstLaneLed + i, 0);
}

WaveSequenceSection::~WaveSequenceSection()
{
    mLaneListener.SetServerObject(nullptr, false);
}

void WaveSequenceSection::Refresh()
{
    SequencerSection::Refresh();
    if (mLaneListener.GetServerObject() != nullptr || mLaneListener.IsRebindPending()) {
        // The qualified call drops the object without running an override, and Refresh, now
        // finding no object, clears the old bindings at once. A rebind still pending is treated
        // the same way.
        mLaneListener.ServerObjectListener::SetServerObject(nullptr, false);
        mLaneListener.Refresh();
    }
    ServerObject* sequence = GetServerObject();
    if (sequence == nullptr || GetSelected() == 0) {
        // No lane listener will update its LEDs in this state, so they are darkened by hand. LED
        // 60 is bound again below if there is a sequence.
        for (const int led : {60, 61, 23, 62, 63, 64}) {
            if (PanelObjectLed* found = GetPanel()->GetLed(led))
                found->SetColour(0, LedColour::Off());
        }
        if (sequence == nullptr)
            return;
    }
    AddToggleBinding(60, 60, 1, sequence, "Use Master");
    AddToggleBinding(59, 22, 1, sequence, "Sync All Notes");
    AddToggleBinding(61, 21, 1, sequence, "Timing Lane|Mode");
    Object* lane = CommonPanel::GetSequenceLaneObject(sequence, GetSelected());
    if (lane != nullptr && GetSelected() != 0)
        mLaneListener.SetServerObject(AsServerObject(lane->FindChildByName("Sequence Control")), false);
}

void WaveSequenceSection::SelectionChanged()
{
    mFrontPanel.MarkPanelStateChanged();
}

void WaveSequenceSection::ShowLaneLeds(bool lit)
{
    if (lit) {
        ShowSelectionLeds();
        return;
    }
    AllLedsOff();
}

} // namespace Quorvane::Tessal8Panel
