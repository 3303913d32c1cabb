/*
 * Lays out check results as text on a panel screen, filling a column from top to bottom before
 * starting the next. The controller results pass through DescribeMcuResult, which turns a status
 * into text and a failed flag, and then through AddLine, which draws the line and moves the write
 * position on. That position only moves forward, so the order of the calls decides where each line
 * stands.
 */
#include "Products/Common/MainLib/Panel/CheckResultList.h"

#include <cctype>
#include <cstdio>

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kListFont = 4;

// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF, which a signed char can hold.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

CheckResultList::CheckResultList(PanelObjectScreen* screen, int firstRowY, int rowsPerColumn)
    : mScreen(screen), mFirstRowY(firstRowY), mRowsPerColumn(rowsPerColumn)
{
}

// With 5 rows per column, the sixth line goes to column 1, row 0, so x = 65 and y = mFirstRowY.
// Only the value is put in upper case; the name is drawn as given.
void CheckResultList::AddLine(const std::string& name, const std::string& value, bool failed)
{
    // Returning before the counter means GetLineCount leaves out lines that found no room.
    if (mColumn >= kColumns)
        return;
    {
        ScreenDrawScope scope(mScreen);
        if (scope.Draws()) {
            // The screen's font is shared state, so it is put back after the text.
            const int font = mScreen->GetFont();
            mScreen->SetFont(kListFont);
            mScreen->DrawText(name + ": " + Upper(value),
                              PanelRect{kColumnWidth * mColumn, mFirstRowY + kRowHeight * mRow, kLineWidth, kRowHeight},
                              0, true, failed, true);
            mScreen->SetFont(font);
        }
    }
    // The position advances even when the scope does not draw, so later lines keep their places.
    ++mLines;
    if (++mRow >= mRowsPerColumn) {
        mRow = 0;
        ++mColumn;
    }
}

bool CheckResultList::DescribeMcuResult(const TovikPi::McuCheckResult& result, std::string& value, bool& failed)
{
    // Everything but kOk counts as failed, so a reported version is also drawn inverted.
    failed = result.status != TovikPi::McuCheckResult::kOk;
    switch (result.status) {
    case TovikPi::McuCheckResult::kOk:
        value = "OK";
        return true;
    case TovikPi::McuCheckResult::kVersionReported: {
        char text[16];
        std::snprintf(text, sizeof(text), "%d.%d.%d", result.version[0], result.version[1], result.version[2]);
        value = text;
        return true;
    }
    case TovikPi::McuCheckResult::kTimeout:
        value = "Timeout";
        return true;
    case TovikPi::McuCheckResult::kDeviceFailure:
        value = "Dev fail";
        return true;
    // value stays untouched here although failed is already true, so callers must test the return
    // value first.
    default:
        return false;
    }
}

void CheckResultList::AddMcuResults(const TovikPi::McuCheckResults& results)
{
    for (const auto& [name, result] : results) {
        std::string value;
        bool failed = false;
        if (DescribeMcuResult(result, value, failed))
            AddLine(name, value, failed);
    }
}

} // namespace Quorvane::CommonPanel
