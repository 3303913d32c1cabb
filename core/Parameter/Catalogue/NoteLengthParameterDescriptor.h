#pragma once

#include <array>
#include <cstdint>

#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "Storage/NoteLength.pb.h"

namespace Quorvane {

// Musical note lengths in increasing duration, "Off" (0) first, "1/32" at 3.
// (The stored form is ZarnProtocolMessage::NoteLength, numbered otherwise.)
enum class NoteLength : std::int32_t {
    Off = 0,
    ThirtySecond = 3,
    Quarter = 12,
    Whole = 18,
    DoubleBreve = 24,
};

inline constexpr int kNoteLengthCount = 25;

// Texts of the note lengths, by internal value.
inline constexpr const char* kNoteLengthTexts[kNoteLengthCount] = {
    "Off",          "1/32 triplet",  "1/64 dotted", "1/32",          "1/16 triplet",
    "1/32 dotted",  "1/16",          "1/8 triplet", "1/16 dotted",   "1/8",
    "1/4 triplet",  "1/8 dotted",    "1/4",         "1/2 triplet",   "1/4 dotted",
    "1/2",          "Whole triplet", "1/2 dotted",  "Whole",         "Breve triplet",
    "Whole dotted", "Breve",         "Double Breve triplet", "Breve dotted", "Double Breve",
};

// Stored NoteLength enumerator of each internal value.
inline constexpr std::array<std::int32_t, kNoteLengthCount> kNoteLengthStoredNumbers = {
    20, 19, 25, 9, 8, 21, 7, 6, 10, 5, 4, 11, 3, 2, 13, 1, 15, 14, 0, 23, 16, 17, 24, 22, 18,
};

// A note length chosen from the list, stored as the message enum; a stored
// number the table does not hold reads back as 3 ("1/32").
class NoteLengthParameterDescriptor : public FixedStringListParameterDescriptor {
public:
    class StorageConverter final
        : public TableMappingStorageConverter<ZarnProtocolMessage::NoteLength, NoteLength, kNoteLengthCount, 3> {
    public:
        StorageConverter() : TableMappingStorageConverter(kNoteLengthStoredNumbers) {}
    };

    // The converter every note-length descriptor shares; safe during static
    // initialisation.
    static const StorageConverter& GetSharedStorageConverter();

    // `minimum` 0 (with "Off") or 1 (without); the maximum is 24.
    NoteLengthParameterDescriptor(const char* name, bool modulatable, int minimum);
};

} // namespace Quorvane
