#pragma once

#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModKnobsSection.h"
#include "Products/Common/MainLib/Panel/ModScreenPage.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's form of the two selection pages (the Show page and the
// source page): MOD is the learn modifier (MIDI learn, the wheels and
// aftertouch, and the buttons that keep the page open), the mod knobs
// select their knob in the mod-knob category (by the knob mode), the
// joystick's axes select their sources at their edges, the controllers
// assigned to mod knobs learn those knobs, and "Performance Mod Knobs"
// (82) keeps the page open.
//
// `Base` is one of the common selection pages; its further category index
// is the mod-knob category (-1 without one).
template <class Base>
class Tessal8CategoryValuePageBase : public Base {
public:
    static constexpr int kPerformanceKnobsButton = 82;
    static constexpr int kFirstModKnob = 83;
    static constexpr int kLastModKnob = 90;
    static constexpr int kJoystickX = 91;
    static constexpr int kJoystickY = 92;
    static constexpr int kKnobCount = 8;
    static constexpr float kLowEdge = 0.1f;
    static constexpr float kHighEdge = 0.9f;
    static constexpr int kJoystickXSource = 139;
    static constexpr int kJoystickYSource = 140;

    using Base::Base;

    bool IsLearnModifierHeld() const override { return this->GetFrontPanel().IsModHeld(); }
    bool PassesThrough(int button) const override
    {
        return button == kPerformanceKnobsButton || Base::PassesThrough(button);
    }

    bool HandleAnalog(PanelObjectInput* input, float value) override
    {
        const int id = input->GetIndex();
        if (id == kJoystickX || id == kJoystickY) {
            if (!IsLearnModifierHeld())
                return false;
            if (value < kLowEdge || value > kHighEdge)
                this->SelectByKey(id);
            return true;
        }
        return Base::HandleAnalog(input, value);
    }

    void SelectByKey(int input) override
    {
        if (this->GetPanel()->IsShifted() || input < kFirstModKnob || input > kLastModKnob) {
            Base::SelectByKey(input);
            return;
        }
        const int category = this->GetFurtherCategoryIndex();
        auto* knobs = category >= 0 ? this->GetCategoryEntry(category) : nullptr;
        if (knobs == nullptr)
            return;
        const int knob = input - kFirstModKnob;
        if (IsPerformanceKnobMode()) {
            this->SelectCategoryValue(category, knob);
        } else if (knobs->GetCount() > kKnobCount) {
            this->SelectCategoryValue(category, knob + kKnobCount);
        }
    }

    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override
    {
        CommonPanel::FrontPanel& panel = this->GetFrontPanel();
        if (!IsLearnModifierHeld() || !panel.IsMidiForCurrentTrack(source, message))
            return false;
        if ((message.GetStatus() & 0xF0) != MidiMessage::kControlChange) {
            const bool taken = Base::HandleMidi(source, message);
            ModUsed();
            return taken;
        }
        const int controller = message.GetData1() & 0x7F;
        // MOD was used with a control: its release shall not navigate.
        ModUsed();
        auto* utility = panel.template FindPage<CommonPanel::UtilityPageInterface>(CommonPanel::kUtilityPage);
        PanelSectionSelectLayers* layers = panel.GetLayersSection();
        const int layer = layers != nullptr ? layers->GetSelected() : 0;
        for (int knob = 0; utility != nullptr && knob < kKnobCount; ++knob) {
            if (controller == utility->GetPerformanceModKnobCC(knob)) {
                this->PostTask([this, knob] {
                    const int category = this->GetFurtherCategoryIndex();
                    if (category >= 0)
                        this->SelectCategoryValue(category, knob);
                });
                return true;
            }
            if (controller == utility->GetLayerModKnobCC(layer, knob)) {
                this->PostTask([this, knob] {
                    const int category = this->GetFurtherCategoryIndex();
                    auto* knobs = category >= 0 ? this->GetCategoryEntry(category) : nullptr;
                    if (knobs != nullptr && knobs->GetCount() > kKnobCount)
                        this->SelectCategoryValue(category, knob + kKnobCount);
                });
                return true;
            }
        }
        if (controller == 16 || controller == 17) {
            const float position = CommonPanel::FrontPanel::ControllerValueToPosition(message.GetData2() & 0x7F);
            if (position >= kLowEdge && position <= kHighEdge)
                return true;
            const int source = controller == 16 ? kJoystickXSource : kJoystickYSource;
            this->PostTask([this, source] { this->SelectValue(source); });
            return true;
        }
        return Base::HandleMidi(source, message);
    }

    void AddMidiTakes(PanelMidiSnapshot& snapshot) const override
    {
        Base::AddMidiTakes(snapshot);
        if (!IsLearnModifierHeld())
            return;
        CommonPanel::FrontPanel& panel = this->GetFrontPanel();
        auto* utility = panel.template FindPage<CommonPanel::UtilityPageInterface>(CommonPanel::kUtilityPage);
        if (utility == nullptr)
            return;
        PanelSectionSelectLayers* layers = panel.GetLayersSection();
        const int layer = layers != nullptr ? layers->GetSelected() : 0;
        auto take = [&snapshot](int controller) {
            if (controller >= 0 && controller < 128)
                snapshot.learnControllerMask[controller >> 6] |= std::uint64_t{1} << (controller & 63);
        };
        for (int knob = 0; knob < kKnobCount; ++knob) {
            take(utility->GetPerformanceModKnobCC(knob));
            take(utility->GetLayerModKnobCC(layer, knob));
        }
    }

    // MOD was used: neither the panel's nor the Mod page's "MOD alone"
    // navigates at its release.
    void ModUsed()
    {
        CommonPanel::FrontPanel& panel = this->GetFrontPanel();
        panel.ClearModPressedAlone();
        if (auto* mod = panel.template FindPage<CommonPanel::ModScreenPage>(CommonPanel::kModPage))
            mod->ClearModAlone();
    }

    bool IsPerformanceKnobMode() const
    {
        CommonPanel::ModKnobsSection* knobs = this->GetFrontPanel().GetModKnobsSection();
        return knobs != nullptr && knobs->IsPerformanceKnobMode();
    }
};

} // namespace Quorvane::Tessal8Panel
