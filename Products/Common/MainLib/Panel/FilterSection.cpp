/*
 * Connects the panel's filter controls to a filter and carries some settings over when its model
 * is replaced. Refresh rebuilds the bindings and hands the filter to the screen page. Around a
 * model change, ChildAboutToChange saves the remembered settings of the old model for the selected
 * layer, and ChildChanged refreshes, writes them into the new model and tells the LFO, envelope
 * and modulation parts. PrepareLayers must run first, since without its records nothing is saved
 * or restored.
 */
#include "Products/Common/MainLib/Panel/FilterSection.h"

#include "Parameter/ParameterBase.h"
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

// ChildChanged restores in this order: the preset before the two modes, and each mode before its
// manual levels. A name that a model lacks is skipped there.
const std::vector<std::string>& FilterSection::GetRememberedNames()
{
    static const std::vector<std::string> names = {
        "Resonance Bass", "Resonance Type", "Crossfade",   "Gain",        "Preset",
        "Mode 1",         "Manual 1 LP",    "Manual 1 HP", "Manual 1 BP", "Manual 1 Dry",
        "Mode 2",         "Manual 2 LP",    "Manual 2 HP", "Manual 2 BP", "Manual 2 Dry",
    };
    return names;
}

FilterSection::FilterSection(FrontPanel* panel, int typeCount, int modulatorIndex, int moreLed)
    : PanelSectionBase(panel)
    , mFrontPanel(*panel)
    , mTypeTable(static_cast<std::size_t>(std::max(typeCount, 1)))
    , mTypeCount(std::max(typeCount, 1))
    , mModulatorIndex(modulatorIndex)
    , mMoreLed(moreLed)
{
    // The last entry is the one UpdateMoreEntry rewrites for types outside the other entries; it
    // starts as type 15. The std::max above keeps the table from being empty, so back() is valid.
    mTypeTable.back() = RoundRobinToggleEntry{15, moreLed, LedColour::On()};
}

void FilterSection::PrepareLayers(int layerCount)
{
    mRemembered.clear();
    for (const std::string& name : GetRememberedNames())
        mRemembered.push_back({name, std::vector<LayerRecord>(static_cast<std::size_t>(std::max(layerCount, 0)))});
}

// Only the flags are cleared: ChildChanged ignores a record that isn't marked saved, so the old
// values can stay in place.
void FilterSection::ForgetRememberedSettings()
{
    for (RememberedSetting& setting : mRemembered) {
        for (LayerRecord& record : setting.layers)
            record.saved = false;
    }
}

Object* FilterSection::GetFilterModulatorObject()
{
    ServerObject* filter = GetServerObject();
    Object* modulators = FindObjectByPathRemembered(filter, "..|Modulators");
    Object* slot = modulators != nullptr ? modulators->GetChildObject(mModulatorIndex) : nullptr;
    return FindObjectByPathRemembered(slot, "Object");
}

// Lets the last entry follow a type that the others don't list. If the current type is 12 and no
// other entry has it, the last becomes 12; going back to a listed type leaves it at 12, so the
// type input can still return to it.
void FilterSection::UpdateMoreEntry(Object* type)
{
    if (type == nullptr || mTypeTable.empty())
        return;
    const ParameterValue value = type->GetValue();
    const int current = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    for (std::size_t i = 0; i + 1 < mTypeTable.size(); ++i) {
        if (mTypeTable[i].value == current)
            return;
    }
    mTypeTable.back() = RoundRobinToggleEntry{current, mMoreLed, LedColour::On()};
}

void FilterSection::BindCutoff(Object* model)
{
    RemoveBinding(kCutoffInput, 2);
    AddSliderBinding(kCutoffInput, 2, model, "Frequency", false, -1, -1);
}

// The page gets the filter last, and only if the type, key-track and envelope bindings succeed; a
// failed resonance binding doesn't stop it.
void FilterSection::Refresh()
{
    ClearBindings();
    ServerObject* filter = GetServerObject();
    Object* type = FindObjectByPathRemembered(filter, "Type");
    if (type == nullptr)
        return;
    UpdateMoreEntry(type);
    if (!AddRoundRobinToggleBinding(kTypeInput, 0, &mTypeTable, filter, "Type"))
        return;
    Object* model = FindObjectByPathRemembered(filter, "Object");
    BindCutoff(model);
    if (!AddSliderBinding(kCutoffInput, 1, model, "Frequency Key Track Modulation|Intensity", true, -1, -1))
        return;
    AddSliderBinding(kResonanceInput, 2, model, "Resonance", false, -1, -1);
    if (!AddSliderBinding(kIntensityInput, 2, model, "Frequency EG Modulation|Intensity", true, -1, -1))
        return;
    if (auto* page = mFrontPanel.FindPageAsIs<FilterPageInterface>(kFilterPage))
        page->SetFilter(filter, GetFilterModulatorObject());
}

void FilterSection::ChildAboutToChange(Object* parent, int index, Object* oldChild)
{
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    const int layer = layers != nullptr ? layers->GetSelected() : 0;
    if (oldChild == nullptr)
        return;
    for (RememberedSetting& setting : mRemembered) {
        if (layer < 0 || layer >= static_cast<int>(setting.layers.size()))
            continue;
        auto* parameter = dynamic_cast<ParameterBase*>(oldChild->FindChildByName(setting.name.c_str()));
        // A model without this parameter leaves the earlier record alone, so a setting survives a
        // change through types that lack it.
        if (parameter == nullptr)
            continue;
        LayerRecord& record = setting.layers[static_cast<std::size_t>(layer)];
        record.value = parameter->GetValue();
        ZarnProtocolMessage::ModulationList modulations;
        parameter->StoreModulations(modulations);
        record.modulations = modulations.SerializeAsString();
        record.saved = true;
    }
}

void FilterSection::ChildChanged(Object* parent, int index, Object* child)
{
    Refresh();
    PanelSectionSelectLayers* layers = mFrontPanel.GetLayersSection();
    const int layer = layers != nullptr ? layers->GetSelected() : 0;
    ServerObject* filter = GetServerObject();
    Object* model = filter != nullptr ? filter->FindChildByName("Object") : nullptr;
    if (model != nullptr) {
        for (RememberedSetting& setting : mRemembered) {
            if (layer < 0 || layer >= static_cast<int>(setting.layers.size()))
                continue;
            const LayerRecord& record = setting.layers[static_cast<std::size_t>(layer)];
            auto* parameter = dynamic_cast<ParameterBase*>(model->FindChildByName(setting.name.c_str()));
            if (parameter == nullptr || !record.saved)
                continue;
            // The value goes in before its modulations, and it is restored even if the stored
            // modulations don't parse.
            parameter->SetValue(record.value, Object::DIRECT);
            ZarnProtocolMessage::ModulationList modulations;
            if (modulations.ParseFromString(record.modulations))
                parameter->RecallModulations(modulations);
        }
    }
    UpdateMoreEntry(filter != nullptr ? filter->FindChildByName("Type") : nullptr);
    if (LfoSection* lfo = mFrontPanel.GetLfoSection())
        lfo->FilterChanged();
    if (EnvelopeSection* envelope = mFrontPanel.GetEnvelopeSection())
        envelope->FilterChanged();
    if (auto* mod = mFrontPanel.FindPage<ModPageInterface>(kModPage))
        mod->FilterChanged();
}

} // namespace Quorvane::CommonPanel
