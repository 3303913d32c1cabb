#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
} // namespace google::protobuf

namespace Quorvane {

// The stored message of a record's data type whose `name` follows the
// record's name: its storage type name, version and the number of its name
// field.
struct NameRewriteEntry {
    int dataType = 0;
    std::string_view typeName;
    int version = 0;
    int nameField = 1;
    std::unique_ptr<google::protobuf::Message> (*create)() = nullptr;
};

// The entry of a data type; null for the types whose files carry no name
// of their own (unknown, samples, multisamples, arpeggio patterns, piano
// types, wave tables).
const NameRewriteEntry* FindNameRewriteEntry(int dataType);

// Rewrites the name inside the stored message of a whole stored file held
// in memory with the name of its ObjectInfo. False, and `file` unchanged,
// when the data type has no entry or the file is not of the entry's type
// and version.
bool RewriteStoredName(int dataType, std::string& file);

} // namespace Quorvane
