/*
 * Builds, as strings, the C++ header and source of abstract-like service bases whose methods
 * answer with an error until overridden. Header and Source each walk the file's services in order,
 * one emitting class declarations and the other the matching definitions. MethodSignature and the
 * request and response type helpers serve both sides, which keeps declarations, definitions and
 * dispatch in agreement. In the generated code an incoming call is mapped from its method
 * descriptor to an index, and a switch on that index picks the prototype or the virtual method.
 */
#include "ServiceBaseWriter.h"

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

// `indent` starts the continuation line.
std::string MethodSignature(const MethodDescriptor* method, const std::string& owner,
                            bool namedRequest, const std::string& indent)
{
    // An empty owner gives the in-class form, "Name::" the out-of-class one. Definitions leave the
    // request unnamed because the default bodies do not use it, which avoids unused-parameter
    // warnings in the generated source.
    return "void " + owner + method->name() + "(const " + RequestType(method) + "&"
        + (namedRequest ? " request" : "") + ",\n" + indent + "::rpcz::reply<"
        + ResponseType(method) + "> response)";
}

// Declares exactly what ClassDefinition defines, so a member added here needs its body there, or
// users of the generated code fail to link.
std::string ClassDeclaration(const ServiceDescriptor* service)
{
    const std::string& name = service->name();
    std::string text;
    text += "class " + name + " : public ::rpcz::service {\n";
    text += "public:\n";
    text += "    " + name + "() = default;\n";
    text += "    " + name + "(const " + name + "&) = delete;\n";
    text += "    " + name + "& operator=(const " + name + "&) = delete;\n";
    text += "    ~" + name + "() override;\n\n";
    text += "    // The service's descriptor; the first call (on any thread) looks it up\n";
    text += "    // in the generated pool, every call returns the same descriptor.\n";
    text += "    static const ::google::protobuf::ServiceDescriptor* descriptor();\n\n";
    text += "    const ::google::protobuf::ServiceDescriptor* GetDescriptor() override;\n";
    text += "    const ::google::protobuf::Message& GetRequestPrototype(\n";
    text += "        const ::google::protobuf::MethodDescriptor* method) const override;\n";
    text += "    const ::google::protobuf::Message& GetResponsePrototype(\n";
    text += "        const ::google::protobuf::MethodDescriptor* method) const override;\n";
    text += "    // Takes ownership of the channel and hands it to the method in its reply.\n";
    text += "    void call_method(const ::google::protobuf::MethodDescriptor* method,\n";
    text += "        const ::google::protobuf::Message& request, ::rpcz::server_channel* channel) override;\n";
    text += "\n";
    text += "    // The methods in the order of the service description. Each answers\n";
    text += "    // once through its reply; the defaults answer METHOD_NOT_IMPLEMENTED.\n";
    for (int i = 0; i < service->method_count(); ++i)
        text += "    virtual " + MethodSignature(service->method(i), "", true, "        ") + ";\n";
    text += "};\n\n";
    return text;
}

// Emits one of the two prototype lookups; `which` names the function and `request` selects the
// message type, so the two must be passed as a matching pair.
std::string PrototypeFunction(const ServiceDescriptor* service, const char* which, bool request)
{
    std::string text;
    text += "const ::google::protobuf::Message& " + service->name() + "::" + which + "(\n";
    text += "    const ::google::protobuf::MethodDescriptor* method) const\n";
    text += "{\n";
    text += "    switch (MethodIndex(method, descriptor())) {\n";
    for (int i = 0; i < service->method_count(); ++i) {
        const MethodDescriptor* method = service->method(i);
        // The loop position equals the descriptor's own index, the value MethodIndex returns: the
        // second method in the schema is case 1 here and in call_method.
        text += "    case " + std::to_string(i) + ":\n";
        text += "        return " + (request ? RequestType(method) : ResponseType(method))
            + "::default_instance();\n";
    }
    text += "    default:\n";
    text += "        break;\n";
    text += "    }\n";
    // Reached through the default case, when MethodIndex gives -1 for a null method or one of
    // another service.
    text += "    Fatal(__LINE__, \"Bad method index; this should never happen.\");\n";
    text += "}\n\n";
    return text;
}

std::string ClassDefinition(const ServiceDescriptor* service)
{
    const std::string& name = service->name();
    const std::string owner = name + "::";
    std::string text;
    text += name + "::~" + name + "() = default;\n\n";

    text += "const ::google::protobuf::ServiceDescriptor* " + name + "::descriptor()\n";
    text += "{\n";
    // A function-local static is initialised once even under concurrent first calls. Looking the
    // service up on first use, not during static initialisation, also avoids depending on the
    // order in which generated files register their descriptors.
    text += "    static const ::google::protobuf::ServiceDescriptor* const found =\n";
    // The service's position in its file is fixed into the text at generation time: the third
    // service gets FindService(2, __LINE__). Reordering services in the schema therefore calls for
    // regenerating this source along with the message code.
    text += "        FindService(" + std::to_string(service->index()) + ", __LINE__);\n";
    text += "    return found;\n";
    text += "}\n\n";

    text += "const ::google::protobuf::ServiceDescriptor* " + name + "::GetDescriptor()\n";
    text += "{\n";
    text += "    return descriptor();\n";
    text += "}\n\n";

    text += PrototypeFunction(service, "GetRequestPrototype", true);
    text += PrototypeFunction(service, "GetResponsePrototype", false);

    // The dispatcher: each case converts the generic request to the method's own class, wraps the
    // channel in a reply typed for its response, and calls the method.
    text += "void " + name + "::call_method(const ::google::protobuf::MethodDescriptor* method,\n";
    text += "    const ::google::protobuf::Message& request, ::rpcz::server_channel* channel)\n";
    text += "{\n";
    text += "    switch (MethodIndex(method, descriptor())) {\n";
    for (int i = 0; i < service->method_count(); ++i) {
        const MethodDescriptor* method = service->method(i);
        text += "    case " + std::to_string(i) + ":\n";
        // The call is unqualified and the method virtual, so it reaches the override of a derived
        // class and falls to the default body below only when there is none.
        text += "        " + method->name() + "(RequestAs<" + RequestType(method)
            + ">(request, __LINE__),\n";
        text += "            ::rpcz::reply<" + ResponseType(method) + ">(channel));\n";
        text += "        return;\n";
    }
    text += "    default:\n";
    text += "        break;\n";
    text += "    }\n";
    text += "    Fatal(__LINE__, \"Bad method index; this should never happen.\");\n";
    text += "}\n\n";

    // Default bodies let an implementation override just some of the methods; a call to one of the
    // others still gets an error answer.
    for (int i = 0; i < service->method_count(); ++i) {
        const MethodDescriptor* method = service->method(i);
        text += MethodSignature(method, owner, false, "    ") + "\n";
        text += "{\n";
        text += "    response.send_error(::rpcz::rpc_response_header::METHOD_NOT_IMPLEMENTED,\n";
        text += "        \"Method " + method->name() + "() not implemented.\");\n";
        text += "}\n\n";
    }
    return text;
}

} // namespace

// Keeps the descriptor as a pointer, so the file must outlive the writer; Generate uses the writer
// only within its own call.
ServiceBaseWriter::ServiceBaseWriter(const FileDescriptor* file, std::string sourceStem)
    : mFile(file)
    , mSourceStem(std::move(sourceStem))
{
}

std::string ServiceBaseWriter::Header() const
{
    const std::string ns = CppNames::NamespaceOf(mFile);
    std::string text = Banner(mFile);
    text += "//\n";
    text += "// An implementation derives from a base and overrides the methods it\n";
    text += "// serves. Methods run on the RPC worker thread that took the request and\n";
    text += "// answer exactly once through their reply; one that never answers leaves\n";
    text += "// the caller to its deadline.\n";
    text += "#pragma once\n\n";
    // The message header is named from the registered name alone. The source prefix moves only the
    // service pair, so protoc's message output must be reachable on the include path without it.
    text += "#include \"" + CppNames::MessageHeaderOf(mFile->name()) + "\"\n";
    text += "#include \"rpcz/proto/rpcz.pb.h\"\n";
    text += "#include \"rpcz/reply.h\"\n";
    text += "#include \"rpcz/service.h\"\n\n";
    // The classes sit in the package's namespace, the same one Source opens; a mismatch would
    // leave the definitions without their declarations.
    text += OpenNamespace(ns);
    for (int i = 0; i < mFile->service_count(); ++i)
        text += ClassDeclaration(mFile->service(i));
    text += CloseNamespace(ns);
    return text;
}

std::string ServiceBaseWriter::Source() const
{
    const std::string ns = CppNames::NamespaceOf(mFile);
    // The preamble ends inside an open anonymous namespace, so the helpers appended next are local
    // to the generated source and can call its Fatal.
    std::string text = GeneratedText::SourcePreamble(mFile, HeaderName(), mSourceStem);
    text += "// The method's index, or -1 for a method of another service.\n";
    text += "int MethodIndex(const ::google::protobuf::MethodDescriptor* method,\n";
    text += "    const ::google::protobuf::ServiceDescriptor* service)\n";
    text += "{\n";
    // Compares service descriptors by address, which works because a descriptor pool holds one
    // object per service. The null test comes first so that a missing method gives -1.
    text += "    return method != nullptr && method->service() == service ? method->index() : -1;\n";
    text += "}\n\n";
    text += "template <typename Request>\n";
    // Takes the line as an argument so that a failure names the dispatch case that passed the
    // request, not this shared template.
    text += "const Request& RequestAs(const ::google::protobuf::Message& request, int line)\n";
    text += "{\n";
    // The static_cast checks nothing itself, so the descriptor comparison has to come before it.
    text += "    if (request.GetDescriptor() != Request::descriptor())\n";
    text += "        Fatal(line, \"Bad request type; this should never happen.\");\n";
    text += "    return static_cast<const Request&>(request);\n";
    text += "}\n\n";
    // Closes the preamble's anonymous namespace before the package's opens; otherwise the class
    // definitions would land inside it and not match the header.
    text += "} // namespace\n\n";
    text += OpenNamespace(ns);
    for (int i = 0; i < mFile->service_count(); ++i)
        text += ClassDefinition(mFile->service(i));
    text += CloseNamespace(ns);
    return text;
}

} // namespace Quorvane
