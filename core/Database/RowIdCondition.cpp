/*
 * Turns a set of row ids into SQL text: long runs become BETWEEN terms, the other ids are gathered
 * into IN lists, and the terms are joined with OR, nested in groups when there are many. The
 * result has no outer parentheses, so a caller that adds AND must supply them.
 */
#include "Database/RowIdCondition.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Quorvane {

namespace {

// Terms joined by " OR " at one level of parentheses; SQLite refuses an
// expression tree deeper than 1000, and a flat chain of ORs is one level per
// term.
constexpr std::size_t kTermsPerGroup = 64;

void AppendIdList(std::vector<std::string>& terms, const std::vector<long>& ids)
{
    std::string term = "rowid IN(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            term += ',';
        term += std::to_string(ids[i]);
    }
    term += ')';
    terms.push_back(std::move(term));
}

std::string Join(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last)
{
    std::string joined;
    for (auto it = first; it != last; ++it) {
        if (it != first)
            joined += " OR ";
        joined += *it;
    }
    return joined;
}

} // namespace

void AppendRowIdCondition(SqlStatement& statement, const SparseSet<long>& ids,
    std::int32_t minRangeLength, std::int32_t maxIdsPerList)
{
    if (ids.IsEmpty()) {
        statement.Append("rowid IN()");
        return;
    }
    // A limit of 0 or less counts as 1; converted as it is, a negative one would become a huge
    // list size.
    const std::size_t listLimit = std::size_t(std::max<std::int32_t>(maxIdsPerList, 1));
    std::vector<std::string> terms;
    std::vector<long> pending;
    for (const auto& [first, last] : ids.GetRanges()) {
        // Ranges exclude their end: ids 3, 4 and 5 come as first 3, last 6, and with a minimum of
        // 3 give BETWEEN 3 AND 5.
        if (last - first >= minRangeLength) {
            terms.push_back("rowid BETWEEN " + std::to_string(first) + " AND " + std::to_string(last - 1));
            continue;
        }
        for (long id = first; id < last; ++id) {
            // The list is not closed at the end of a range, so ids from several short runs share
            // it.
            pending.push_back(id);
            if (pending.size() >= listLimit) {
                AppendIdList(terms, pending);
                pending.clear();
            }
        }
    }
    if (!pending.empty())
        AppendIdList(terms, pending);

    // Each pass packs up to 64 terms into one: 5000 terms become 79 groups, then 2, and the loop
    // ends.
    while (terms.size() > kTermsPerGroup) {
        std::vector<std::string> groups;
        groups.reserve(terms.size() / kTermsPerGroup + 1);
        for (std::size_t i = 0; i < terms.size(); i += kTermsPerGroup) {
            const auto first = terms.cbegin() + std::ptrdiff_t(i);
            const auto last = terms.cbegin() + std::ptrdiff_t(std::min(terms.size(), i + kTermsPerGroup));
            std::string group(1, '(');
            group += Join(first, last);
            group += ')';
            groups.push_back(std::move(group));
        }
        terms = std::move(groups);
    }
    statement.Append(Join(terms.cbegin(), terms.cend()));
}

} // namespace Quorvane
