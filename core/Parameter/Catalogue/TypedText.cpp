/*
 * Cuts typed text into clean parts for the descriptors that parse it. Splitting relies on the
 * trimming helper, so a field of white space alone counts as empty.
 */
#include "Parameter/Catalogue/TypedText.h"

namespace Quorvane {

namespace {

// Spelled out so that the result depends on no locale and bytes above 127 never match.
bool IsAsciiWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string TrimAsciiWhiteSpace(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsAsciiWhiteSpace(text[begin]))
        ++begin;
    // For text that is all white space begin has already reached end, so the result is empty.
    while (end > begin && IsAsciiWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::vector<std::string> SplitTypedText(const std::string& text, char separator, bool keepEmpty)
{
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        // Without a further separator the count is npos, which makes substr take the rest.
        std::string field = TrimAsciiWhiteSpace(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (keepEmpty || !field.empty())
            fields.push_back(std::move(field));
        if (end == std::string::npos)
            return fields;
        // After a trailing separator begin equals the text's size, which substr accepts: "4:"
        // gives "4" and an empty field.
        begin = end + 1;
    }
}

} // namespace Quorvane
