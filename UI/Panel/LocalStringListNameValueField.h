#pragma once

#include <string>
#include <vector>

#include "UI/Panel/AdjacentNameValueFieldBase.h"
#include "UI/Panel/LocalNumberNameValueField.h"

namespace Quorvane::CommonPanel {

// A local number field over a list of texts that its page fills: the value
// is a position in the list (0 .. count - 1, stopping at both ends) and
// shows as the text there; a negative value shows the first text, one past
// the end the last; an empty list shows nothing.
class LocalStringListNameValueField : public LocalNumberNameValueField {
public:
    using LocalNumberNameValueField::LocalNumberNameValueField;

    int GetMinimum() override { return 0; }
    int GetMaximum() override { return static_cast<int>(mStrings.size()) - 1; }
    std::string GetValueText(const ParameterValue& value) override;

    void AddString(std::string text) { mStrings.push_back(std::move(text)); }
    void SetStrings(std::vector<std::string> strings) { mStrings = std::move(strings); }
    const std::vector<std::string>& GetStrings() const { return mStrings; }

private:
    std::vector<std::string> mStrings;
};

// A local "Off" / "On" field in one row: 0 "Off", 1 "On".
class LocalOnOffNameValueField : public AdjacentNameValueFieldBase<LocalStringListNameValueField> {
public:
    // `value` is the page's initial value.
    LocalOnOffNameValueField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth,
                             int value);
};

// The vector envelope's joystick edit switch: a local "Off" / "On" field.
class JoystickEditNameValueField : public LocalOnOffNameValueField {
public:
    using LocalOnOffNameValueField::LocalOnOffNameValueField;
};

} // namespace Quorvane::CommonPanel
