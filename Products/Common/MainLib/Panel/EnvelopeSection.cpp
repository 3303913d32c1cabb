/*
 * Connects the selected envelope to knobs 22 to 26 and to the envelope page. The listener's
 * CreateBindings ties the knobs to the envelope's times, level and curves, then BindIntensityKnob
 * ties knob 26 to a parameter found from the current track. The section's Refresh lets its base
 * class update first and then calls SetupEnvelopePage, which gives the page the same envelope and
 * points the knobs' page buttons at the matching fields.
 */
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Storage/ServerObject.h"

namespace Quorvane::CommonPanel {

EnvelopeSection::SelectedEnvelopeListener::SelectedEnvelopeListener(EnvelopeSection& section, FrontPanel& panel)
    : SelectedModulatorListener(&panel)
    , mSection(section)
    , mPanel(panel)
{
}

void EnvelopeSection::SelectedEnvelopeListener::CreateBindings()
{
    ServerObject* envelope = GetServerObject();
    const bool sustainDetent = modulatorIndex != 1;
    // Sustain has no curve, so its knob takes mode 0, the same with and without Shift; the others
    // use mode 2 alone and mode 1 with Shift. The first failure ends the set-up, and the intensity
    // knob is then left alone as well.
    if (!AddSliderBinding(kAttackInput, 2, envelope, "Attack Time", false, -1, -1) ||
        !AddSliderBinding(kDecayInput, 2, envelope, "Decay Time", false, -1, -1) ||
        !AddSliderBinding(kSustainInput, 0, envelope, "Sustain Level", sustainDetent, -1, -1) ||
        !AddSliderBinding(kReleaseInput, 2, envelope, "Release Time", false, -1, -1) ||
        !AddSliderBinding(kAttackInput, 1, envelope, "Attack Curve", false, -1, -1) ||
        !AddSliderBinding(kDecayInput, 1, envelope, "Decay Curve", false, -1, -1) ||
        !AddSliderBinding(kReleaseInput, 1, envelope, "Release Curve", false, -1, -1))
        return;
    BindIntensityKnob();
}

void EnvelopeSection::SelectedEnvelopeListener::BindIntensityKnob()
{
    // Removed in the mode it is made in, so a rebind never leaves a second
    // binding behind.
    const int mode = IntensityKnobIgnoresShift() ? 0 : 2;
    RemoveBinding(kIntensityInput, mode);
    ServerObject* track = mPanel.GetCurrentTrackObject();
    // The path starts at the track because the amount lies in the filter or amplifier, outside the
    // envelope. An empty path, as for envelopes 2 and 3 here, leaves the knob unbound after the
    // removal above.
    const std::string path = GetIntensityPath(modulatorIndex);
    if (track == nullptr || path.empty())
        return;
    AddSliderBinding(kIntensityInput, mode, track, path.c_str(), true, -1, -1);
}

std::string EnvelopeSection::SelectedEnvelopeListener::GetIntensityPath(int index)
{
    // This path runs through the filter's object, so the binding must be made again when that
    // object is replaced; see FilterChanged.
    if (index == 0)
        return "Program|Patches|0|Object|Voice|Filter|Object|Frequency EG Modulation|Intensity Modulations|0|Intensity";
    if (index == 1)
        return "Program|Patches|0|Object|Voice|Amp|Velocity Intensity";
    return {};
}

EnvelopeSection::EnvelopeSection(FrontPanel* panel, int offset)
    : PanelSectionModulators(panel, offset)
    , mFrontPanel(*panel)
{
}

void EnvelopeSection::Refresh()
{
    PanelSectionModulators::Refresh();
    SelectedEnvelopeListener* listener = GetEnvelopeListener();
    if (listener != nullptr && listener->GetServerObject() != nullptr)
        SetupEnvelopePage();
}

void EnvelopeSection::FilterChanged()
{
    SelectedEnvelopeListener* listener = GetEnvelopeListener();
    // Only envelope 0 has its intensity inside the filter, so with another one selected knob 26
    // needs no change.
    if (GetSelected() == 0 && listener != nullptr && listener->GetServerObject() != nullptr)
        listener->BindIntensityKnob();
}

std::string EnvelopeSection::GetEnvelopeShortName(int index)
{
    static const char* const names[] = {"Filter Env", "Amp Env", "Pitch Env", "Env 4"};
    // An index outside 0 to 3 gives an empty name instead of reading past the table.
    return index >= 0 && index < 4 ? names[index] : std::string();
}

std::string EnvelopeSection::GetEnvelopeName(int index)
{
    static const char* const names[] = {"Filter Envelope", "Amp Envelope", "Pitch Envelope", "Envelope 4"};
    return index >= 0 && index < 4 ? names[index] : std::string();
}

void EnvelopeSection::SetupEnvelopePage()
{
    SelectedEnvelopeListener* listener = GetEnvelopeListener();
    if (listener == nullptr || listener->GetServerObject() == nullptr)
        return;
    const int index = GetSelected();
    if (auto* page = mFrontPanel.FindPageAsIs<EnvelopePageInterface>(kEnvelopePage))
        page->SetEnvelope(listener->GetServerObject(), GetEnvelopeName(index), GetEnvelopeShortName(index),
                          IsAmpEnvelope(index));
    PanelScreenPageManager* pages = mFrontPanel.GetPageManager();
    if (pages == nullptr)
        return;
    // Knob 22 + k leads to field k of sub-page 0, so knob 24 opens sustain, field 2.
    for (int k = 0; k < 4; ++k)
        pages->SetPageButtonTarget(kAttackInput + k, kEnvelopePage, 0, k, -1, -1, 0);
    pages->SetPageButtonAlternateTarget(kAttackInput, kEnvelopePage, 1, 0, -1, -1, 0);
    pages->SetPageButtonAlternateTarget(kDecayInput, kEnvelopePage, 1, 1, -1, -1, 0);
    // Field 2, not 3, because the curve sub-page has no sustain field.
    pages->SetPageButtonAlternateTarget(kReleaseInput, kEnvelopePage, 1, 2, -1, -1, 0);
    // Leads to the page of the module that GetIntensityPath names for the same index: the filter
    // for 0, the amplifier for 1.
    if (index == 0)
        pages->SetPageButtonTarget(kIntensityInput, kFilterPage, 2, 2, -1, -1, 0);
    else if (index == 1)
        pages->SetPageButtonTarget(kIntensityInput, kAmpPage, 0, 2, -1, -1, 0);
}

} // namespace Quorvane::CommonPanel
