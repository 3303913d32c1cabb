#pragma once

#include "Storage/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quorvane {

// The text form in which the sound database stores a UUID and compares it in
// SQL: its 16 network-order bytes in base-64 with the standard alphabet
// ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), always 24 characters ending "==".
// The null UUID is 22 "A" and "==". The first 16 characters depend only on
// the first 12 bytes, so UUIDs sharing those bytes share that prefix.

// The 24-character text form.
std::string UuidToBase64Text(const Uuid& uuid);

// Base-64 of the first `count` bytes into `text` (emptied first). Only full
// groups of three bytes are encoded, except that a count of 16 also encodes
// the 16th byte and appends "=="; for other counts the bytes after the last
// full group are left out and nothing pads the text.
void EncodeBase64Bytes(const std::uint8_t* bytes, std::string& text, std::size_t count);

// Base-64 of the UUID's first `count` bytes (at most 16). A count of 12 gives
// the 16-character prefix of the UUID's text, for matching every UUID that
// shares those bytes.
std::string UuidPrefixToBase64Text(const Uuid& uuid, std::size_t count);

// Reads a 24-character text form into `bytes`. An empty text gives 16 zero
// bytes and true; any other length gives 16 zero bytes and false. "="
// reads as the value 0 in characters 1 to 22; a character outside the
// alphabet there gives false, and the bytes decoded before it stay in
// `bytes`. Characters 23 and 24 are not read.
bool DecodeBase64UuidText(std::string_view text, Uuid::Bytes& bytes);

// The UUID of a text form; the null UUID for an empty or unreadable text.
Uuid Base64TextToUuid(std::string_view text);

} // namespace Quorvane
