/*
 * Gives utility page fields their side effects, text formats and value lists. Most react to a
 * change by letting the base field handle it first and then passing the bound value on to the
 * panel, the screen or a cached number. The controller fields share one sorted table, which
 * supplies their entries and decides which numbers are accepted.
 */
#include "Products/Common/MainLib/Panel/UtilityFields.h"

#include <algorithm>
#include <cstdio>

#include "Engine/Context/CpuInfo.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModKnobsSection.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

// Values of other types, INT64 included, read as 0, so callers need no type check of their own.
int IntOf(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

std::vector<int> BuildControllerTable()
{
    // The ranges must be added in rising order without overlap, because IsInTable does a binary
    // search and the first entry, 2, is the fallback number. Numbers such as 7, 10, 64 and 96 to
    // 101 are left out.
    std::vector<int> table;
    const auto add = [&table](int first, int last) {
        for (int c = first; c <= last; ++c)
            table.push_back(c);
    };
    add(2, 6);
    add(8, 9);
    add(12, 31);
    add(33, 63);
    add(65, 65);
    add(67, 95);
    add(102, 119);
    return table;
}

} // namespace

// ----- Knob mode, brightness. -----

void KnobModeField::ObjectValueChanged(Object* object)
{
    AdjacentNameValueFieldBase<PanelScreenNameValueField>::ObjectValueChanged(object);
    // A null object is read as a default value rather than skipped, so the panel's mode is set on
    // every notification.
    if (PanelBase* panel = GetPanel())
        panel->SetKnobMode(IntOf(object != nullptr ? object->GetValue() : ParameterValue()));
}

int DisplayBrightnessField::ContrastOf(const ParameterValue& value)
{
    return IntOf(value) + kContrastOffset;
}

void DisplayBrightnessField::ObjectValueChanged(Object* object)
{
    AdjacentNameValueFieldBase<PanelScreenNameValueField>::ObjectValueChanged(object);
    if (PanelObjectScreen* screen = GetScreen())
        screen->SetContrast(ContrastOf(object != nullptr ? object->GetValue() : ParameterValue()));
}

// ----- Statistics. -----

std::string CpuUsageField::Format(double percent)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f%%", percent);
    return text;
}

std::string CpuUsageField::GetValueText(const ParameterValue& value)
{
    if (GetServerObject() == nullptr)
        return {};
    // Reads 0 until the capacity is measured, never dividing by 0.
    const auto cycles = static_cast<std::uint64_t>(std::max(IntOf(value), 0));
    return Format(CpuInfo::GetInstance().GetUsagePercent(cycles));
}

std::string AvailableStorageField::Format(std::int64_t units)
{
    // Zero and negative amounts also end up here.
    if (units < 10000)
        return "< 10 MB";
    if (units < 1000000)
        return std::to_string(units / 1000) + " MB";
    // Integer division cuts the decimal instead of rounding: 12,380,000 units give 12 and 123 % 10
    // = 3, so "12.3 GB".
    return std::to_string(units / 1000000) + "." + std::to_string((units / 100000) % 10) + " GB";
}

std::string AvailableStorageField::GetValueText(const ParameterValue& value)
{
    if (GetServerObject() == nullptr)
        return {};
    // Both integer widths are accepted, as IntOf would turn an INT64 amount into 0. Other types
    // show as "< 10 MB".
    if (value.GetType() == ParameterValue::INT)
        return Format(value.GetAsInt());
    if (value.GetType() == ParameterValue::INT64)
        return Format(value.GetAsInt64());
    return Format(0);
}

// ----- Mapped fields. -----

MidiClockField::MidiClockField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                               int valueWidth)
    : CustomValueMappingListBoxField(page, name, nameX, y, valueX, valueWidth)
{
    AddEntry(1, "Internal");
    AddEntry(2, "External");
    AddEntry(3, "Auto");
    SetListTitle("Clock");
}

LayerTransposeField::LayerTransposeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX,
                                         int valueWidth)
    : AdjacentNameValueFieldBase<CustomValueMappingNameValueField>(page, name, nameX, y, valueX, valueWidth)
{
    AddEntry(1, "Transposes Scale");
    AddEntry(0, "Within Scale");
}

// ----- Controller numbers. -----

const std::vector<int>& MidiCCSelectNameValueField::GetControllerTable()
{
    static const std::vector<int> table = BuildControllerTable();
    return table;
}

bool MidiCCSelectNameValueField::IsInTable(int controller)
{
    const std::vector<int>& table = GetControllerTable();
    return std::binary_search(table.begin(), table.end(), controller);
}

MidiCCSelectNameValueField::MidiCCSelectNameValueField(PanelScreenPageFieldEdit* page, const char* name, int y)
    : AdjacentNameValueFieldBase<CustomValueMappingNameValueField>(page, name, 1, y, 113, 11)
{
    // Each number is both the stored value and its own label, so the list skips the gaps in the
    // table.
    for (const int controller : GetControllerTable())
        AddEntry(controller, std::to_string(controller));
    SetCoarseStep(kCoarseStep);
}

void MidiCCSelectNameValueField::RefreshCachedNumber()
{
    ServerObject* object = GetServerObject();
    // Unbinding keeps the last number cached and does not call the hook.
    if (object == nullptr)
        return;
    int number = IntOf(object->GetValue());
    // The table's correction (queued as an edit) is what the number becomes.
    if (!IsInTable(number))
        number = GetControllerTable().front();
    // Swapping and comparing in one atomic step means the hook runs only for a real change. The
    // initial -1 matches no table entry, so the first binding counts as one.
    if (mCachedNumber.exchange(number, std::memory_order_acq_rel) != number && mChangeHook)
        mChangeHook();
}

void MidiCCSelectNameValueField::SetServerObject(ServerObject* object, bool objectGone)
{
    // The base binds the object first, because the refresh reads it back through GetServerObject.
    AdjacentNameValueFieldBase<CustomValueMappingNameValueField>::SetServerObject(object, objectGone);
    RefreshCachedNumber();
}

void MidiCCSelectNameValueField::ObjectValueChanged(Object* object)
{
    AdjacentNameValueFieldBase<CustomValueMappingNameValueField>::ObjectValueChanged(object);
    RefreshCachedNumber();
}

ModKnobMidiCCSelectNameValueField::ModKnobMidiCCSelectNameValueField(PanelScreenPageFieldEdit* page, const char* name,
                                                                     int y, int knob)
    : MidiCCSelectNameValueField(page, name, y), mKnob(knob)
{
}

void ModKnobMidiCCSelectNameValueField::ObjectValueChanged(Object* object)
{
    // The cached number is refreshed before the knob is bound again, so code reached from BindKnob
    // can already read the new one. The rebinding happens on every notification, even if the
    // number stayed the same.
    MidiCCSelectNameValueField::ObjectValueChanged(object);
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    if (ModKnobsSection* knobs = panel != nullptr ? panel->GetModKnobsSection() : nullptr)
        knobs->BindKnob(mKnob);
}

} // namespace Quorvane::CommonPanel
