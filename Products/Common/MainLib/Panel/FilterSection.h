#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Storage/ParameterValue.h"
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"
#include "UI/Panel/PanelSectionBase.h"

namespace Quorvane::CommonPanel {

class FrontPanel;

// The filter controls of the current layer's filter slot (the voice's
// "Filter"): switch 18 steps the "Type" through the product's table (one
// LED each; the last entry, "More", stands for every type not in the
// table), knob 19 the cutoff (Shift: key track), 20 the resonance and 21
// the envelope intensity. When the type changes the slot's model is
// replaced: the section remembers, per layer, the values and modulations of
// a fixed list of parameters of the old model and gives them to the new one
// where it has them.
class FilterSection : public PanelSectionBase {
public:
    static constexpr int kTypeInput = 18;
    static constexpr int kCutoffInput = 19;
    static constexpr int kResonanceInput = 20;
    static constexpr int kIntensityInput = 21;

    // One remembered parameter of one layer.
    struct LayerRecord {
        ParameterValue value;
        // The modulations, as a stored modulation list.
        std::string modulations;
        bool saved = false;
    };
    struct RememberedSetting {
        std::string name;
        std::vector<LayerRecord> layers;
    };

    // The parameters remembered across a type change, in order.
    static const std::vector<std::string>& GetRememberedNames();

    FilterSection(FrontPanel* panel, int typeCount, int modulatorIndex, int moreLed);

    void Refresh() override;
    void ChildAboutToChange(Object* parent, int index, Object* oldChild) override;
    void ChildChanged(Object* parent, int index, Object* child) override;

    // Once, with the layer count: one record per layer and parameter.
    void PrepareLayers(int layerCount);
    void ForgetRememberedSettings();
    // The content of the voice modulator the filter page shows.
    Object* GetFilterModulatorObject();
    // The last entry stands for the type unless an entry before it has it.
    void UpdateMoreEntry(Object* type);

    std::vector<RoundRobinToggleEntry>& GetTypeTable() { return mTypeTable; }
    const std::vector<RememberedSetting>& GetRememberedSettings() const { return mRemembered; }
    int GetModulatorIndex() const { return mModulatorIndex; }
    int GetMoreLed() const { return mMoreLed; }

private:
    void BindCutoff(Object* model);

    FrontPanel& mFrontPanel;
    std::vector<RememberedSetting> mRemembered;
    std::vector<RoundRobinToggleEntry> mTypeTable;
    const int mTypeCount;
    const int mModulatorIndex;
    const int mMoreLed;
};

} // namespace Quorvane::CommonPanel
