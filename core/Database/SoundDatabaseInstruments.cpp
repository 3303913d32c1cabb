/*
 * Lists instrument categories as (main, sub) pairs: first the built-in ones from the category name
 * functions, then those that stored sounds add. A row can hold several categories in one text, so
 * both columns are split at ";" and paired by position. A set of the pairs listed so far filters
 * out repeats from the table, while the vector keeps the order.
 */
#include "Database/SoundDatabase.h"

#include "Bank/PCM/SoundCategoryNames.h"
#include "Database/SQLiteSession.h"

#include "Poco/Data/RecordSet.h"
#include "Poco/Data/Statement.h"
#include "Poco/Exception.h"

#include <string_view>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

constexpr int kBuiltInMainCategories = 16;

// Every ";" ends a piece, so "a;b;" gives a, b and a final empty piece; an
// empty text gives none.
std::vector<std::string> SplitCategoryPieces(std::string_view text)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void SoundDatabase::GetInstruments(
    std::int32_t dataType, std::vector<std::pair<std::string, std::string>>& pairs, std::int32_t& builtInCount)
{
    for (int main = 0; main < kBuiltInMainCategories; ++main) {
        for (int sub = 0; sub < GetSubCategoryCount(main); ++sub)
            pairs.emplace_back(GetCategoryName(main), GetSubCategoryName(main, sub));
    }
    // Taken before the table is read, so pairs from this index on come from stored sounds. It is
    // the size of the whole list, so it equals the number of built-in pairs when the caller passes
    // an empty list.
    builtInCount = static_cast<std::int32_t>(pairs.size());
    std::set<std::pair<std::string, std::string>> listed(pairs.begin(), pairs.end());

    const std::string& mainColumn = GetColumn(Db::COLUMN_INSTRUMENT_MAIN_CATEGORY)->name;
    SqlStatement text("SELECT DISTINCT ");
    text.Append(mainColumn).Append(",").Append(GetColumn(Db::COLUMN_INSTRUMENT_SUB_CATEGORY)->name);
    text.Append(" FROM ").Append(tableName);
    // DATA_TYPE_UNKNOWN means no filter: the categories of sounds of every type are read.
    if (dataType != Db::DATA_TYPE_UNKNOWN)
        text.Append(" WHERE ").Append(GetColumn(Db::COLUMN_DATA_TYPE)->name).Append("=").AppendInteger(dataType);
    text.Append(" ORDER BY ").Append(mainColumn);

    // A failure (a NULL category among them) ends the walk; the pairs found
    // so far stay.
    try {
        Poco::Data::Statement statement = RequireConnection().Prepare(text);
        statement.execute();
        Poco::Data::RecordSet rows(statement);
        for (bool more = rows.moveFirst(); more; more = rows.moveNext()) {
            const std::vector<std::string> mains = SplitCategoryPieces(rows.value(0).convert<std::string>());
            const std::vector<std::string> subs = SplitCategoryPieces(rows.value(1).convert<std::string>());
            // The main pieces set the count: "Bass;Lead;" with "Sub;" splits into Bass, Lead, ""
            // and Sub, "", which gives (Bass, Sub) and (Lead, ""); the last pair is empty on both
            // sides and is skipped.
            for (std::size_t k = 0; k < mains.size(); ++k) {
                std::pair<std::string, std::string> pair(mains[k], k < subs.size() ? subs[k] : std::string());
                if (pair.first.empty() && pair.second.empty())
                    continue;
                // The set takes a copy and reports whether the pair is new, so the move may empty
                // the local one.
                if (listed.insert(pair).second)
                    pairs.push_back(std::move(pair));
            }
        }
    } catch (const Poco::Exception&) {
    }
}

} // namespace Quorvane
