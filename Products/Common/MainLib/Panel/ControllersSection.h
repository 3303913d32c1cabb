#pragma once

#include <functional>

#include "Products/Common/MainLib/Panel/ControllerRangeRule.h"
#include "UI/Panel/PanelInputTransform.h"
#include "UI/Panel/PanelMidiAftertouchController.h"
#include "UI/Panel/PanelMidiControlChangeController.h"
#include "UI/Panel/PanelMidiPitchBendController.h"
#include "UI/Panel/PanelSectionBase.h"

namespace ZarnProtocolMessage {
class ControllerCalibration;
namespace Tessal8 {
class ControllersSectionCalibration;
}
}

namespace Quorvane::CommonPanel {

// The performance controllers as MIDI: the pitch wheel (input 52) as pitch
// bend, the modulation wheel (53) as control change 1 and aftertouch (54)
// as channel pressure, each through its sender, which carries the range in
// use. Raw readings pass through the controller's range with dead zones at
// both ends (and, for the pitch wheel, around the centre); the product
// installs InputTransform on the inputs for that. The calibration messages
// set the ranges; a range that fails its rule falls back to the built-in
// one, the others apply.
//
// Threads: the panel's thread (inputs); the calibration under the
// object-tree lock, where the panel's thread does not run.
class ControllersSection : public PanelSectionBase {
public:
    static constexpr int kPitchWheelInput = 52;
    static constexpr int kModWheelInput = 53;
    static constexpr int kAftertouchInput = 54;
    static constexpr int kModWheelController = 1;

    // The readings of one input through the section's transforms.
    class InputTransform : public PanelInputTransform {
    public:
        explicit InputTransform(ControllersSection& section) : mSection(section) {}
        float Transform(PanelObjectInput* input, float raw) override;
        float InverseTransform(PanelObjectInput* input, float value) override;

    private:
        ControllersSection& mSection;
    };

    explicit ControllersSection(PanelBase* panel);

    void AttachInputs() override;
    void AnalogChanged(PanelObjectInput* input, float value) override { HandleControllerInput(input->GetIndex(), value); }

    virtual void HandleControllerInput(int input, float value);
    // Raw reading to value for the section's inputs; other inputs unchanged.
    virtual float TransformInput(int input, float raw);
    virtual float UntransformInput(int input, float value);

    // The ranges in use into the message (missing parts made); aftertouch
    // only while the product has aftertouch.
    void WriteCalibration(ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration);
    // Applies the message; an absent part counts as its default instance
    // (which fails every range rule).
    void ReadCalibration(const ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration);

    // The product's variant flag (its keyboard has aftertouch); by default
    // the engine's product's.
    bool HasAftertouch() const;
    void SetHasAftertouch(std::function<bool()> flag) { mHasAftertouch = std::move(flag); }

    PanelMidiPitchBendController& GetPitchBendSender() { return mPitchBend; }
    PanelMidiControlChangeController& GetModWheelSender() { return mModWheel; }
    PanelMidiAftertouchController& GetAftertouchSender() { return mAftertouch; }
    const ControllerRangeRule& GetPitchWheelRule() const { return mPitchWheelRule; }
    const ControllerRangeRule& GetModWheelRule() const { return mModWheelRule; }
    const ControllerRangeRule& GetAftertouchRule() const { return mAftertouchRule; }

protected:
    // The product's joystick axes (nothing here).
    virtual void WriteJoystickCalibration(ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration) {}
    virtual void ReadJoystickCalibration(const ZarnProtocolMessage::Tessal8::ControllersSectionCalibration& calibration)
    {
    }
    static void WriteRange(const PanelControllerRange& range, bool withCentre,
                           ZarnProtocolMessage::ControllerCalibration& out);

private:
    PanelMidiPitchBendController mPitchBend;
    PanelMidiControlChangeController mModWheel;
    PanelMidiAftertouchController mAftertouch;
    const ControllerRangeRule mPitchWheelRule;
    const ControllerRangeRule mModWheelRule;
    const ControllerRangeRule mAftertouchRule;
    std::function<bool()> mHasAftertouch;
};

} // namespace Quorvane::CommonPanel
