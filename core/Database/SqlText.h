#pragma once

#include <google/protobuf/repeated_field.h>

#include <string>
#include <string_view>

namespace Quorvane {

// Text forms of values in the sound database's SQL.

// The SQL text literal of `text`: every "'" doubled, enclosed in "'". All
// other bytes (NUL and invalid UTF-8 included) are kept as they are. Values
// reach statements as bound parameters; this form is for the display text
// of a statement and for comparisons with it.
std::string QuoteSqlString(std::string_view text);
// Appends the SQL text literal of `text` to `statement`.
void QuoteSqlString(std::string_view text, std::string& statement);

// Adds the items of a list column, in which every item is followed by ";"
// (the items a and b are stored as "a;b;"), to `items`. An empty piece adds
// an empty item; text after the last ";" is not added, so a text without
// ";" adds nothing.
void SplitSemicolonList(std::string_view text, google::protobuf::RepeatedPtrField<std::string>& items);

} // namespace Quorvane
