#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/CustomValueMappingNameValueField.h"
#include "Products/Common/MainLib/Panel/MovableField.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// The fields of the Utility page that do more than show and edit.

// The adjacent form's arguments of a row given by its name and value
// rectangles (name from x + 1, text row y + 1, value from x + 1).
struct AdjacentRow {
    int nameX;
    int y;
    int valueX;
    int valueWidth;
};
constexpr AdjacentRow RowOf(const PanelRect& name, const PanelRect& value)
{
    return {name.x + 1, name.y + 1, value.x + 1, value.width - 2};
}

// "Knob Mode": a change redraws the value and sets the panel's knob mode
// to the bound value (0 when it is not an integer).
class KnobModeField : public MovableField<AdjacentNameValueFieldBase<PanelScreenNameValueField>> {
public:
    using MovableField<AdjacentNameValueFieldBase<PanelScreenNameValueField>>::MovableField;
    void ObjectValueChanged(Object* object) override;
};

// "Display Brightness": a change redraws the value and sets the screen's
// contrast to the value + 27 (27 when it is not an integer).
class DisplayBrightnessField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    static constexpr int kContrastOffset = 27;
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;
    void ObjectValueChanged(Object* object) override;
    static int ContrastOf(const ParameterValue& value);
};

// "CPU Usage": the meter's cycles per block as a share of the processor's
// capacity, with two decimals and "%" (0.00% while the capacity is not yet
// measured).
class CpuUsageField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;
    std::string GetValueText(const ParameterValue& value) override;
    static std::string Format(double percent);
};

// "Available Storage": units of 1000 bytes as "< 10 MB", whole megabytes
// or gigabytes with one truncated decimal.
class AvailableStorageField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    using AdjacentNameValueFieldBase<PanelScreenNameValueField>::AdjacentNameValueFieldBase;
    std::string GetValueText(const ParameterValue& value) override;
    static std::string Format(std::int64_t units);
};

// "Clock": 1 "Internal", 2 "External", 3 "Auto", chosen on the list page.
class MidiClockField : public CustomValueMappingListBoxField {
public:
    MidiClockField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth);
};

// The global scale's "Transpose": 1 "Transposes Scale", 0 "Within Scale".
class LayerTransposeField : public AdjacentNameValueFieldBase<CustomValueMappingNameValueField> {
public:
    LayerTransposeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth);
};

// A MIDI controller number (the 106 numbers the panel may assign), with
// its number cached for the MIDI paths: after every binding and change it
// holds the bound object's number as the table corrects it (a number the
// table leaves out counts as the first entry, which the field also writes
// back). The number is an atomic, read from any thread.
class MidiCCSelectNameValueField : public AdjacentNameValueFieldBase<CustomValueMappingNameValueField> {
public:
    static constexpr int kCoarseStep = 10;

    MidiCCSelectNameValueField(PanelScreenPageFieldEdit* page, const char* name, int y);

    void SetServerObject(ServerObject* object, bool objectGone) override;
    void ObjectValueChanged(Object* object) override;

    int GetCachedNumber() const { return mCachedNumber.load(std::memory_order_acquire); }
    // Called after the cached number changed (on the notifying thread).
    void SetChangeHook(std::function<void()> hook) { mChangeHook = std::move(hook); }

    // The controller numbers of the table, in rising order.
    static const std::vector<int>& GetControllerTable();
    static bool IsInTable(int controller);

protected:
    void RefreshCachedNumber();

private:
    std::atomic<int> mCachedNumber{-1};
    std::function<void()> mChangeHook;
};

// A mod knob's controller number: a change also rebinds that panel knob, so
// it sends the new number at once.
class ModKnobMidiCCSelectNameValueField : public MidiCCSelectNameValueField {
public:
    ModKnobMidiCCSelectNameValueField(PanelScreenPageFieldEdit* page, const char* name, int y, int knob);
    void ObjectValueChanged(Object* object) override;
    int GetKnobIndex() const { return mKnob; }

private:
    const int mKnob;
};

} // namespace Quorvane::CommonPanel
