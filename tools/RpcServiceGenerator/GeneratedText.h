#pragma once

#include <string>

namespace google::protobuf {
class FileDescriptor;
class MethodDescriptor;
}

namespace Quorvane {

// The pieces of text that the generator's writers (service bases and
// stubs) share.
namespace GeneratedText {

// The first line of every generated file.
std::string Banner(const google::protobuf::FileDescriptor* file);
// "namespace <ns> {" and its end; nothing for a file without a package.
std::string OpenNamespace(const std::string& ns);
std::string CloseNamespace(const std::string& ns);
// The fully qualified request and response classes of a method.
std::string RequestType(const google::protobuf::MethodDescriptor* method);
std::string ResponseType(const google::protobuf::MethodDescriptor* method);
// The start of a generated source: the banner, its header, the includes,
// and in an anonymous namespace (left open for the writer's own helpers)
// `Fatal`, which logs at protobuf's fatal level naming `sourceStem`, and
// `FindService`, which finds a service of the file in the generated pool.
std::string SourcePreamble(const google::protobuf::FileDescriptor* file, const std::string& headerName,
                           const std::string& sourceStem);

} // namespace GeneratedText

} // namespace Quorvane
