#pragma once

#include "Database/SoundDatabase.h"

#include <array>
#include <memory>

namespace Quorvane {

using SoundDatabaseColumnTypeHandlers =
    std::array<std::unique_ptr<const SoundDatabase::ColumnTypeHandler>, SoundDatabase::kColumnCount>;

// One new handler per column of the sounds table, at its column number.
// Column values by column:
// - ID: the record's id as an unsigned 64-bit value; a record with id 0 binds
//   NULL, so that an insert gives it the next row id.
// - DataType: signed 32-bit; a value outside 0..19 (read as 64 bits, so
//   that no larger number wraps into the range) becomes DATA_TYPE_UNKNOWN.
// - UUID: the 24-character base-64 text of a 16-byte uuid, else the empty
//   text; the empty text reads back as 16 zero bytes, an unreadable text as
//   an empty uuid.
// - ReferenceUUID: the base-64 text of every 16-byte reference followed by
//   ";"; reading takes every non-empty piece between ";" that decodes.
// - Genre, the two instrument categories, SongTitle, SongArtist, Tag and
//   AdditionalType: every element followed by ";"; reading replaces the list
//   with the pieces that a ";" ends (text after the last ";" is dropped).
// - Name, FilePath, Author, Collection, Note, Product: the text unchanged.
// - The three dates: unsigned 64-bit, unchanged.
// - TotalPlayTime, Rating, IndexInCollection, PCMMemorySize,
//   SystemMemorySize, Color: the unsigned 32-bit field as a signed 64-bit
//   value; the low 32 bits are stored back.
// - IsInProgramBank: boolean. BankAndProgram: unsigned 32-bit.
// - WriteProtected: 1 or 0 as a signed 64-bit value; any non-zero value
//   reads as true.
SoundDatabaseColumnTypeHandlers CreateSoundDatabaseColumnTypeHandlers();

} // namespace Quorvane
