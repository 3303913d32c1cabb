#pragma once

#include "Database/BoundValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

// A statement's text with "?" placeholders and the values bound to them, in
// placeholder order. Values never become part of the text that runs: a value
// holding quotes, a ";" or a second statement is stored or compared as the
// bytes it is. Table and column names, keywords and the decimal integers of
// typed fields go into the text; everything a caller or a file supplies goes
// in as a value.
//
// The display text puts each value's display form (a text single-quoted with
// its quotes doubled) in place of its placeholder; "?" inside a quoted
// literal or identifier of the text is no placeholder.
class SqlStatement {
public:
    SqlStatement() = default;
    SqlStatement(std::string text) : mText(std::move(text)) {}
    SqlStatement(const char* text) : mText(text) {}
    SqlStatement(std::string text, std::vector<BoundValue> values)
        : mText(std::move(text)), mValues(std::move(values)) {}

    // Appends SQL text as it stands (keywords, names from constant tables).
    SqlStatement& Append(std::string_view text);
    // Appends the integer in decimal.
    SqlStatement& AppendInteger(std::int64_t value);
    // Appends one placeholder and binds the value to it.
    SqlStatement& AppendValue(BoundValue value);
    // Binds a value to a placeholder already in the text (the next unbound one).
    SqlStatement& Bind(BoundValue value);
    // Appends another statement's text and its values.
    SqlStatement& AppendStatement(const SqlStatement& other);

    const std::string& GetText() const { return mText; }
    const std::vector<BoundValue>& GetValues() const { return mValues; }
    std::string GetDisplayText() const;

    bool operator==(const SqlStatement& other) const = default;

private:
    std::string mText;
    std::vector<BoundValue> mValues;
};

} // namespace Quorvane
