#include "rpcz/Server/ValidUtf8Message.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Storage/ObjectInfo.pb.h"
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
    // The same fields as read by the check, with what it needs of each
    // descriptor (asking a descriptor its type is not free).
    struct Checked {
        enum Kind { kText, kMessage, kMap };
        const FieldDescriptor* field;
        Kind kind;
        bool repeated;
        const Descriptor* messageType;
    };
    std::vector<Checked> checked;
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
            if (field->type() == FieldDescriptor::TYPE_STRING) {
                entry->second.fields.push_back(field);
                entry->second.checked.push_back({field, TextFields::Checked::kText, field->is_repeated(), nullptr});
            } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                entry->second.fields.push_back(field);
                entry->second.checked.push_back({field,
                                                 field->is_map() ? TextFields::Checked::kMap
                                                                 : TextFields::Checked::kMessage,
                                                 field->is_repeated(), field->message_type()});
            }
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

bool AllValidUtf8(const google::protobuf::RepeatedPtrField<std::string>& texts)
{
    for (const std::string& text : texts) {
        if (!IsValidUtf8(text))
            return false;
    }
    return true;
}

// The texts of an object info, read through its own accessors: it carries
// the texts of every record of a page, and reflection costs many times the
// check itself. Every string field of ObjectInfo must be listed here.
bool InfoTextsAreValidUtf8(const ZarnProtocolMessage::ObjectInfo& info)
{
    return IsValidUtf8(info.name()) && IsValidUtf8(info.original_file_path()) && AllValidUtf8(info.genre())
           && AllValidUtf8(info.instrument_main_category()) && AllValidUtf8(info.instrument_sub_category())
           && IsValidUtf8(info.author()) && AllValidUtf8(info.song_title()) && AllValidUtf8(info.song_artist())
           && AllValidUtf8(info.tag()) && IsValidUtf8(info.collection_name()) && IsValidUtf8(info.note())
           && IsValidUtf8(info.product()) && AllValidUtf8(info.additional_type());
}

// Whether every text of `message` is valid UTF-8 already, read without
// changing anything. Almost every message is, so this runs before the
// repairing walk, and nothing is written or copied. False also when the
// message has extensions or map entries, which only the repairing walk
// reads.
bool TextsAreValidUtf8(const Message& message, const TextFields& texts, std::string& scratch);

// How the messages of one type are checked, found once for a field rather
// than once per message.
class NestedCheck {
public:
    explicit NestedCheck(const Descriptor* type)
    {
        static const Descriptor* const sInfoType = ZarnProtocolMessage::ObjectInfo::descriptor();
        if (type == sInfoType)
            mIsInfo = true;
        else
            mTexts = &TextFieldsOf(type);
    }

    bool IsValid(const Message& message, std::string& scratch) const
    {
        // A generated ObjectInfo, not a dynamic message of its type, which has
        // a reflection of its own.
        static const Reflection* const sInfoReflection = ZarnProtocolMessage::ObjectInfo::GetReflection();
        if (mIsInfo && message.GetReflection() == sInfoReflection)
            return InfoTextsAreValidUtf8(static_cast<const ZarnProtocolMessage::ObjectInfo&>(message));
        return TextsAreValidUtf8(message, mTexts != nullptr ? *mTexts : TextFieldsOf(message.GetDescriptor()), scratch);
    }

private:
    bool mIsInfo = false;
    const TextFields* mTexts = nullptr;
};

bool TextsAreValidUtf8(const Message& message, const TextFields& texts, std::string& scratch)
{
    if (texts.hasExtensions)
        return false;
    const Reflection& reflection = *message.GetReflection();
    for (const TextFields::Checked& checked : texts.checked) {
        const FieldDescriptor* field = checked.field;
        switch (checked.kind) {
        case TextFields::Checked::kText:
            if (!checked.repeated) {
                if (!IsValidUtf8(reflection.GetStringReference(message, field, &scratch)))
                    return false;
                break;
            }
            for (int i = 0, size = reflection.FieldSize(message, field); i < size; ++i) {
                if (!IsValidUtf8(reflection.GetRepeatedStringReference(message, field, i, &scratch)))
                    return false;
            }
            break;
        case TextFields::Checked::kMap:
            if (reflection.FieldSize(message, field) > 0)
                return false;
            break;
        case TextFields::Checked::kMessage:
            if (checked.repeated) {
                const int size = reflection.FieldSize(message, field);
                if (size == 0)
                    break;
                const NestedCheck check(checked.messageType);
                for (int i = 0; i < size; ++i) {
                    if (!check.IsValid(reflection.GetRepeatedMessage(message, field, i), scratch))
                        return false;
                }
            } else if (reflection.HasField(message, field)
                       && !NestedCheck(checked.messageType).IsValid(reflection.GetMessage(message, field), scratch)) {
                return false;
            }
            break;
        }
    }
    return true;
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
    std::string scratch;
    if (!NestedCheck(message.GetDescriptor()).IsValid(message, scratch))
        MakeTextsValidUtf8(message);
}

} // namespace Quorvane
