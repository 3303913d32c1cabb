/*
 * Builds SQL text piece by piece together with the values for its question marks. The two are
 * matched by position alone, so values must be added in the order their marks appear in the text.
 */
#include "Database/SqlStatement.h"

namespace Quorvane {

SqlStatement& SqlStatement::Append(std::string_view text)
{
    mText.append(text);
    return *this;
}

SqlStatement& SqlStatement::AppendInteger(std::int64_t value)
{
    mText += std::to_string(value);
    return *this;
}

SqlStatement& SqlStatement::AppendValue(BoundValue value)
{
    mText += '?';
    mValues.push_back(std::move(value));
    return *this;
}

// Adds no mark, so the text must supply the matching one through Append.
SqlStatement& SqlStatement::Bind(BoundValue value)
{
    mValues.push_back(std::move(value));
    return *this;
}

SqlStatement& SqlStatement::AppendStatement(const SqlStatement& other)
{
    mText += other.mText;
    mValues.insert(mValues.end(), other.mValues.begin(), other.mValues.end());
    return *this;
}

// Marks inside quotes stay as they are: with the value 7, a = ? AND b = '?' becomes a = 7 AND b =
// '?'. Marks left over once the values run out also stay.
std::string SqlStatement::GetDisplayText() const
{
    std::string display;
    display.reserve(mText.size());
    size_t next = 0;
    char quote = 0;
    for (char c : mText) {
        if (quote != 0) {
            if (c == quote)
                quote = 0; // a doubled quote closes and reopens: same result
            display += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            display += c;
        } else if (c == '?' && next < mValues.size()) {
            display += mValues[next++].GetDisplayText();
        } else {
            display += c;
        }
    }
    return display;
}

} // namespace Quorvane
