#pragma once

#include <string>

namespace google::protobuf {
class FileDescriptor;
}

namespace Quorvane {

// Writes the client stubs of one schema file: for each service a class
// "<Service>_Stub", in the file's package, that turns calls into requests
// over an rpcz::rpc_channel. A stub holds the channel, the service name sent
// in each request header and whether it owns (and deletes) the channel; it
// has two forms of every method, in the service's order: an asynchronous one
// that completes through a closure and a blocking one that throws
// rpcz::rpc_error when the call fails.
//
// `sourceStem` is the path of the generated pair without its extension
// ("API/Message/ClientMessages"): the header is included by that path plus
// ".stub.h", and fatal messages name the stem as their source.
class StubWriter {
public:
    StubWriter(const google::protobuf::FileDescriptor* file, std::string sourceStem);

    std::string HeaderName() const { return mSourceStem + ".stub.h"; }
    std::string SourceName() const { return mSourceStem + ".stub.cc"; }

    std::string Header() const;
    std::string Source() const;

private:
    const google::protobuf::FileDescriptor* mFile;
    std::string mSourceStem;
};

} // namespace Quorvane
