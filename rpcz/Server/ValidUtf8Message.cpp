#include "rpcz/Server/ValidUtf8Message.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <vector>

#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {

void MakeMessageTextsValidUtf8(google::protobuf::Message& message)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->type() == FieldDescriptor::TYPE_STRING) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
                    const std::string text = reflection->GetRepeatedString(message, field, i);
                    if (!IsValidUtf8(text))
                        reflection->SetRepeatedString(&message, field, i, MakeValidUtf8(text));
                }
            } else {
                const std::string text = reflection->GetString(message, field);
                if (!IsValidUtf8(text))
                    reflection->SetString(&message, field, MakeValidUtf8(text));
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    MakeMessageTextsValidUtf8(*reflection->MutableRepeatedMessage(&message, field, i));
            } else {
                MakeMessageTextsValidUtf8(*reflection->MutableMessage(&message, field));
            }
        }
    }
}

} // namespace Quorvane
