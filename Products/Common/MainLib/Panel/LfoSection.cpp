/*
 * Connects the LFO select switches, the sync switch and two knobs to whichever LFO is selected.
 * Refresh lets the base class update the selection, then binds the LFO page to the selected object
 * and points the intensity knob at a matching page. CreateBindings sets up the fixed bindings
 * once; BindFrequencyKnob and BindIntensityKnob are kept apart because tempo sync and filter
 * changes repeat them later.
 */
#include "Products/Common/MainLib/Panel/LfoSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

LfoSection::SelectedLfoListener::SelectedLfoListener(LfoSection& section, FrontPanel& panel)
    : SelectedModulatorListener(&panel)
    , mSection(section)
    , mPanel(panel)
{
}

LfoSection::SelectedLfoListener::~SelectedLfoListener()
{
    // The tempo sync listener calls back into this object, so it is detached before the bindings
    // are taken down.
    mTempoSync.SetServerObject(nullptr, false);
    ClearBindings();
    ServerObjectListener::SetServerObject(nullptr, false);
}

void LfoSection::SelectedLfoListener::CreateBindings()
{
    ServerObject* lfo = GetServerObject();
    // The first binding that fails ends the setup, and the knobs' plain functions and the tempo
    // sync listener are then left out. Bindings numbered 1 are the Shift functions, those numbered
    // 2 the plain ones.
    if (!AddToggleBinding(kSyncNotesInput, kSyncNotesLed, 0, lfo, "Sync Notes") ||
        !AddSliderBinding(kFrequencyInput, 1, lfo, "Waveform", false, -1, -1) ||
        !AddSliderBinding(kIntensityInput, 1, lfo, "Shape", false, -1, -1))
        return;
    BindFrequencyKnob();
    BindIntensityKnob();
    mTempoSync.SetServerObject(AsServerObject(FindObjectByPathRemembered(lfo, "MIDI Sync|Tempo Sync")), false);
}

void LfoSection::SelectedLfoListener::BindFrequencyKnob()
{
    ServerObject* lfo = GetServerObject();
    // Removing first makes a repeated call replace the binding, and leaves none behind when there
    // is no LFO.
    RemoveBinding(kFrequencyInput, 2);
    if (lfo == nullptr)
        return;
    Object* sync = FindObjectByPathRemembered(lfo, "MIDI Sync|Tempo Sync");
    const ParameterValue value = sync != nullptr ? sync->GetValue() : ParameterValue();
    // A missing parameter or a value that is not an integer counts as sync off.
    const bool synced = value.GetType() == ParameterValue::INT && value.GetAsInt() != 0;
    AddSliderBinding(kFrequencyInput, 2, lfo, synced ? "MIDI Sync|Note Length" : "Frequency", false, -1, -1);
}

void LfoSection::SelectedLfoListener::BindIntensityKnob()
{
    RemoveBinding(kIntensityInput, 2);
    ServerObject* track = mPanel.GetCurrentTrackObject();
    if (track == nullptr)
        return;
    // The modulation amount lies below the current track, not below the LFO, so it is looked up by
    // the LFO's index.
    const std::string path = mSection.GetIntensityPath(modulatorIndex);
    Object* modulation = path.empty() ? nullptr : FindObjectByPathRemembered(track, path);
    AddSliderBinding(kIntensityInput, 2, modulation, "Intensity", true, -1, -1);
}

LfoSection::LfoSection(FrontPanel* panel, int count, int firstInput, int firstLed, int offset)
    : PanelSectionModulators(panel, offset)
    , mFrontPanel(*panel)
{
    for (int i = 0; i < count; ++i)
        AddEntry(firstInput + i, firstLed + i, 0);
}

void LfoSection::Refresh()
{
    PanelSectionModulators::Refresh();
    SelectedLfoListener* listener = GetLfoListener();
    // Without a selected LFO the page and the knob target stay as they are.
    if (listener == nullptr || listener->GetServerObject() == nullptr)
        return;
    if (auto* page = mFrontPanel.FindPageAsIs<LfoPageInterface>(kLfoPage))
        page->Bind(listener->GetServerObject(), GetLfoTitle(GetSelected()));
    SetIntensityPageTarget(GetSelected());
}

void LfoSection::SetIntensityPageTarget(int index)
{
    PanelScreenPageManager* pages = mFrontPanel.GetPageManager();
    if (pages == nullptr)
        return;
    // Other indices leave the target unchanged, unlike GetIntensityPath, which gives them the
    // filter path.
    if (index == 0)
        pages->SetPageButtonTarget(kIntensityInput, kFilterPage, 2, 0, -1, -1, 0);
    else if (index == 1)
        pages->SetPageButtonTarget(kIntensityInput, kAmpPage, 0, 1, -1, -1, 0);
}

std::string LfoSection::GetIntensityPath(int index)
{
    if (index == 1)
        return "Program|Patches|0|Object|Voice|Amp|Level LFO Modulation";
    return "Program|Patches|0|Object|Voice|Filter|Object|Frequency LFO Modulation";
}

void LfoSection::FilterChanged()
{
    SelectedLfoListener* listener = GetLfoListener();
    // Only LFO 0's default path runs through the filter object, so a new filter matters only while
    // that LFO is selected.
    if (GetSelected() == 0 && listener != nullptr && listener->GetServerObject() != nullptr)
        listener->BindIntensityKnob();
}

} // namespace Quorvane::CommonPanel
