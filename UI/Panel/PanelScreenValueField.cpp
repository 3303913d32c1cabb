/*
 * Shows the value of a field's object as text in a rectangle of the screen. Draw and DrawValue
 * check visibility, then GetCurrentValueText reads the object and GetValueText adds the unit and
 * the case. Without an object the text is empty.
 */
#include "UI/Panel/PanelScreenValueField.h"

#include <cctype>

#include "Storage/ServerObject.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane {

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The degree sign takes two
// bytes, C2 B0, but counts as 1, where size() would give 2.
std::size_t CountUtf8Characters(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

PanelScreenValueField::PanelScreenValueField(PanelScreenPageFieldEdit* page, int font, const PanelRect& valueRect,
                                             const char* unitText, int valueAlignment)
    : PanelScreenFieldBase(page)
{
    mValueFont = font;
    mValueRect = valueRect;
    // Kept as the pointer given, so the text has to live as long as the field.
    mUnitText = unitText;
    mValueAlignment = valueAlignment;
}

void PanelScreenValueField::DrawValue()
{
    if (!mVisible || !IsPageVisible())
        return;
    DrawTextOnScreen(GetCurrentValueText(), mValueRect, mValueFont, mValueAlignment, mFocused);
}

void PanelScreenValueField::Draw()
{
    if (IsPageShown() && mVisible)
        DrawValue();
}

void PanelScreenValueField::ClearField()
{
    PanelObjectScreen* screen = GetScreen();
    ScreenDrawScope scope(screen);
    if (scope.Draws())
        screen->ClearRect(mValueRect);
}

std::string PanelScreenValueField::GetValueText(const ParameterValue& value)
{
    ServerObject* object = GetServerObject();
    if (object == nullptr)
        return {};
    std::string text = object->GetValueAsText(value);
    // A unit of the field's own replaces the descriptor's, even an empty one, which leaves the
    // value without a unit.
    const std::string unit = mUnitText != nullptr ? std::string(mUnitText) : object->GetParameterDescriptor()->GetUnitText();
    if (!unit.empty()) {
        // The space is for descriptor units of several characters: "12" with "dB" becomes "12 dB",
        // with "%" it becomes "12%". A unit of the field's own is added exactly as given.
        if (mUnitText == nullptr && mUnitSpace && CountUtf8Characters(unit) > 1)
            text += ' ';
        text += unit;
    }
    // Runs after the unit is added, so the unit is upper-cased too. The cast to unsigned char is
    // needed because toupper is undefined for negative values, which bytes above 127 can be in a
    // plain char.
    if (mUpperCase) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string PanelScreenValueField::GetCurrentValueText()
{
    ServerObject* object = GetServerObject();
    return object != nullptr ? GetValueText(object->GetValue()) : std::string();
}

} // namespace Quorvane
