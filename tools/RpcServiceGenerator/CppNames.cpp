/*
 * Turns schema names into the C++ spellings protoc's output uses, by plain string work on names
 * and descriptors.
 */
#include "CppNames.h"

#include <google/protobuf/descriptor.h>

namespace Quorvane::CppNames {

std::string NamespaceOf(const google::protobuf::FileDescriptor* file)
{
    std::string result;
    for (char c : file->package()) {
        if (c == '.')
            result += "::";
        else
            result += c;
    }
    return result;
}

std::string QualifiedClassName(const google::protobuf::Descriptor* message)
{
    std::string name = message->name();
    // Walks outwards and prepends each enclosing message: Inner becomes Middle_Inner, then
    // Outer_Middle_Inner.
    for (const google::protobuf::Descriptor* outer = message->containing_type(); outer != nullptr;
         outer = outer->containing_type())
        name = outer->name() + "_" + name;
    const std::string ns = NamespaceOf(message->file());
    // The leading "::" anchors lookup at the global namespace, whatever namespace the generated
    // code sits in.
    return ns.empty() ? "::" + name : "::" + ns + "::" + name;
}

std::string StemOf(const std::string& registeredName)
{
    const std::string suffix = ".proto";
    // The length test comes first, since the unsigned subtraction would wrap for a name shorter
    // than the suffix.
    if (registeredName.size() >= suffix.size()
        && registeredName.compare(registeredName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return registeredName.substr(0, registeredName.size() - suffix.size());
    return registeredName;
}

std::string MessageHeaderOf(const std::string& registeredName)
{
    return StemOf(registeredName) + ".pb.h";
}

} // namespace Quorvane::CppNames
