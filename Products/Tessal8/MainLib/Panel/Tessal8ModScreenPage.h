#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/ModProcessorPages.h"
#include "Products/Common/MainLib/Panel/ModScreenMainPage.h"
#include "Products/Common/MainLib/Panel/ModScreenPage.h"
#include "UI/Panel/CustomValueMappingNameValueField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's modulation page (page 20): the common page with the
// product's targets (the wave sequence lanes, the vector envelope, the
// sixteen macro knobs), the mod knobs, the joystick and the controllers
// assigned to knobs as sources, the redirect of a target on one of the
// eight built-in intensities to the parameter that intensity modulates,
// and two pages of mod knobs (sub-page 4 the layer's, 5 the performance's).
//
// The common names hold; the product's names of the same operations:
// SetProgram = Bind, HandleTargetSwitch = HandleSwitchForNewModulation,
// HandleSourceSwitch = HandleSwitchForSourceSelect, IsControlModulatable =
// IsInputModulatable, HandleSourceControl = SelectSourceOfInput,
// SelectTargetForControl = SelectTargetOfInput, GetSectionForControl =
// GetInputOwner.
class Tessal8ModScreenPage final : public CommonPanel::ModScreenPage {
public:
    static constexpr int kKnobCount = 8;
    static constexpr int kFirstModKnob = 83;
    static constexpr int kLastModKnob = 90;
    static constexpr int kJoystickX = 91;
    static constexpr int kJoystickY = 92;
    static constexpr int kPerformancePage = 10;
    static constexpr int kLayerKnobsSubPage = 4;
    static constexpr int kPerformanceKnobsSubPage = 5;
    static constexpr int kFirstPerformanceKnobSource = 259;
    static constexpr int kFirstLayerKnobSource = 277;

    class Tessal8MainPage;
    class ModKnobsPage;

    // A built-in intensity target: the destination label, the pattern of
    // its path, the modulated parameter (relative) and its source.
    struct IntensityRecord {
        const char* label;
        const char* pattern;
        const char* modulated;
        int source;
    };

    Tessal8ModScreenPage(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen);

    void Bind(Object* program, Object* patch, Object* voice) override;
    bool ProcessMidi(MidiMessageSource source, const MidiMessage& message) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    bool HandleSwitchForNewModulation(int input) override;
    bool HandleSwitchForSourceSelect(int input) override;
    bool IsInputModulatable(int input) override;
    void SelectSourceOfInput(int input, float position) override;
    void SelectTargetOfInput(int input) override;
    PanelServerObjectListener* GetInputOwner(int input) override;
    int ClassifyTarget(ServerObject* parameter) override;
    void AddMidiTakes(PanelMidiSnapshot& snapshot) const override;

    // The product's names.
    void SetProgram(Object* program, Object* patch, Object* voice) { Bind(program, patch, voice); }

    static const IntensityRecord* FindIntensityRecord(const std::string& path);
    ModKnobsPage* GetKnobsPage(bool performance) const;

private:
    bool IsPerformanceKnobMode() const;
    int CurrentLayer() const;
};

// The modulation list with the product's targets: rows 20 (the vector
// envelope), 21 to 27 (the lanes), 28 to 35 (performance knobs) and 36 to
// 43 (layer knobs); the Show kinds of the LFOs, envelopes, lanes and knobs
// also list every modulation driven by that source.
class Tessal8ModScreenPage::Tessal8MainPage final : public CommonPanel::ModScreenPage::MainPage {
public:
    static constexpr int kFirstLaneGroup = 21;
    static constexpr int kFirstEnvelopeGroup = 17;
    static constexpr int kFirstLfoGroup = 13;
    static constexpr int kFirstPerformanceKnobGroup = 28;
    static constexpr int kFirstLayerKnobGroup = 36;
    static constexpr int kVectorEnvelope = 3;

    explicit Tessal8MainPage(Tessal8ModScreenPage& group);

    void CollectLaneTargets(int lane) override;
    int GetFirstLaneGroup() override { return kFirstLaneGroup; }
    int GetBuiltInPanModulationCount() override { return 1; }
    int GetFirstEnvelopeGroup() override { return kFirstEnvelopeGroup; }
    int GetFirstLfoGroup() override { return kFirstLfoGroup; }
    void AddModulationsForShowKind(int kind, int value) override;
    void CollectAllTargets(Object* program, Object* patch, Object* voice) override;
    void CollectEnvelopeTargets(int envelope) override;

    // The source range that kind `kind` adds (none for the others).
    static std::optional<SourceRange> GetShowKindRange(int kind, int value);

    // The product's names.
    void AddLaneTargets(int lane) { CollectLaneTargets(lane); }
    int GetFirstLaneRow() { return GetFirstLaneGroup(); }
    void ApplySourceFilter(int kind, int value) { AddModulationsForShowKind(kind, value); }
};

// A knob's polarity: 0 "-/+", 1 "+".
class NoNameModKnobPolarityField final : public CustomValueMappingNameValueField {
public:
    NoNameModKnobPolarityField(PanelScreenPageFieldEdit* page, const PanelRect& valueRect);
};

// The eight mod knobs of the layer (or of the performance): each knob's
// value and polarity under the knob's name.
class Tessal8ModScreenPage::ModKnobsPage final : public PanelScreenPageFieldEdit {
public:
    ModKnobsPage(Tessal8ModScreenPage& group, bool performance);
    void Draw() override;
    // The layer's "Macro Modifiers|Assignable" (knob i its child i) or the
    // performance's "Macro Modifiers" (knob i its child i + 3); none unbinds.
    void SetMacroModifiers(Object* modifiers);
    bool IsPerformancePage() const { return mPerformance; }

private:
    Tessal8ModScreenPage& mGroup;
    const bool mPerformance;
};

} // namespace Quorvane::Tessal8Panel
