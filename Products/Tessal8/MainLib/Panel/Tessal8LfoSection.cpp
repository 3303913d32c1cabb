/*
 * Fits the shared LFO section to four LFOs. It registers a listener that also binds the tempo sync
 * switch, and it gives the pitch and pan LFOs (indexes 2 and 3) their own intensity target and
 * parameter path. Indexes 0 and 1 keep the base class's behaviour.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8LfoSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"

namespace Quorvane::Tessal8Panel {

void Tessal8LfoSection::Tessal8SelectedLfoListener::CreateBindings()
{
    // If the toggle can't be bound, the base bindings are not made either.
    if (!AddToggleBinding(kTempoSyncInput, kTempoSyncLed, 0, GetServerObject(), "MIDI Sync|Tempo Sync"))
        return;
    SelectedLfoListener::CreateBindings();
}

Tessal8LfoSection::Tessal8LfoSection(CommonPanel::FrontPanel* panel)
    : LfoSection(panel, 4, 77, 74, 4)
    , mListener(*this, *panel)
{
    SetModulatorListener(&mListener);
}

void Tessal8LfoSection::SelectionChanged()
{
    mFrontPanel.MarkPanelStateChanged();
}

std::string Tessal8LfoSection::GetLfoName(int index)
{
    static const char* const names[] = {"Filter LFO", "Amp LFO", "Pitch LFO", "Pan LFO"};
    return index >= 0 && index < 4 ? names[index] : std::string();
}

void Tessal8LfoSection::SetIntensityPageTarget(int index)
{
    if (index == 2) {
        // The target only: the page's objects play no part.
        if (auto* pitch = mFrontPanel.FindPageAsIs<PitchPageInterface>(CommonPanel::kPitchPage))
            pitch->ShowPitchLfoTarget();
        return;
    }
    // Pan sets its button target on the Amp page and then still runs the base method, while pitch
    // returns before it.
    if (index == 3) {
        if (PanelScreenPageManager* pages = mFrontPanel.GetPageManager())
            pages->SetPageButtonTarget(kIntensityInput, CommonPanel::kAmpPage, 0, 5, -1, -1, 0);
    }
    LfoSection::SetIntensityPageTarget(index);
}

std::string Tessal8LfoSection::GetIntensityPath(int index)
{
    if (index == 2)
        return "Program|Patches|0|Object|Voice|Pitch|Tune LFO Modulation";
    if (index == 3)
        return "Program|Patches|0|Object|Voice|Output|Pan|0";
    return LfoSection::GetIntensityPath(index);
}

} // namespace Quorvane::Tessal8Panel
