/*
 * Builds the C++ text of the client stubs for one schema file and returns it as strings; nothing
 * here touches the disk. Header and Source walk the services of the file in the same order and
 * pass each to ClassDeclaration or ClassDefinition. Those two take class names and method
 * signatures from the same helpers, which keeps a declaration and its definition alike. In the
 * generated code both forms of a method end in the channel's call_method: the asynchronous one
 * passes its arguments on, the blocking one brings its own rpc and waits for it.
 */
#include "StubWriter.h"

#include <google/protobuf/descriptor.h>

#include <utility>

#include "CppNames.h"
#include "GeneratedText.h"

namespace Quorvane {

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using GeneratedText::Banner;
using GeneratedText::CloseNamespace;
using GeneratedText::OpenNamespace;
using GeneratedText::RequestType;
using GeneratedText::ResponseType;

// Constructors, destructor and method owners in both outputs are built from this name, so a change
// here renames them together.
std::string StubName(const ServiceDescriptor* service)
{
    return service->name() + "_Stub";
}

// The owner is empty for the declaration inside the class and the class name plus "::" for the
// definition. The indent applies to the second line alone: the caller writes the indent of the
// first line and whatever follows the closing bracket.
std::string AsynchronousSignature(const MethodDescriptor* method, const std::string& owner, const std::string& indent)
{
    return "void " + owner + method->name() + "(const " + RequestType(method) + "& request, "
        + ResponseType(method) + "* response,\n" + indent + "::rpcz::rpc* rpc, ::rpcz::closure* done)";
}

// withDefault is true for the declaration alone, because C++ rejects a default argument repeated
// in the definition. The argument count separates the two forms: a call with two or three
// arguments can match only this one, a call with four only the asynchronous one.
std::string BlockingSignature(const MethodDescriptor* method, const std::string& owner, const std::string& indent,
                              bool withDefault)
{
    return "void " + owner + method->name() + "(const " + RequestType(method) + "& request, "
        + ResponseType(method) + "* response,\n" + indent + "::std::int64_t deadline_ms"
        + (withDefault ? " = -1" : "") + ")";
}

std::string ClassDeclaration(const ServiceDescriptor* service)
{
    const std::string name = StubName(service);
    std::string text;
    text += "// The client side of " + service->full_name() + ".\n";
    text += "class " + name + " {\n";
    text += "public:\n";
    text += "    // The service's name as its descriptor gives it (\"" + service->name() + "\").\n";
    text += "    explicit " + name + "(::rpcz::rpc_channel* channel, bool owns_channel = false);\n";
    text += "    // For a server that registered the service under another name.\n";
    text += "    " + name + "(::rpcz::rpc_channel* channel, const ::std::string& service_name,\n";
    text += "        bool owns_channel = false);\n";
    text += "    // The same for a literal name (which would otherwise be taken for the\n";
    text += "    // owning flag).\n";
    // The conversion of a pointer to bool ranks above the one to std::string, hence this exact
    // overload. Its body is in the header, so ClassDefinition must not define it again.
    text += "    " + name + "(::rpcz::rpc_channel* channel, const char* service_name, bool owns_channel = false)\n";
    text += "        : " + name + "(channel, ::std::string(service_name), owns_channel)\n";
    text += "    {\n";
    text += "    }\n";
    text += "    // Deletes the channel when the stub owns it.\n";
    text += "    ~" + name + "();\n";
    // Two copies of an owning stub would both delete the same channel.
    text += "    " + name + "(const " + name + "&) = delete;\n";
    text += "    " + name + "& operator=(const " + name + "&) = delete;\n\n";
    text += "    // The service's descriptor; the first call (on any thread, once) looks\n";
    text += "    // it up in the generated pool and ends the process when the schema file\n";
    text += "    // is not linked.\n";
    text += "    static const ::google::protobuf::ServiceDescriptor* descriptor();\n\n";
    text += "    ::rpcz::rpc_channel* channel() const { return channel_; }\n";
    text += "    const ::std::string& service_name() const { return service_name_; }\n";
    text += "    bool owns_channel() const { return owns_channel_; }\n\n";
    text += "    // Every method twice, in the order of the service description:\n";
    text += "    // - asynchronous: returns once the request is on its way; the rpc\n";
    text += "    //   (INACTIVE, its deadline set by the caller), the response (may be\n";
    text += "    //   null) and `done` (may be null) must live until the call has\n";
    text += "    //   completed; `done` then runs on a worker of the channel's\n";
    text += "    //   application, after the rpc has been signalled;\n";
    text += "    // - blocking: returns with the response parsed once the reply is in;\n";
    text += "    //   throws rpcz::rpc_error when the call ends with any other status\n";
    text += "    //   than OK (deadline_ms -1: no deadline).\n";
    text += "    // Both pass on what the channel throws before anything is sent.\n";
    for (int i = 0; i < service->method_count(); ++i) {
        const MethodDescriptor* method = service->method(i);
        text += "    " + AsynchronousSignature(method, "", "        ") + ";\n";
        text += "    " + BlockingSignature(method, "", "        ", true) + ";\n";
    }
    text += "\n";
    text += "private:\n";
    // Members are initialised in the order declared here; the initialiser lists in ClassDefinition
    // follow the same order and should change with it.
    text += "    ::rpcz::rpc_channel* channel_;\n";
    text += "    ::std::string service_name_;\n";
    text += "    bool owns_channel_;\n";
    text += "};\n\n";
    return text;
}

std::string ClassDefinition(const ServiceDescriptor* service)
{
    const std::string name = StubName(service);
    const std::string owner = name + "::";
    std::string text;

    text += "const ::google::protobuf::ServiceDescriptor* " + owner + "descriptor()\n";
    text += "{\n";
    // A function-local static is initialised once even when several threads arrive together. The
    // service is found by its index within the schema file, and __LINE__ expands to a line of the
    // generated source.
    text += "    static const ::google::protobuf::ServiceDescriptor* const found =\n";
    text += "        FindService(" + std::to_string(service->index()) + ", __LINE__);\n";
    text += "    return found;\n";
    text += "}\n\n";

    text += owner + name + "(::rpcz::rpc_channel* channel, bool owns_channel)\n";
    text += "    : channel_(channel)\n";
    // This is the short name, without the package. Constructing a stub this way therefore already
    // triggers the descriptor lookup, while the constructor below leaves it to the first call.
    text += "    , service_name_(descriptor()->name())\n";
    text += "    , owns_channel_(owns_channel)\n";
    text += "{\n";
    text += "}\n\n";

    text += owner + name + "(::rpcz::rpc_channel* channel, const ::std::string& service_name,\n";
    text += "    bool owns_channel)\n";
    text += "    : channel_(channel)\n";
    text += "    , service_name_(service_name)\n";
    text += "    , owns_channel_(owns_channel)\n";
    text += "{\n";
    text += "}\n\n";

    text += owner + "~" + name + "()\n";
    text += "{\n";
    text += "    if (owns_channel_)\n";
    text += "        delete channel_;\n";
    text += "}\n\n";

    for (int i = 0; i < service->method_count(); ++i) {
        const MethodDescriptor* method = service->method(i);
        // The position is written into the text as a number: the third method becomes
        // descriptor()->method(2). Stubs must be generated again when methods are reordered in the
        // schema.
        const std::string index = std::to_string(i);
        text += AsynchronousSignature(method, owner, "    ") + "\n";
        text += "{\n";
        text += "    channel_->call_method(service_name_, descriptor()->method(" + index
            + "), request, response, rpc, done);\n";
        text += "}\n\n";
        text += BlockingSignature(method, owner, "    ", false) + "\n";
        text += "{\n";
        // The rpc lives on the stack of the generated method, so the method must not return before
        // the call has completed; the wait() below ensures that.
        text += "    ::rpcz::rpc rpc;\n";
        // The deadline has to be set before call_method, which starts the call.
        text += "    rpc.set_deadline_ms(deadline_ms);\n";
        text += "    channel_->call_method(service_name_, descriptor()->method(" + index
            + "), request, response, &rpc, nullptr);\n";
        text += "    rpc.wait();\n";
        text += "    if (!rpc.ok())\n";
        text += "        throw ::rpcz::rpc_error(rpc);\n";
        text += "}\n\n";
    }
    return text;
}

} // namespace

// The descriptor is kept as a plain pointer and not owned, so it must outlive the writer.
StubWriter::StubWriter(const FileDescriptor* file, std::string sourceStem)
    : mFile(file)
    , mSourceStem(std::move(sourceStem))
{
}

std::string StubWriter::Header() const
{
    const std::string ns = CppNames::NamespaceOf(mFile);
    std::string text = Banner(mFile);
    // Continues the comment block begun by the banner, so the notes on threads and lifetimes
    // belong to the same block at the top of the header.
    text += "//\n";
    text += "// A stub keeps no state between calls and takes no lock: any thread may\n";
    text += "// call it, several at once (each call has its own rpc). The channel and\n";
    text += "// its application must outlive every call sent through the stub.\n";
    text += "#pragma once\n\n";
    text += "#include <cstdint>\n";
    text += "#include <string>\n\n";
    text += "#include \"" + CppNames::MessageHeaderOf(mFile->name()) + "\"\n";
    text += "#include \"rpcz/closure.h\"\n";
    text += "#include \"rpcz/rpc.h\"\n";
    text += "#include \"rpcz/rpc_channel.h\"\n";
    text += "#include \"rpcz/rpc_error.h\"\n\n";
    // A forward declaration is enough, since the header uses ServiceDescriptor only through a
    // pointer; it spares users of the stub the descriptor header.
    text += "namespace google::protobuf {\n";
    text += "class ServiceDescriptor;\n";
    text += "}\n\n";
    text += OpenNamespace(ns);
    for (int i = 0; i < mFile->service_count(); ++i)
        text += ClassDeclaration(mFile->service(i));
    text += CloseNamespace(ns);
    return text;
}

std::string StubWriter::Source() const
{
    const std::string ns = CppNames::NamespaceOf(mFile);
    std::string text = GeneratedText::SourcePreamble(mFile, HeaderName(), mSourceStem);
    // Closes the unnamed namespace that the preamble leaves open; without it the stub classes
    // would be defined inside that namespace.
    text += "} // namespace\n\n";
    text += OpenNamespace(ns);
    for (int i = 0; i < mFile->service_count(); ++i)
        text += ClassDefinition(mFile->service(i));
    text += CloseNamespace(ns);
    return text;
}

} // namespace Quorvane
