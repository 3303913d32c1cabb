#pragma once

#include <string>

namespace google::protobuf {
class FileDescriptor;
}

namespace Quorvane {

// Writes the server-side service bases of one schema file: one class per
// service, in the file's package and named as the service, that implements
// rpcz::service (descriptor, prototypes, dispatch by method index) and has
// one virtual method per RPC method whose default answers
// METHOD_NOT_IMPLEMENTED.
//
// `sourceStem` is the path of the generated pair without its extension
// ("core/API/Message/ClientMessages"): the header is included by that path
// plus ".rpcz.h", and fatal messages name the stem as their source.
class ServiceBaseWriter {
public:
    ServiceBaseWriter(const google::protobuf::FileDescriptor* file, std::string sourceStem);

    std::string HeaderName() const { return mSourceStem + ".rpcz.h"; }
    std::string SourceName() const { return mSourceStem + ".rpcz.cc"; }

    std::string Header() const;
    std::string Source() const;

private:
    const google::protobuf::FileDescriptor* mFile;
    std::string mSourceStem;
};

} // namespace Quorvane
