/*
 * Translates each column of the sounds table between a record's field and the value that Poco Data
 * binds or extracts. A read goes from ExtractValue to ReadValue and on to SetValue or SetText,
 * which stores the field; a write starts from GetValue. Two base templates separate scalars from
 * texts, and further templates take the protobuf accessors as arguments, so that most columns need
 * only a declaration. The factory at the end puts the handlers in column order. The handlers hold
 * no data of their own.
 */
#include "Database/SoundDatabaseColumnTypeHandlers.h"

#include "Database/ColumnTypeHandlerForValueType.h"
#include "Database/SoundDatabaseColumnReader.h"
#include "Database/SqlText.h"
#include "Database/UuidText.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Quorvane {
namespace {

using Record = SoundDatabase::Record;
using ObjectInfo = ZarnProtocolMessage::ObjectInfo;
using TextList = google::protobuf::RepeatedPtrField<std::string>;
using Direction = SoundDatabase::ColumnTypeHandler::Direction;

// ----- Reading, shared by every handler. -----

// A handler of a scalar value type that is also its column's reader.
template <typename T>
class ReadingColumnTypeHandler : public ColumnTypeHandlerForValueType<T>, public SoundDatabaseColumnReader {
    static_assert(!std::is_same_v<T, std::string>, "texts read through TextColumnTypeHandler");

public:
    // Forwards to the virtual ReadValue, so a subclass that overrides only that one, as
    // DataTypeColumnTypeHandler does, changes both ways of reading.
    void ExtractValue(Poco::Data::AbstractExtractor::Ptr extractor, std::size_t position,
        Record& record) const override
    {
        // Scalars need no byte buffer; this one only fills the parameter.
        Poco::Data::BLOB unused;
        ReadValue(*extractor, position, record, unused);
    }
    void ReadValue(Poco::Data::AbstractExtractor& extractor, std::size_t position, Record& record,
        Poco::Data::BLOB&) const override
    {
        T value{};
        // The extractor answers false for SQL NULL. The value is then set again to 0 or false,
        // whatever the call left in it, and is still stored, so a reused record does not keep the
        // previous row's value.
        if (!extractor.extract(position, value))
            value = T{};
        // The explicit "this->" is required: SetValue comes from a base that depends on T, and an
        // unqualified call would not find it.
        this->SetValue(record, value);
    }
};

// A handler of a text column that is also its reader: the column's bytes go
// from the scratch BLOB straight into the record's field through SetText,
// without a text in between.
class TextColumnTypeHandler : public ColumnTypeHandlerForValueType<std::string>, public SoundDatabaseColumnReader {
public:
    // Makes a new buffer for each call. Callers that read many rows use ReadValue with one scratch
    // BLOB instead.
    void ExtractValue(Poco::Data::AbstractExtractor::Ptr extractor, std::size_t position,
        Record& record) const override
    {
        Poco::Data::BLOB scratch;
        ReadValue(*extractor, position, record, scratch);
    }
    // Bytes rather than Poco's text form, which ends at a NUL; NULL reads as
    // the empty text.
    void ReadValue(Poco::Data::AbstractExtractor& extractor, std::size_t position, Record& record,
        Poco::Data::BLOB& scratch) const override
    {
        std::string_view text;
        // The size test keeps the view from being built on an empty buffer. The view points into
        // scratch and holds only until that is filled again, so SetText has to copy what it keeps.
        if (extractor.extract(position, scratch) && scratch.size() > 0)
            text = std::string_view(reinterpret_cast<const char*>(scratch.rawContent()), scratch.size());
        // Runs for NULL and for an empty value as well, which clears what an earlier row left in
        // the field.
        SetText(record, text);
    }
    // Final, so that a value set as a string and one read from a row take the same path;
    // subclasses supply only SetText.
    void SetValue(Record& record, const std::string& value) const final { SetText(record, value); }

protected:
    // Stores a column text into the record.
    virtual void SetText(Record& record, std::string_view text) const = 0;
};

// ----- Fields of the record itself. -----

class IDColumnTypeHandlerBase : public ReadingColumnTypeHandler<Poco::UInt64> {
public:
    // NULL rather than no binding for a new record: a statement that binds
    // several records keeps no id from the previous one.
    void BindValue(Poco::Data::AbstractBinder::Ptr binder, const Record& record, std::size_t position,
        Direction direction) const override
    {
        // Id 0 marks a record without a row. SQLite assigns a row id itself when an integer
        // primary key is inserted as NULL, whereas a bound 0 would be stored as the id 0.
        if (record.id() != 0) {
            const Poco::UInt64 id = static_cast<Poco::UInt64>(record.id());
            binder->bind(position, id, direction);
        } else {
            binder->bind(position, Poco::Data::Keywords::null, direction);
        }
    }
    // The casts here and in SetValue keep the 64 bits unchanged: an id of -1 travels as
    // 18446744073709551615 and returns as -1.
    Poco::UInt64 GetValue(const Record& record) const override { return static_cast<Poco::UInt64>(record.id()); }
    void SetValue(Record& record, const Poco::UInt64& value) const override
    {
        record.set_id(static_cast<std::int64_t>(value));
    }
    // Copying this column makes the destination name the same row as the source, so a later write
    // of it replaces that row.
    void CopyValue(const Record& source, Record& destination) const override { destination.set_id(source.id()); }
};

class IDColumnTypeHandler final : public IDColumnTypeHandlerBase {};

// The data type lives in the record itself, not in its info, so none of these methods creates an
// info.
class DataTypeColumnTypeHandler final : public ReadingColumnTypeHandler<Poco::Int32> {
public:
    void ReadValue(Poco::Data::AbstractExtractor& extractor, std::size_t position, Record& record,
        Poco::Data::BLOB&) const override
    {
        // Extracted as 64 bits so that the range test sees the whole number. Read as 32 bits,
        // 4294967297 could shrink to 1 and pass as a real type; here it exceeds DataType_MAX and
        // becomes 0.
        Poco::Int64 value = 0;
        if (!extractor.extract(position, value) || value < 0 || value > ZarnProtocolMessage::SoundDatabase::DataType_MAX)
            value = 0;
        SetValue(record, static_cast<Poco::Int32>(value));
    }
    Poco::Int32 GetValue(const Record& record) const override { return record.data_type(); }
    void SetValue(Record& record, const Poco::Int32& value) const override
    {
        // Tested again because SetValue can also be called directly, without the check in
        // ReadValue. A negative or too large number becomes the unknown type rather than an enum
        // value outside the range.
        if (value >= 0 && value <= ZarnProtocolMessage::SoundDatabase::DataType_MAX)
            record.set_data_type(static_cast<ZarnProtocolMessage::SoundDatabase::DataType>(value));
        else
            record.set_data_type(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_UNKNOWN);
    }
    void CopyValue(const Record& source, Record& destination) const override
    {
        destination.set_data_type(source.data_type());
    }
};

// ----- Fields of the record's info, by kind. -----

template <const std::string& (ObjectInfo::*Get)() const, std::string* (ObjectInfo::*Mutable)()>
class InfoTextColumnTypeHandler : public TextColumnTypeHandler {
public:
    // An absent info reads as protobuf's default instance, which gives the empty text and leaves
    // the record as it was.
    std::string GetValue(const Record& record) const override { return (record.info().*Get)(); }
    void SetText(Record& record, std::string_view text) const override
    {
        (record.mutable_info()->*Mutable)()->assign(text.data(), text.size());
    }
    // Copying from a record without an info still creates one in the destination and empties the
    // field there.
    void CopyValue(const Record& source, Record& destination) const override
    {
        // Copying a record onto itself is skipped, so it does not even create a missing info.
        if (&source != &destination)
            *(destination.mutable_info()->*Mutable)() = (source.info().*Get)();
    }
};

// Presents a repeated text field as one column text. The separator also follows the last element:
// "Piano" and "Grand" become "Piano;Grand;", and an empty list becomes the empty text.
template <const TextList& (ObjectInfo::*Get)() const, TextList* (ObjectInfo::*Mutable)()>
class InfoTextListColumnTypeHandler : public TextColumnTypeHandler {
public:
    std::string GetValue(const Record& record) const override
    {
        std::string text;
        for (const std::string& element : (record.info().*Get)()) {
            // Elements are joined as they stand, without escaping.
            text += element;
            text += SoundDatabase::kListSeparator;
        }
        return text;
    }
    // The cleared list keeps its element strings, which the split refills.
    void SetText(Record& record, std::string_view text) const override
    {
        TextList& list = *(record.mutable_info()->*Mutable)();
        list.Clear();
        SplitSemicolonList(text, list);
    }
    // Assigns list to list without going through the joined text, so the elements arrive exactly
    // as they were. The destination's old elements are replaced, not added to.
    void CopyValue(const Record& source, Record& destination) const override
    {
        if (&source != &destination)
            *(destination.mutable_info()->*Mutable)() = (source.info().*Get)();
    }
};

// An unsigned 32-bit field as a signed 64-bit column value.
template <std::uint32_t (ObjectInfo::*Get)() const, void (ObjectInfo::*Set)(std::uint32_t)>
class InfoWidenedColumnTypeHandler : public ReadingColumnTypeHandler<Poco::Int64> {
public:
    // Widening keeps large values positive: 4294967295 stays that number, where a signed 32-bit
    // column value would turn into -1.
    Poco::Int64 GetValue(const Record& record) const override { return (record.info().*Get)(); }
    // Keeps the low 32 bits only: 4294967295 comes back intact, 4294967296 becomes 0 and -1
    // becomes 4294967295.
    void SetValue(Record& record, const Poco::Int64& value) const override
    {
        (record.mutable_info()->*Set)(static_cast<std::uint32_t>(value));
    }
    void CopyValue(const Record& source, Record& destination) const override
    {
        (destination.mutable_info()->*Set)((source.info().*Get)());
    }
};

// For fields whose own type is already the column's value type. T has to match the accessors
// exactly, so naming a 32-bit field with a 64-bit T does not compile.
template <typename T, T (ObjectInfo::*Get)() const, void (ObjectInfo::*Set)(T)>
class InfoScalarColumnTypeHandler : public ReadingColumnTypeHandler<T> {
public:
    T GetValue(const Record& record) const override { return (record.info().*Get)(); }
    void SetValue(Record& record, const T& value) const override { (record.mutable_info()->*Set)(value); }
    // Goes through getter and setter, so a source without an info writes the default value into
    // the destination.
    void CopyValue(const Record& source, Record& destination) const override
    {
        (destination.mutable_info()->*Set)((source.info().*Get)());
    }
};

// ----- The columns. -----

class UUIDColumnTypeHandler final : public TextColumnTypeHandler {
public:
    // The record holds the UUID as raw bytes and the column holds it as Base64 text. A field of
    // another length, including an unset one, gives the empty text.
    std::string GetValue(const Record& record) const override
    {
        std::string text;
        const std::string& uuid = record.info().uuid();
        // The encoder is told to read Uuid::kSize bytes, so a shorter string must not reach it.
        if (uuid.size() == Uuid::kSize)
            EncodeBase64Bytes(reinterpret_cast<const std::uint8_t*>(uuid.data()), text, Uuid::kSize);
        return text;
    }
    void SetText(Record& record, std::string_view text) const override
    {
        Uuid::Bytes bytes{};
        std::string& uuid = *record.mutable_info()->mutable_uuid();
        // Text that does not decode clears the field, so a reused record cannot keep the UUID of
        // an earlier row.
        if (DecodeBase64UuidText(text, bytes))
            uuid.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        else
            uuid.clear();
    }
    void CopyValue(const Record& source, Record& destination) const override
    {
        // Copies the raw bytes without the Base64 step, so even a value whose length GetValue
        // would refuse arrives unchanged.
        if (&source != &destination)
            destination.mutable_info()->set_uuid(source.info().uuid());
    }
};

class NameColumnTypeHandler final : public InfoTextColumnTypeHandler<&ObjectInfo::name, &ObjectInfo::mutable_name> {};

// The column called "FilePath" holds the info's original_file_path.
class FilePathColumnTypeHandler final
    : public InfoTextColumnTypeHandler<&ObjectInfo::original_file_path, &ObjectInfo::mutable_original_file_path> {};

// A list of UUIDs, raw in the record and joined in the column as Base64 texts, each followed by
// the separator. It does not use the list template because every element has to be converted on
// the way.
class ReferenceUUIDColumnTypeHandler final : public TextColumnTypeHandler {
public:
    std::string GetValue(const Record& record) const override
    {
        std::string text;
        std::string piece;
        for (const std::string& uuid : record.info().reference_uuid()) {
            // An element of the wrong length is left out together with its separator, so the text
            // may hold fewer entries than the record.
            if (uuid.size() != Uuid::kSize)
                continue;
            EncodeBase64Bytes(reinterpret_cast<const std::uint8_t*>(uuid.data()), piece, Uuid::kSize);
            text += piece;
            text += SoundDatabase::kListSeparator;
        }
        return text;
    }
    void SetText(Record& record, std::string_view text) const override
    {
        TextList& list = *record.mutable_info()->mutable_reference_uuid();
        // The loop below only appends, so the previous row's elements have to go first.
        list.Clear();
        std::string_view rest(text);
        while (!rest.empty()) {
            // For "a;b;" the first pass cuts "a" and leaves "b;", the second cuts "b" and leaves
            // nothing, so the last separator yields no extra piece. For "a;b" the second search
            // finds no separator and substr takes the whole rest.
            const std::size_t end = rest.find(SoundDatabase::kListSeparator);
            const std::string_view piece = rest.substr(0, end);
            // The case without a separator must end the loop itself: npos + 1 wraps to 0, and
            // substr(0) would give the same rest again for ever.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            Uuid::Bytes bytes{};
            // Empty pieces, as in ";;", and pieces that do not decode are dropped. An element's
            // position in the list can therefore differ from its position in the text.
            if (!piece.empty() && DecodeBase64UuidText(piece, bytes))
                list.Add()->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    void CopyValue(const Record& source, Record& destination) const override
    {
        if (&source != &destination)
            *destination.mutable_info()->mutable_reference_uuid() = source.info().reference_uuid();
    }
};

class GenreColumnTypeHandler final
    : public InfoTextListColumnTypeHandler<&ObjectInfo::genre, &ObjectInfo::mutable_genre> {};

// Main and sub categories are stored as two separate lists; nothing here checks that their lengths
// agree.
class InstrumentMainCategoryColumnTypeHandler final
    : public InfoTextListColumnTypeHandler<&ObjectInfo::instrument_main_category,
          &ObjectInfo::mutable_instrument_main_category> {};

class InstrumentSubCategoryColumnTypeHandler final
    : public InfoTextListColumnTypeHandler<&ObjectInfo::instrument_sub_category,
          &ObjectInfo::mutable_instrument_sub_category> {};

class AuthorColumnTypeHandler final
    : public InfoTextColumnTypeHandler<&ObjectInfo::author, &ObjectInfo::mutable_author> {};

class SongTitleColumnTypeHandler final
    : public InfoTextListColumnTypeHandler<&ObjectInfo::song_title, &ObjectInfo::mutable_song_title> {};

class SongArtistColumnTypeHandler final
    : public InfoTextListColumnTypeHandler<&ObjectInfo::song_artist, &ObjectInfo::mutable_song_artist> {};

// The three date columns carry Unix times in 64 bits, without conversion on the way; NULL reads as
// 0.
class CreatedDateTimeColumnTypeHandler final
    : public InfoScalarColumnTypeHandler<Poco::UInt64, &ObjectInfo::created_unix_time,
          &ObjectInfo::set_created_unix_time> {};

class LastModifiedDateTimeColumnTypeHandler final
    : public InfoScalarColumnTypeHandler<Poco::UInt64, &ObjectInfo::last_modified_unix_time,
          &ObjectInfo::set_last_modified_unix_time> {};

class LastAccessedDateTimeColumnTypeHandler final
    : public InfoScalarColumnTypeHandler<Poco::UInt64, &ObjectInfo::last_accessed_unix_time,
          &ObjectInfo::set_last_accessed_unix_time> {};

class TotalPlayTimeColumnTypeHandler final
    : public InfoWidenedColumnTypeHandler<&ObjectInfo::total_play_second, &ObjectInfo::set_total_play_second> {};

class TagColumnTypeHandler final : public InfoTextListColumnTypeHandler<&ObjectInfo::tag, &ObjectInfo::mutable_tag> {};

class RatingColumnTypeHandler final
    : public InfoWidenedColumnTypeHandler<&ObjectInfo::rating, &ObjectInfo::set_rating> {};

// The table calls this column "Collection"; the field behind it is collection_name.
class CollectionNameColumnTypeHandler final
    : public InfoTextColumnTypeHandler<&ObjectInfo::collection_name, &ObjectInfo::mutable_collection_name> {};

class IndexInCollectionColumnTypeHandler final
    : public InfoWidenedColumnTypeHandler<&ObjectInfo::index_in_collection, &ObjectInfo::set_index_in_collection> {};

class PcmMemorySizeColumnTypeHandler final
    : public InfoWidenedColumnTypeHandler<&ObjectInfo::pcm_memory_size, &ObjectInfo::set_pcm_memory_size> {};

class SystemMemorySizeColumnTypeHandler final
    : public InfoWidenedColumnTypeHandler<&ObjectInfo::system_memory_size, &ObjectInfo::set_system_memory_size> {};

// The packed colour uses the widened form, so a value with its top bit set is stored as a positive
// number.
class ColorColumnTypeHandler final
    : public InfoWidenedColumnTypeHandler<&ObjectInfo::color_ahsv, &ObjectInfo::set_color_ahsv> {};

class NoteColumnTypeHandler final : public InfoTextColumnTypeHandler<&ObjectInfo::note, &ObjectInfo::mutable_note> {};

// Read and bound as bool, unlike WriteProtected, which passes its flag as a 64-bit integer.
class IsInProgramBankColumnTypeHandler final
    : public InfoScalarColumnTypeHandler<bool, &ObjectInfo::is_in_program_bank, &ObjectInfo::set_is_in_program_bank> {};

// Passes through as an unsigned 32-bit value, while the other unsigned 32-bit fields are widened
// to 64 bits.
class BankAndProgramColumnTypeHandler final
    : public InfoScalarColumnTypeHandler<Poco::UInt32, &ObjectInfo::bank_and_program,
          &ObjectInfo::set_bank_and_program> {};

class ProductColumnTypeHandler final
    : public InfoTextColumnTypeHandler<&ObjectInfo::product, &ObjectInfo::mutable_product> {};

class AdditionalTypeColumnTypeHandler final
    : public InfoTextListColumnTypeHandler<&ObjectInfo::additional_type, &ObjectInfo::mutable_additional_type> {};

// A bool in the record but an integer to Poco: it is written as 0 or 1, and a nonzero number reads
// as true. A stored 2 thus becomes true and is written back as 1.
class WriteProtectedColumnTypeHandler final : public ReadingColumnTypeHandler<Poco::Int64> {
public:
    Poco::Int64 GetValue(const Record& record) const override { return record.info().write_protected() ? 1 : 0; }
    void SetValue(Record& record, const Poco::Int64& value) const override
    {
        record.mutable_info()->set_write_protected(value != 0);
    }
    void CopyValue(const Record& source, Record& destination) const override
    {
        destination.mutable_info()->set_write_protected(source.info().write_protected());
    }
};

} // namespace

// Makes a new set on each call; GetColumnTypeHandler answers from the one set that
// SoundDatabase.cpp keeps. The position in the list is the column number, and since the handlers
// share one base type, the compiler does not notice two that are swapped. A new column needs its
// handler here at the same position as its row in the column table, and kColumnCount raised to
// match.
SoundDatabaseColumnTypeHandlers CreateSoundDatabaseColumnTypeHandlers()
{
    return {
        std::make_unique<IDColumnTypeHandler>(),
        std::make_unique<UUIDColumnTypeHandler>(),
        std::make_unique<DataTypeColumnTypeHandler>(),
        std::make_unique<NameColumnTypeHandler>(),
        std::make_unique<FilePathColumnTypeHandler>(),
        std::make_unique<ReferenceUUIDColumnTypeHandler>(),
        std::make_unique<GenreColumnTypeHandler>(),
        std::make_unique<InstrumentMainCategoryColumnTypeHandler>(),
        std::make_unique<InstrumentSubCategoryColumnTypeHandler>(),
        std::make_unique<AuthorColumnTypeHandler>(),
        std::make_unique<SongTitleColumnTypeHandler>(),
        std::make_unique<SongArtistColumnTypeHandler>(),
        std::make_unique<CreatedDateTimeColumnTypeHandler>(),
        std::make_unique<LastModifiedDateTimeColumnTypeHandler>(),
        std::make_unique<LastAccessedDateTimeColumnTypeHandler>(),
        std::make_unique<TotalPlayTimeColumnTypeHandler>(),
        std::make_unique<TagColumnTypeHandler>(),
        std::make_unique<RatingColumnTypeHandler>(),
        std::make_unique<CollectionNameColumnTypeHandler>(),
        std::make_unique<IndexInCollectionColumnTypeHandler>(),
        std::make_unique<PcmMemorySizeColumnTypeHandler>(),
        std::make_unique<SystemMemorySizeColumnTypeHandler>(),
        std::make_unique<ColorColumnTypeHandler>(),
        std::make_unique<NoteColumnTypeHandler>(),
        std::make_unique<IsInProgramBankColumnTypeHandler>(),
        std::make_unique<BankAndProgramColumnTypeHandler>(),
        std::make_unique<ProductColumnTypeHandler>(),
        std::make_unique<AdditionalTypeColumnTypeHandler>(),
        std::make_unique<WriteProtectedColumnTypeHandler>(),
    };
}

} // namespace Quorvane
