#pragma once

#include <string>

#include "UI/Panel/DatabaseSelectNameValueField.h"

namespace Quorvane::CommonPanel {

// A small database preset field (font 4) whose name the page sets.
class MicroDatabaseSelectField : public AdjacentDatabasePresetNameValueField {
public:
    using AdjacentDatabasePresetNameValueField::AdjacentDatabasePresetNameValueField;
    // The name as shown, with ":" appended.
    void SetFieldName(const std::string& name) { mName = name.empty() || name.back() == ':' ? name : name + ":"; }
};

} // namespace Quorvane::CommonPanel
