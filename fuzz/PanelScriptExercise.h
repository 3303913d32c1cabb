#pragma once

// Reads one byte string as the lines of a panel script, as the panel's
// control socket receives them, through the script's line reader. Shared by
// the libFuzzer target and the corpus replay test; nothing here may crash or
// read out of range, whatever the bytes.

#include "platform/Microcontroller/PanelScript.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Fuzzing {

inline std::int64_t ExercisePanelScript(const std::uint8_t* data, std::size_t size)
{
    std::int64_t sum = 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::optional<TovikPi::PanelScriptStep> step;
        std::string error;
        if (TovikPi::ParsePanelScriptLine(text.substr(start, end - start), step, error)) {
            if (step)
                sum += static_cast<std::int64_t>(step->kind) + static_cast<std::int64_t>(step->name.size() + step->levels.size()) + step->steps;
        } else {
            sum += static_cast<std::int64_t>(error.size());
        }
        start = end + 1;
    }
    return sum;
}

} // namespace Quorvane::Fuzzing
