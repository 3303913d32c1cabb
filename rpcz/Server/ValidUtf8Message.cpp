#include "rpcz/Server/ValidUtf8Message.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The fields of a message type that can hold texts: strings and messages.
// Numbers, enums, booleans and bytes are never looked at.
struct TextFields {
    std::vector<const FieldDescriptor*> fields;
    // Extensions are not in the descriptor's field list: such a message is
    // walked by the fields it has set.
    bool hasExtensions = false;
};

// Made once per type and thread, so that a response of many records does not
// go through every field of every record.
const TextFields& TextFieldsOf(const Descriptor* descriptor)
{
    thread_local std::unordered_map<const Descriptor*, TextFields> sCache;
    auto [entry, added] = sCache.try_emplace(descriptor);
    if (added) {
        for (int i = 0; i < descriptor->field_count(); ++i) {
            const FieldDescriptor* field = descriptor->field(i);
            if (field->type() == FieldDescriptor::TYPE_STRING || field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                entry->second.fields.push_back(field);
        }
        entry->second.hasExtensions = descriptor->extension_range_count() > 0;
    }
    return entry->second;
}

void MakeTextsValidUtf8(Message& message);

// Texts are read in place and copied only when one must be repaired. A
// singular text that is not set reads as its default, which is valid; a
// singular message that is not set is left unset.
void MakeFieldValidUtf8(Message& message, const Reflection& reflection, const FieldDescriptor* field,
                        std::string& scratch)
{
    if (field->type() == FieldDescriptor::TYPE_STRING) {
        if (field->is_repeated()) {
            const int size = reflection.FieldSize(message, field);
            for (int i = 0; i < size; ++i) {
                const std::string& text = reflection.GetRepeatedStringReference(message, field, i, &scratch);
                if (!IsValidUtf8(text))
                    reflection.SetRepeatedString(&message, field, i, MakeValidUtf8(text));
            }
        } else {
            const std::string& text = reflection.GetStringReference(message, field, &scratch);
            if (!IsValidUtf8(text))
                reflection.SetString(&message, field, MakeValidUtf8(text));
        }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        if (field->is_repeated()) {
            const int size = reflection.FieldSize(message, field);
            for (int i = 0; i < size; ++i)
                MakeTextsValidUtf8(*reflection.MutableRepeatedMessage(&message, field, i));
        } else if (reflection.HasField(message, field)) {
            MakeTextsValidUtf8(*reflection.MutableMessage(&message, field));
        }
    }
}

void MakeTextsValidUtf8(Message& message)
{
    const Reflection& reflection = *message.GetReflection();
    const TextFields& texts = TextFieldsOf(message.GetDescriptor());
    std::string scratch;
    if (texts.hasExtensions) {
        std::vector<const FieldDescriptor*> fields;
        reflection.ListFields(message, &fields);
        for (const FieldDescriptor* field : fields)
            MakeFieldValidUtf8(message, reflection, field, scratch);
        return;
    }
    for (const FieldDescriptor* field : texts.fields)
        MakeFieldValidUtf8(message, reflection, field, scratch);
}

} // namespace

void MakeMessageTextsValidUtf8(google::protobuf::Message& message)
{
    MakeTextsValidUtf8(message);
}

} // namespace Quorvane
