/*
 * Selects among three voice envelopes and the performance's vector envelope, and points the five
 * knobs at the chosen one. The vector index takes its own route through object lookup, knob
 * bindings and page targets, while the others lean mostly on the common section. The tempo mode
 * listener joins the parts: SetupEnvelopePage attaches it for the vector envelope, and a mode
 * change then refreshes the selected-envelope listener, which builds the knob paths anew.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8EnvelopeSection.h"

#include <string>

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PageInterfaces.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"

namespace Quorvane::Tessal8Panel {

namespace {

constexpr int kFirstKnob = CommonPanel::EnvelopeSection::kAttackInput;
constexpr int kKnobCount = 5;

} // namespace

void Tessal8EnvelopeSection::Tessal8SelectedEnvelopeListener::CreateBindings()
{
    if (modulatorIndex != kVectorIndex) {
        SelectedEnvelopeListener::CreateBindings();
        return;
    }
    ServerObject* vector = GetServerObject();
    // The old bindings go first because the loop below may stop early, and a knob it does not
    // reach must not keep editing the previous envelope.
    for (int k = 0; k < kKnobCount; ++k)
        RemoveBinding(kFirstKnob + k, 0);
    Object* mode = vector != nullptr ? vector->FindChildByName("Time/Tempo Mode") : nullptr;
    const ParameterValue value = mode != nullptr ? mode->GetValue() : ParameterValue();
    // A missing mode or a non-integer value counts as time. With mode 1 and k = 2 the path becomes
    // "Timing Lane|Step List|2|Duration Note".
    const bool tempo = value.GetType() == ParameterValue::INT && value.GetAsInt() == 1;
    for (int k = 0; k < kKnobCount; ++k) {
        const std::string path =
            "Timing Lane|Step List|" + std::to_string(k) + (tempo ? "|Duration Note" : "|Duration Time");
        if (!AddSliderBinding(kFirstKnob + k, 0, vector, path.c_str(), false, -1, -1))
            return;
    }
}

std::string Tessal8EnvelopeSection::Tessal8SelectedEnvelopeListener::GetIntensityPath(int index)
{
    if (index == 2)
        return "Program|Patches|0|Object|Voice|Pitch|Tune EG Modulation|Intensity Modulations|0|Intensity";
    return SelectedEnvelopeListener::GetIntensityPath(index);
}

Tessal8EnvelopeSection::Tessal8EnvelopeSection(CommonPanel::FrontPanel* panel)
    : EnvelopeSection(panel, 2)
    , mListener(*this, *panel)
{
    SetModulatorListener(&mListener);
    AddEntry(73, 65, 0);
    AddEntry(74, 66, 0);
    AddEntry(75, 67, 0);
    AddEntry(kVectorInput, 68, 2);
}

Tessal8EnvelopeSection::~Tessal8EnvelopeSection()
{
    // Detaches the listener while mListener, which it calls back into, still exists.
    mTempoMode.SetServerObject(nullptr, false);
}

void Tessal8EnvelopeSection::Refresh()
{
    // The mode object may belong to a performance that is being replaced, so listening stops
    // before the base refresh.
    mTempoMode.SetServerObject(nullptr, false);
    EnvelopeSection::Refresh();
    Object* performance = mFrontPanel.GetPerformanceObject();
    if (performance == nullptr)
        return;
    Object* vector = performance->FindChildByName("Vector EG");
    if (auto* page = mFrontPanel.FindPage<VectorEnvelopePageInterface>(CommonPanel::kVectorEnvelopePage))
        page->SetVectorEnvelope(vector);
    AddToggleBinding(kVectorInput, kVolumeLed, 1, vector, "Volume Control");
}

void Tessal8EnvelopeSection::SelectionChanged()
{
    mFrontPanel.MarkPanelStateChanged();
}

Object* Tessal8EnvelopeSection::GetModulatorObject(int index)
{
    if (index == kVectorIndex) {
        Object* performance = mFrontPanel.GetPerformanceObject();
        return performance != nullptr ? performance->FindChildByName("Vector EG") : nullptr;
    }
    // The voice envelopes are renumbered: pitch is index 2 here but 1 in the common section, and
    // amp is reached beside the modulators through "..", not among them.
    ServerObject* modulators = GetServerObject();
    if (modulators == nullptr)
        return nullptr;
    if (index == 1)
        return modulators->FindObjectByPath("..|Amp EG");
    if (index == 0)
        return EnvelopeSection::GetModulatorObject(0);
    if (index == 2)
        return EnvelopeSection::GetModulatorObject(1);
    return nullptr;
}

std::string Tessal8EnvelopeSection::GetEnvelopeShortName(int index)
{
    return index == kVectorIndex ? "Vector Env" : EnvelopeSection::GetEnvelopeShortName(index);
}

std::string Tessal8EnvelopeSection::GetEnvelopeName(int index)
{
    return index == kVectorIndex ? "Vector Env" : EnvelopeSection::GetEnvelopeName(index);
}

void Tessal8EnvelopeSection::SetupEnvelopePage()
{
    if (mListener.GetServerObject() == nullptr)
        return;
    const int index = GetSelected();
    PanelScreenPageManager* pages = mFrontPanel.GetPageManager();
    if (index == kVectorIndex) {
        if (pages != nullptr) {
            for (int k = 0; k < kKnobCount; ++k)
                pages->SetPageButtonTarget(kFirstKnob + k, CommonPanel::kVectorEnvelopePage, 2, k, 5 + 2 * k, -1, 0);
        }
        mTempoMode.SetServerObject(AsServerObject(mListener.GetServerObject()->FindChildByName("Time/Tempo Mode")),
                                   false);
        return;
    }
    EnvelopeSection::SetupEnvelopePage();
    if (index == 2 && pages != nullptr)
        pages->SetPageButtonTarget(kIntensityInput, CommonPanel::kPitchPage, 1, 2, -1, -1, 0);
    // The mode concerns the vector envelope alone, so with another selection its changes must no
    // longer refresh the knobs.
    mTempoMode.SetServerObject(nullptr, false);
}

} // namespace Quorvane::Tessal8Panel
