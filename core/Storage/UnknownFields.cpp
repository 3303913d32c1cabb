/*
 * Searches the fields that protobuf kept as unknown while parsing a message, using a caller's
 * predicate on the field number. The number and string lookups both build on the pointer lookup,
 * so they agree on which field is first.
 */
#include "Storage/UnknownFields.h"

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

namespace Quorvane {

namespace {

const std::string& SharedEmptyText()
{
    // Allocated once and not deleted, so returned references stay valid even during static
    // destruction at exit.
    static const std::string* const empty = new std::string();
    return *empty;
}

} // namespace

const google::protobuf::UnknownField* FindUnknownField(const google::protobuf::Message& message,
    const UnknownFieldFilter& accept)
{
    const google::protobuf::Reflection* reflection = message.GetReflection();
    // Calling an empty std::function would throw, so an empty filter counts as no match.
    if (reflection == nullptr || !accept)
        return nullptr;
    const google::protobuf::UnknownFieldSet& fields = reflection->GetUnknownFields(message);
    for (int i = 0; i < fields.field_count(); ++i) {
        const google::protobuf::UnknownField& field = fields.field(i);
        if (accept(field.number()))
            return &field;
    }
    return nullptr;
}

int FindUnknownFieldNumber(const google::protobuf::Message& message, const UnknownFieldFilter& accept)
{
    const google::protobuf::UnknownField* field = FindUnknownField(message, accept);
    return field != nullptr ? field->number() : -1;
}

const std::string& FindUnknownFieldString(const google::protobuf::Message& message, const UnknownFieldFilter& accept)
{
    const google::protobuf::UnknownField* field = FindUnknownField(message, accept);
    // The type is checked after the search: a first match of another wire type gives the empty
    // text, and later matches are not tried.
    if (field == nullptr || field->type() != google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED)
        return SharedEmptyText();
    return field->length_delimited();
}

} // namespace Quorvane
