#pragma once

#include <string>

namespace google::protobuf {
class Descriptor;
class FileDescriptor;
}

namespace Quorvane {

// The C++ names that protoc's C++ generator gives to the entities of a
// schema file, so that generated service code can refer to its messages.
namespace CppNames {

// "ZarnProtocolMessage.CommonProduct" -> "ZarnProtocolMessage::CommonProduct";
// empty for a file without a package.
std::string NamespaceOf(const google::protobuf::FileDescriptor* file);

// The fully qualified class of a message, nested messages joined with "_"
// as protoc names them: "::ZarnProtocolMessage::Outer_Inner".
std::string QualifiedClassName(const google::protobuf::Descriptor* message);

// The registered name without ".proto": "API/Message/ClientMessages".
std::string StemOf(const std::string& registeredName);

// The header protoc writes for a registered name:
// "API/Message/ClientMessages.pb.h".
std::string MessageHeaderOf(const std::string& registeredName);

} // namespace CppNames

} // namespace Quorvane
