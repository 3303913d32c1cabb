#pragma once

// Lookup of fields that a parsed message kept as unknown: fields of older
// schema versions that stored messages may still carry. Fields are searched
// in the order they were stored.

#include <functional>
#include <string>

namespace google::protobuf {
class Message;
class UnknownField;
} // namespace google::protobuf

namespace Quorvane {

using UnknownFieldFilter = std::function<bool(int fieldNumber)>;

// The first unknown field whose number `accept` accepts, or null. The
// pointer lives as long as the message is not changed.
const google::protobuf::UnknownField* FindUnknownField(const google::protobuf::Message& message,
    const UnknownFieldFilter& accept);

// That field's number, or -1.
int FindUnknownFieldNumber(const google::protobuf::Message& message, const UnknownFieldFilter& accept);

// That field's length-delimited contents. When there is no such field, or
// the field found is not length-delimited, one shared empty text that lives
// until the program ends.
const std::string& FindUnknownFieldString(const google::protobuf::Message& message, const UnknownFieldFilter& accept);

} // namespace Quorvane
