#pragma once

#include <string>

#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

namespace Quorvane {
class PanelObjectScreen;
}

namespace Quorvane::CommonPanel {

// Writes check results as lines "NAME: VALUE" in font 4, 7 pixels apart, in
// up to two columns of rowsPerColumn lines (65 pixels apart); a failed line
// is drawn inverted; lines beyond the second column are left out.
class CheckResultList {
public:
    static constexpr int kRowHeight = 7;
    static constexpr int kColumnWidth = 65;
    static constexpr int kLineWidth = 63;
    static constexpr int kColumns = 2;

    CheckResultList(PanelObjectScreen* screen, int firstRowY, int rowsPerColumn = 5);

    void AddLine(const std::string& name, const std::string& value, bool failed);
    // One line per controller, in name order: "OK", the reported version
    // ("%d.%d.%d"), "Timeout" or "Dev fail"; any other status adds no line.
    void AddMcuResults(const TovikPi::McuCheckResults& results);
    // The value and whether it failed of one controller's result; false for
    // a status that shows no line.
    static bool DescribeMcuResult(const TovikPi::McuCheckResult& result, std::string& value, bool& failed);

    int GetLineCount() const { return mLines; }

private:
    PanelObjectScreen* const mScreen;
    const int mFirstRowY;
    const int mRowsPerColumn;
    int mColumn = 0;
    int mRow = 0;
    int mLines = 0;
};

} // namespace Quorvane::CommonPanel
