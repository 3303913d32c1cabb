#pragma once

#include <string>

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/NoteLengthSymbols.h"
#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane::CommonPanel {

// The symbol text of `value` in `table`: the entry at the value's integer
// (0 for a value that is not an integer); empty outside the table.
template <std::size_t N>
std::string SymbolText(const std::array<const char*, N>& table, const ParameterValue& value)
{
    const int index = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    return index >= 0 && static_cast<std::size_t>(index) < N ? std::string(table[static_cast<std::size_t>(index)]) : std::string();
}

// A note-length parameter shown as the note symbol of its length, value
// alone (font 5 for the value).
class NoteLengthValueField : public NoNameValueField {
public:
    NoteLengthValueField(PanelScreenPageFieldEdit* page, const PanelRect& valueRect)
        : NoNameValueField(page, kNoteSymbolFont, valueRect)
    {
    }
    std::string GetValueText(const ParameterValue& value) override { return SymbolText(kNoteLengthSymbols, value); }
};

// A note-length parameter beside its name (name font 0, value font 5).
class NoteLengthNameValueField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    template <class... Args>
    explicit NoteLengthNameValueField(Args&&... args) : AdjacentNameValueFieldBase<PanelScreenNameValueField>(std::forward<Args>(args)...)
    {
        SetValueFont(kNoteSymbolFont);
    }
    std::string GetValueText(const ParameterValue& value) override { return SymbolText(kNoteLengthSymbols, value); }
};

// A tempo-resolution parameter (0 .. 7) as one note symbol (value font 5).
class TempoResolutionNameValueField : public AdjacentNameValueFieldBase<PanelScreenNameValueField> {
public:
    template <class... Args>
    explicit TempoResolutionNameValueField(Args&&... args)
        : AdjacentNameValueFieldBase<PanelScreenNameValueField>(std::forward<Args>(args)...)
    {
        SetValueFont(kNoteSymbolFont);
    }
    std::string GetValueText(const ParameterValue& value) override { return SymbolText(kTempoResolutionSymbols, value); }
};

} // namespace Quorvane::CommonPanel
