/*
 * Quotes text as SQL literals and cuts semicolon-terminated lists into protobuf string fields,
 * each in one pass over the text.
 */
#include "Database/SqlText.h"

namespace Quorvane {

void QuoteSqlString(std::string_view text, std::string& statement)
{
    // Two extra bytes cover the enclosing quotes; doubled ones can still make the string grow, as
    // it's becomes 'it''s'.
    statement.reserve(statement.size() + text.size() + 2);
    statement += '\'';
    for (const char c : text) {
        if (c == '\'')
            statement += '\'';
        statement += c;
    }
    statement += '\'';
}

std::string QuoteSqlString(std::string_view text)
{
    std::string literal;
    QuoteSqlString(text, literal);
    return literal;
}

void SplitSemicolonList(std::string_view text, google::protobuf::RepeatedPtrField<std::string>& items)
{
    std::size_t start = 0;
    for (std::size_t end = text.find(';'); end != std::string_view::npos; end = text.find(';', start)) {
        items.Add()->assign(text.data() + start, end - start);
        start = end + 1;
    }
}

} // namespace Quorvane
