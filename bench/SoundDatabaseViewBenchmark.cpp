// Cost of paging a sound-database view over a sounds table of 100,000
// records, against the same statements run bare through the SQLite C API on
// the same connection in the same run.
//
// Views: sorted by name; by collection and index; by bank and program;
// filtered by data types and rating (sorted by name); a keyword over every
// text column (sorted by name). Each is measured for
//  - the first page after a change: the view is marked dirty by a
//    SoundsChanged notification, then page 0 of 20 records is read, so the
//    row ids are loaded again (row-id statement, then page statement);
//  - a later page: 20 records from index 50,000 (the middle of the result
//    when it is shorter), the row ids already loaded (page statement only).
// The bare side takes its statement texts and bound values from the view
// (GetQueries), prepares them every time as the view does, collects the row
// ids into a vector and reads every column of the page's rows without
// converting them into records.
//
// Every iteration runs the view and the bare statements, alternating which
// goes first; the reported time is the view's, the counters give both and
// their ratio. Pinned to CPU 0. Goal: under 50 ms per page, and within 1.5x
// of the bare statements for the sorted and filtered views.

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "Database/SQLiteSession.h"
#include "Database/ScopedTransaction.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"

#include "Poco/Data/SQLite/Utility.h"
#include "Poco/Data/Session.h"

namespace {

using namespace Quorvane;
namespace Db = ZarnProtocolMessage::SoundDatabase;
using Db::SearchCondition;
using Db::SortCondition;
using Record = SoundDatabase::Record;
using Clock = std::chrono::steady_clock;

// At 300 collections this gives about 333 records per collection, so a sort by collection and
// index has both many groups and long runs inside each group.
constexpr int kRecordCount = 100000;
constexpr int kPageSize = 20;
// A multiple of kPageSize (50,000 / 20 = 2,500), so the later page starts on a page boundary.
constexpr int kLaterPageIndex = 50000;
// The first third, collections 0 to 99, are factory collections in MakeRecord; the other 200 are
// user banks.
constexpr int kCollectionCount = 300;

// N comes from the array, so word lists can grow without a change here. The distribution includes
// both its bounds, hence N - 1; an empty list would wrap around.
template <std::size_t N>
const char* Pick(std::mt19937& random, const std::array<const char*, N>& words)
{
    return words[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// Returns 0 to 99 inclusive, so `Chance(random) < 60` holds for 60 of the 100 equally likely
// values.
int Chance(std::mt19937& random)
{
    return std::uniform_int_distribution<int>(0, 99)(random);
}

// Takes one draw per byte and keeps its low 8 bits. The result can hold zero bytes, so its length
// must come from the string and not from a terminator.
std::string RandomBytes(std::mt19937& random, std::size_t count)
{
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Deterministic records with the shape of a filled instrument: mostly
// programs, multisamples and samples in a few hundred collections, some
// songs, tags, notes and references.
Record MakeRecord(std::mt19937& random, std::vector<std::uint32_t>& collectionFill)
{
    // All draws come from the one generator in sequence, so adding, removing or moving a draw
    // changes the rest of this record and the records after it.
    static constexpr std::array kAdjectives = {"Warm", "Bright", "Dark", "Soft", "Hard", "Vintage", "Airy", "Deep",
        "Glassy", "Fat", "Thin", "Lush", "Dirty", "Clean", "Wide", "Analog", "Digital", "Evolving", "Punchy", "Mellow"};
    static constexpr std::array kNouns = {"Pad", "Lead", "Bass", "Piano", "Strings", "Brass", "Bell", "Organ", "Choir",
        "Pluck", "Keys", "Drums", "Guitar", "Flute", "Arp", "Sweep", "Texture", "Synth", "Kit", "Hit"};
    static constexpr std::array kGenres = {"Pop", "Rock", "Jazz", "EDM", "Ambient", "Hip Hop", "Classical", "Funk",
        "Soundtrack", "House", "Techno", "R&B"};
    static constexpr std::array kMainCategories = {"Keyboard", "Organ", "Bass", "Strings", "Brass", "Woodwind",
        "Synth Lead", "Synth Pad", "Bell/Mallet", "Guitar/Plucked", "Drums", "Percussion", "Vocal", "SFX"};
    static constexpr std::array kSubCategories = {"Acoustic", "Electric", "Analog", "Digital", "Ensemble", "Solo",
        "Layered", "Hybrid", "Ethnic", "Kit"};
    static constexpr std::array kAuthors = {"Factory", "A. Moreau", "K. Tanaka", "J. Smith", "L. Berg", "M. Rossi",
        "S. Novak", "User"};
    static constexpr std::array kSongs = {"Night Drive", "Blue Hour", "Open Road", "Glass City", "Afterglow",
        "Low Tide", "Northern Lights", "Paper Moon"};
    static constexpr std::array kArtists = {"The Relays", "Mira Vale", "Sundial", "Copperline", "Echo Park Trio"};
    static constexpr std::array kTags = {"Layer", "Split", "Mono", "Poly", "Motion", "Short", "Long", "Velocity",
        "Mod Wheel", "Aftertouch", "Arp", "Cinematic", "Retro", "Favourite"};
    static constexpr std::array kProducts = {"Tovik Synth", "Tovik Synth Expansion 1", "Tovik Synth Expansion 2",
        "User Library"};
    static constexpr std::array kAdditionalTypes = {"Wave Sequence", "Drum Track", "Split", "Layer", "Vector"};
    // Weights of the data types 0..19.
    static constexpr std::array<int, 20> kTypeWeights = {1, 10, 12, 2, 35, 12, 4, 1, 1, 4, 3, 1, 5, 1, 1, 1, 2, 2,
        1, 3};
    // Weights are relative and need not add up to 100: the type weights add up to 102, so type 4
    // gets 35/102 or about 34%. These six do add up to 100, so a rating of 3 or more comes up in
    // 15 + 12 + 8 = 35% of records.
    static constexpr std::array<int, 6> kRatingWeights = {40, 10, 15, 15, 12, 8};
    std::discrete_distribution<int> typeDistribution(kTypeWeights.begin(), kTypeWeights.end());
    std::discrete_distribution<int> ratingDistribution(kRatingWeights.begin(), kRatingWeights.end());

    Record record;
    const int type = typeDistribution(random);
    record.set_data_type(static_cast<Db::DataType>(type));
    ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
    info.set_uuid(RandomBytes(random, 16));
    // There are only 20 x 20 word pairs and at most 99 numbers for them, so many of the 100,000
    // records share a name and a sort by name meets ties.
    std::string name = std::string(Pick(random, kAdjectives)) + " " + Pick(random, kNouns);
    if (Chance(random) < 60)
        name += " " + std::to_string(std::uniform_int_distribution<int>(1, 99)(random));
    info.set_name(name);

    const auto collection = std::uniform_int_distribution<int>(0, kCollectionCount - 1)(random);
    const bool factory = collection < kCollectionCount / 3;
    // The number at the end keeps names distinct where collections share a noun, which repeats
    // every 20: collection 7 is "Factory Organ 7", collection 107 is "User Bank Organ 107".
    const std::string collectionName =
        (factory ? "Factory " : "User Bank ") + std::string(kNouns[static_cast<std::size_t>(collection) % kNouns.size()])
        + " " + std::to_string(collection);
    info.set_collection_name(collectionName);
    // The counter is read before it is raised, so the records of a collection get 0, 1, 2 and so
    // on without gaps or duplicates. The caller must pass the same vector, with kCollectionCount
    // entries, for all records.
    info.set_index_in_collection(collectionFill[static_cast<std::size_t>(collection)]++);
    // Not unique: two records of one collection with the same name get the same path.
    info.set_original_file_path("/Sounds/" + collectionName + "/" + name + ".tvk");

    // The count is drawn once, in the loop's first part. The genres are drawn independently, so a
    // record with two can have the same one twice.
    for (int n = Chance(random) < 70 ? 1 : 2; n > 0; --n)
        info.add_genre(Pick(random, kGenres));
    info.add_instrument_main_category(Pick(random, kMainCategories));
    info.add_instrument_sub_category(Pick(random, kSubCategories));
    info.set_author(factory ? "Factory" : Pick(random, kAuthors));
    if (Chance(random) < 15) {
        info.add_song_title(Pick(random, kSongs));
        info.add_song_artist(Pick(random, kArtists));
    }
    // The later times are offsets added to the creation time, so neither can lie before it; the
    // last access can still be earlier than the last change.
    const std::uint64_t created = 1600000000u + static_cast<std::uint64_t>(random() % 100000000u);
    info.set_created_unix_time(created);
    info.set_last_modified_unix_time(created + random() % 1000000u);
    info.set_last_accessed_unix_time(created + random() % 5000000u);
    info.set_total_play_second(static_cast<std::uint32_t>(random() % 20000u));
    for (int n = std::uniform_int_distribution<int>(0, 4)(random); n > 0; --n)
        info.add_tag(Pick(random, kTags));
    info.set_rating(static_cast<std::uint32_t>(ratingDistribution(random)));
    info.set_pcm_memory_size(type == Db::DATA_TYPE_SAMPLE || type == Db::DATA_TYPE_MULTISAMPLE
            ? static_cast<std::uint32_t>(random() % 64000000u)
            : 0u);
    info.set_system_memory_size(static_cast<std::uint32_t>(random() % 200000u));
    info.set_color_ahsv(Chance(random) < 20 ? static_cast<std::uint32_t>(random()) : 0u);
    if (Chance(random) < 10)
        info.set_note("Use the mod wheel for " + std::string(Pick(random, kAdjectives)) + " motion");
    // Programs and performances get 1 to 3 references. For other types the count is 0 and no draw
    // is made.
    for (int n = type == Db::DATA_TYPE_PROGRAM || type == Db::DATA_TYPE_PERFORMANCE
            ? std::uniform_int_distribution<int>(1, 3)(random)
            : 0;
         n > 0; --n)
        info.add_reference_uuid(RandomBytes(random, 16));
    if (type == Db::DATA_TYPE_PROGRAM && Chance(random) < 30) {
        info.set_is_in_program_bank(true);
        // The bank (0 to 63) is in the upper 16 bits and the program (0 to 127) in the lower ones,
        // so comparing the plain numbers orders by bank first: bank 2, program 5 gives 2 * 65,536
        // + 5 = 131,077.
        info.set_bank_and_program(static_cast<std::uint32_t>((random() % 64u) << 16 | (random() % 128u)));
    }
    // The index covers only the first three products, for example 7 % 3 = 1 for collection 7;
    // "User Library" is left to the user banks.
    info.set_product(factory ? kProducts[static_cast<std::size_t>(collection) % 3] : "User Library");
    if (Chance(random) < 25)
        info.add_additional_type(Pick(random, kAdditionalTypes));
    info.set_write_protected(factory);
    return record;
}

// The database file in a fresh temporary folder, filled once per process;
// removed with its folder by Close.
class BenchmarkDatabase {
public:
    // Builds and fills the database on the first call, which takes all the time of writing the
    // records, so that call must come before anything timed. There is no lock: call it from one
    // thread.
    static BenchmarkDatabase& Get()
    {
        // Plain `new`, because std::make_unique could not reach the private constructor.
        if (!sInstance)
            sInstance.reset(new BenchmarkDatabase());
        return *sInstance;
    }
    // Ends the references from Get and Database and the pointer from Handle; views made on the
    // database must be gone by then. A later Get would build a new database.
    static void Close() { sInstance.reset(); }

    ~BenchmarkDatabase()
    {
        // The database has to go before the folder. Left to the member destructors it would be
        // destroyed only after this body, with its file already removed.
        mDatabase.reset();
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    SoundDatabase& Database() { return *mDatabase; }
    // The connection's own handle, so the bare statements work with the same page cache and
    // settings as the database object. The session keeps ownership: callers must not close it.
    sqlite3* Handle() { return Poco::Data::SQLite::Utility::dbHandle(mDatabase->RequireConnection().GetConnection()); }

private:
    BenchmarkDatabase()
    {
        // mkdtemp needs the six X at the very end and writes the chosen name over them in place,
        // so the pattern is a modifiable string and is used as the folder afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-dbbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "ERROR: no temporary folder\n");
            std::exit(1);
        }
        mFolder = pattern;
        mDatabase = std::make_unique<SoundDatabase>("SoundDatabase");
        mDatabase->Open((mFolder / "quorvane.db").string(), false, true);

        const Clock::time_point start = Clock::now();
        // A fixed seed, so that each run fills the table with the same sequence of draws and
        // results can be compared between runs.
        std::mt19937 random(17);
        std::vector<std::uint32_t> collectionFill(kCollectionCount, 0);
        {
            // One transaction around all the writes: outside of one, SQLite commits each writing
            // statement by itself, which would make the fill far slower.
            SQLiteDatabase::ScopedTransaction transaction(*mDatabase);
            for (int n = 0; n < kRecordCount; ++n)
                mDatabase->WriteRecord(MakeRecord(random, collectionFill));
            // Set only after the last record, so an exception during the fill leaves the scope
            // with the flag not set by this line. The scope ends before the clock is read below.
            transaction.commit = true;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::error_code ignored;
        // The size is that of the main file alone; in WAL mode, pages not yet checkpointed are in
        // a separate file and are not counted.
        std::fprintf(stderr, "%d records written in %.1f s; file %.1f MB, journal mode %s, in %s\n", kRecordCount,
            seconds, static_cast<double>(std::filesystem::file_size(mFolder / "quorvane.db", ignored)) / 1e6,
            mDatabase->RequireConnection().GetJournalMode().c_str(), mFolder.string().c_str());
    }

    static inline std::unique_ptr<BenchmarkDatabase> sInstance;
    std::filesystem::path mFolder;
    std::unique_ptr<SoundDatabase> mDatabase;
};

// ----- The bare statements through the C API.

class BareStatement {
public:
    BareStatement(sqlite3* db, const SqlStatement& statement)
    {
        // The length is passed in bytes, as SQLite expects. A statement that cannot be prepared
        // ends the process, since a comparison without it would mean nothing.
        if (sqlite3_prepare_v2(db, statement.GetText().c_str(), static_cast<int>(statement.GetText().size()),
                &mStatement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "ERROR: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        // SQLite numbers its parameters from 1, not 0.
        int position = 1;
        // Values are bound in list order, so their order must be that of the placeholders. Text
        // and blobs are passed with SQLITE_TRANSIENT: SQLite copies them, and the statement does
        // not depend on the list living on.
        for (const BoundValue& value : statement.GetValues()) {
            const BoundValue::Storage& stored = value.Get();
            if (const auto* integer = std::get_if<std::int64_t>(&stored))
                sqlite3_bind_int64(mStatement, position, *integer);
            else if (const auto* real = std::get_if<double>(&stored))
                sqlite3_bind_double(mStatement, position, *real);
            else if (const auto* text = std::get_if<std::string>(&stored))
                sqlite3_bind_text(mStatement, position, text->data(), static_cast<int>(text->size()),
                    SQLITE_TRANSIENT);
            else if (const auto* blob = std::get_if<BoundValue::Blob>(&stored))
                sqlite3_bind_blob(mStatement, position, blob->data(), static_cast<int>(blob->size()),
                    SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(mStatement, position);
            // Moves on for a null as well, since a null value takes up a placeholder like the
            // others.
            ++position;
        }
    }
    // Finalizing also ends a statement that was not stepped to its end, which would otherwise hold
    // its read transaction open.
    ~BareStatement() { sqlite3_finalize(mStatement); }
    // A copy would finalize the same statement a second time.
    BareStatement(const BareStatement&) = delete;
    BareStatement& operator=(const BareStatement&) = delete;

    // True while there is a row to read, false at the end. Text pointers read from a row are valid
    // only until the next step, so use them before calling again.
    bool Step()
    {
        const int result = sqlite3_step(mStatement);
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            std::fprintf(stderr, "ERROR: %s\n", sqlite3_errmsg(sqlite3_db_handle(mStatement)));
            std::exit(1);
        }
        return result == SQLITE_ROW;
    }
    sqlite3_stmt* Get() const { return mStatement; }

private:
    sqlite3_stmt* mStatement = nullptr;
};

void BareRowIds(sqlite3* db, const SoundDatabaseViewQueries& queries, std::vector<std::int64_t>& rowIds)
{
    // clear() keeps the capacity, so repeated calls with the same vector refill it without growing
    // it again.
    rowIds.clear();
    BareStatement statement(db, queries.rowIdQuery);
    while (statement.Step())
        rowIds.push_back(sqlite3_column_int64(statement.Get(), 0));
}

// Reads every column of the page's rows; returns the row ids in result order.
std::vector<std::int64_t> BarePage(sqlite3* db, const SoundDatabaseViewQueries& queries,
    const std::vector<std::int64_t>& rowIds, std::size_t start)
{
    // The ids are written into the text as numbers, so the text differs from page to page and is
    // prepared for each call.
    SqlStatement text;
    text.AppendStatement(queries.recordQueryPrefix).Append("(");
    // Cuts the last page short: with 50 row ids and start 40, end is 50 and not 60, and ten ids
    // are listed. A start at or past the end lists none.
    const std::size_t end = std::min(rowIds.size(), start + kPageSize);
    // The comma goes before each id but the first, so ids 7, 9 and 4 give "(7,9,4)".
    for (std::size_t i = start; i < end; ++i)
        (i > start ? text.Append(",") : text).AppendInteger(rowIds[i]);
    // The list does not fix the order of the rows; without the view's order clause SQLite could
    // return them in another order, and the comparison of ids in the benchmark would fail.
    text.Append(")").AppendStatement(queries.orderClause);

    std::vector<std::int64_t> ids;
    BareStatement statement(db, text);
    // The sum has no meaning of its own. It makes the column reads lead to a value that
    // DoNotOptimize then keeps, so they cannot be dropped as unused.
    std::size_t bytes = 0;
    while (statement.Step()) {
        sqlite3_stmt* row = statement.Get();
        ids.push_back(sqlite3_column_int64(row, 0));
        for (int column = 0; column < sqlite3_column_count(row); ++column) {
            switch (sqlite3_column_type(row, column)) {
            case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(row, column) & 1); break;
            case SQLITE_TEXT:
                benchmark::DoNotOptimize(sqlite3_column_text(row, column));
                // Asked for after the text, so that it is the length of the UTF-8 form just
                // fetched.
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(row, column));
                break;
            default: break;
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    return ids;
}

// Keeps the order of the records, so comparing the result with that of BarePage checks the order
// as well as which rows were found.
std::vector<std::int64_t> IdsOf(const google::protobuf::RepeatedPtrField<Record>& records)
{
    std::vector<std::int64_t> ids;
    for (const Record& record : records)
        ids.push_back(record.id());
    return ids;
}

// ----- The views.

enum ViewKind { kByName, kByCollection, kByBankAndProgram, kFiltered, kKeyword };

// Each call appends one key, so the order of calls is the order of the keys in the condition. The
// entry belongs to `sort`.
void AddSortKey(SortCondition& sort, SortCondition::Key key)
{
    SortCondition::SortKeyOrder& entry = *sort.add_sort_key_order();
    entry.set_key(key);
    entry.set_order(SortCondition::ORDER_ASCENDING);
}

// The view gets a plain pointer to the database, so the database has to outlive it.
std::unique_ptr<SoundDatabaseView> MakeView(SoundDatabase& database, ViewKind kind)
{
    SortCondition sort;
    SearchCondition search;
    switch (kind) {
    case kByName: AddSortKey(sort, SortCondition::KEY_NAME); break;
    case kByCollection: AddSortKey(sort, SortCondition::KEY_COLLECTION_AND_INDEX); break;
    case kByBankAndProgram: AddSortKey(sort, SortCondition::KEY_BANK_AND_PROGRAM); break;
    case kFiltered:
        AddSortKey(sort, SortCondition::KEY_NAME);
        search.add_data_type(Db::DATA_TYPE_PROGRAM);
        search.add_data_type(Db::DATA_TYPE_PERFORMANCE);
        // With the generated ratings, 3 or more leaves about 35% of the records of the two types.
        search.mutable_rating()->set_rating(3);
        search.mutable_rating()->set_comparison_operator(SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO);
        break;
    case kKeyword:
        AddSortKey(sort, SortCondition::KEY_NAME);
        // COLUMN_ID: every text column.
        search.set_column_to_search(Db::COLUMN_ID);
        // The generated texts contain this only as "Strings", in names, collection names, paths
        // and categories, so the number of matches rests on the search ignoring case.
        search.set_keyword("string");
        break;
    }
    return std::make_unique<SoundDatabaseView>(
        &database, nullptr, nullptr, SoundDatabaseViewBase::ColumnList(), sort, search);
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// range(0): the view kind; range(1): 1 for the first page after a change,
// 0 for a later page.
void BM_SoundDatabaseViewPage(benchmark::State& state)
{
    BenchmarkDatabase& fixture = BenchmarkDatabase::Get();
    SoundDatabase& database = fixture.Database();
    sqlite3* db = fixture.Handle();
    const auto kind = static_cast<ViewKind>(state.range(0));
    const bool afterChange = state.range(1) != 0;

    std::unique_ptr<SoundDatabaseView> view = MakeView(database, kind);
    // Taken once, before the loop: the bare side then runs the same statements in each iteration,
    // and fetching them is in neither timing.
    const SoundDatabaseViewQueries queries = view->GetQueries();
    std::vector<std::int64_t> rowIds;
    BareRowIds(db, queries, rowIds);
    const int count = view->CountResults();
    // A difference means that the two sides do not do the same work, so the run is skipped instead
    // of reporting a misleading ratio. After SkipWithError the function must return without
    // entering the loop.
    if (count != static_cast<int>(rowIds.size())) {
        state.SkipWithError("the view and the bare row-id statement differ in length");
        return;
    }
    // The integer divisions round the middle down to a page boundary: 30,010 results give 15,005 /
    // 20 = 750 pages, so index 15,000. With 35 results it is 0, the first page.
    const int start = afterChange ? 0 : std::min(kLaterPageIndex, count / 2 / kPageSize * kPageSize);

    google::protobuf::RepeatedPtrField<Record> records;
    // Besides giving the records to compare, this untimed read leaves the view with its row ids
    // loaded, as the later-page case needs.
    view->ReadRecords(&records, kPageSize, start);
    if (IdsOf(records) != BarePage(db, queries, rowIds, static_cast<std::size_t>(start))) {
        state.SkipWithError("the view and the bare page statement differ");
        return;
    }

    // Only a notification: no record is written, so the results stay the same and the checks made
    // above hold for the whole loop.
    SparseSet<long> changed;
    changed.Add(1);
    double viewSeconds = 0;
    double bareSeconds = 0;
    bool viewFirst = true;
    for (auto _ : state) {
        // Needed in each iteration, because the read in the one before loaded the row ids again.
        // It comes before both clocks, so marking the view dirty is not timed.
        if (afterChange)
            view->SoundsChanged(nullptr, changed);
        double viewTime = 0;
        double bareTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // With viewFirst true, turn 0 is the view and turn 1 the bare side; with it false,
            // turn 0 compares true with false and goes to the bare side, and turn 1 to the view.
            if ((turn == 0) == viewFirst) {
                const Clock::time_point begin = Clock::now();
                view->ReadRecords(&records, kPageSize, start);
                viewTime = Seconds(begin);
                benchmark::DoNotOptimize(records);
            } else {
                const Clock::time_point begin = Clock::now();
                // For a later page the ids loaded before the loop are used again, as the view uses
                // its own.
                if (afterChange)
                    BareRowIds(db, queries, rowIds);
                benchmark::DoNotOptimize(BarePage(db, queries, rowIds, static_cast<std::size_t>(start)));
                bareTime = Seconds(begin);
            }
        }
        // The side that goes second finds pages the first has just brought into the cache; taking
        // turns spreads that advantage over both.
        viewFirst = !viewFirst;
        // The library sees only the view's time when it decides how many iterations to run, so a
        // run takes longer on the clock than its reported time, by the bare side's share.
        state.SetIterationTime(viewTime);
        viewSeconds += viewTime;
        bareSeconds += bareTime;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["results"] = count;
    state.counters["index"] = start;
    // An average per page: 0.5 s over 100 iterations gives 5 ms.
    state.counters["view_ms"] = viewSeconds * 1e3 / iterations;
    state.counters["bare_ms"] = bareSeconds * 1e3 / iterations;
    // The ratio of the two sums, not the mean of the ratios per iteration, so one slow iteration
    // weighs by its time. A bare time of zero gives 0 instead of a division by zero.
    state.counters["view/bare"] = bareSeconds > 0 ? viewSeconds / bareSeconds : 0;
}

void ViewArguments(benchmark::internal::Benchmark* benchmark)
{
    // The names go by position: the first belongs to range(0) and the second to range(1), in the
    // order of Args below.
    benchmark->ArgNames({"view", "first"});
    // Goes from the first to the last enumerator, so a view kind added between them is included,
    // while one added after kKeyword needs this bound and the one in main changed. Five kinds with
    // two cases make ten runs.
    for (int kind = kByName; kind <= kKeyword; ++kind) {
        benchmark->Args({kind, 1});
        benchmark->Args({kind, 0});
    }
}

// UseManualTime makes the library take the times given to SetIterationTime; without it the bare
// statements would be counted in the result too.
BENCHMARK(BM_SoundDatabaseViewPage)->Apply(ViewArguments)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Done first, so that threads started later inherit the pinning. A failure is only reported,
    // as the benchmark can still run, with more scatter in its times.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    if (sched_setaffinity(0, sizeof(cpus), &cpus) != 0)
        std::fprintf(stderr, "ERROR: could not pin to CPU 0; running unpinned\n");
    benchmark::Initialize(&argc, argv);
    // Checked before the database is first asked for, so a mistyped option ends the program
    // without the long fill.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The first pass builds and fills the database, before the benchmarks start. The number
    // printed is the "view" argument in the benchmark names, so each result can be matched with
    // its row-id statement.
    for (int kind = kByName; kind <= kKeyword; ++kind) {
        const SoundDatabaseViewQueries queries =
            MakeView(BenchmarkDatabase::Get().Database(), static_cast<ViewKind>(kind))->GetQueries();
        std::fprintf(stderr, "view:%d  %s\n", kind, queries.rowIdQuery.GetDisplayText().c_str());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the database and removes its folder while main is still running, instead of leaving
    // it to static destruction, whose order across source files is not fixed.
    BenchmarkDatabase::Close();
    return 0;
}
