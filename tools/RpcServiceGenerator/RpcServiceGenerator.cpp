/*
 * Generates a header and source pair for each schema file that declares services. Generate parses
 * the parameters, refuses names and method kinds the generated classes cannot carry, picks one of
 * two writers by mode, and sends the writer's text to protoc's output context. Checks run before
 * the first file is opened, so a refused schema produces no output. Failures travel back as false
 * with a reason in the error string.
 */
#include "RpcServiceGenerator.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "CppNames.h"
#include "ServiceBaseWriter.h"
#include "StubWriter.h"

namespace Quorvane {

namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::ServiceDescriptor;

// Operations of the generated classes that an RPC method must not shadow:
// the service bases' and the stubs'.
const std::set<std::string> kBaseReservedNames = {
    "descriptor", "GetDescriptor", "GetRequestPrototype", "GetResponsePrototype", "call_method",
};
const std::set<std::string> kStubReservedNames = {
    "descriptor", "channel", "service_name", "owns_channel",
};

// Creates one output file and copies the text into the buffers its stream lends out. The caller of
// Open owns the stream, hence the unique_ptr. Empty text skips the loop and still succeeds.
bool Write(google::protobuf::compiler::GeneratorContext* context, const std::string& name,
           const std::string& text, std::string* error)
{
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream(context->Open(name));
    if (!stream) {
        *error = "cannot open " + name;
        return false;
    }
    size_t written = 0;
    // Next chooses the buffer size, so the text may need several rounds: 10000 bytes through
    // 8192-byte buffers go as 8192 and then 1808.
    while (written < text.size()) {
        void* buffer = nullptr;
        int size = 0;
        if (!stream->Next(&buffer, &size)) {
            *error = "cannot write " + name;
            return false;
        }
        const size_t chunk = std::min(static_cast<size_t>(size), text.size() - written);
        std::copy_n(text.data() + written, chunk, static_cast<char*>(buffer));
        written += chunk;
        // A lent buffer counts as written in full unless its tail is given back; in the example
        // above 6384 bytes are returned, which would otherwise end the file as garbage.
        if (chunk < static_cast<size_t>(size))
            stream->BackUp(size - static_cast<int>(chunk));
    }
    return true;
}

// Stops at the first offending method and names it in full in the error. A reserved name is
// compared exactly, including case.
bool CheckNames(const FileDescriptor* file, bool stubs, std::string* error)
{
    const std::set<std::string>& reserved = stubs ? kStubReservedNames : kBaseReservedNames;
    for (int s = 0; s < file->service_count(); ++s) {
        const ServiceDescriptor* service = file->service(s);
        for (int m = 0; m < service->method_count(); ++m) {
            const std::string& name = service->method(m)->name();
            if (reserved.count(name) != 0) {
                *error = service->full_name() + "." + name
                    + (stubs ? ": the method's name is an operation of the stub"
                             : ": the method's name is an operation of the service base");
                return false;
            }
            if (stubs && name == service->name() + "_Stub") {
                *error = service->full_name() + "." + name + ": a method named as its stub";
                return false;
            }
            // In C++ a member function cannot bear its class's name, which is reserved for the
            // constructor; the service base is named after the service.
            if (name == service->name()) {
                *error = service->full_name() + "." + name + ": a method named as its service";
                return false;
            }
            // The generated signatures carry one request and one reply, which leaves no place for
            // a stream in either direction.
            if (service->method(m)->client_streaming() || service->method(m)->server_streaming()) {
                *error = service->full_name() + "." + name + ": streaming methods are not supported";
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool RpcServiceGenerator::Generate(const FileDescriptor* file, const std::string& parameter,
                                   google::protobuf::compiler::GeneratorContext* context,
                                   std::string* error) const
{
    std::vector<std::pair<std::string, std::string>> options;
    google::protobuf::compiler::ParseGeneratorParameter(parameter, &options);
    std::string mode = "server";
    std::string sourcePrefix;
    // A key given twice keeps its last value, and an unknown key fails even for a file without
    // services, because the options are read first.
    for (const auto& [key, value] : options) {
        if (key == "mode")
            mode = value;
        else if (key == "source_prefix")
            sourcePrefix = value;
        else {
            *error = "unknown parameter \"" + key + "\"";
            return false;
        }
    }
    if (mode != "server" && mode != "client") {
        *error = "unknown mode \"" + mode + "\" (known: server, client)";
        return false;
    }
    if (file->service_count() == 0)
        return true;
    const bool stubs = mode == "client";
    if (!CheckNames(file, stubs, error))
        return false;

    // The prefix is joined as it stands: "core/" gives "core/API/X", while "core" would give
    // "coreAPI/X".
    const std::string stem = sourcePrefix + CppNames::StemOf(file->name());
    if (stubs) {
        const StubWriter writer(file, stem);
        // The && keeps the source from being written once the header has failed, so the error
        // keeps the first reason.
        return Write(context, writer.HeaderName(), writer.Header(), error)
            && Write(context, writer.SourceName(), writer.Source(), error);
    }
    const ServiceBaseWriter writer(file, stem);
    return Write(context, writer.HeaderName(), writer.Header(), error)
        && Write(context, writer.SourceName(), writer.Source(), error);
}

} // namespace Quorvane
