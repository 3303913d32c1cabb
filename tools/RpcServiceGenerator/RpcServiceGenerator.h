#pragma once

#include <google/protobuf/compiler/code_generator.h>

#include <cstdint>
#include <string>

namespace Quorvane {

// The protoc plugin that writes the RPC service code of a schema file with
// services (files without services give nothing).
//
// Parameters, comma-separated (--rpcz_out=<parameters>:<folder>):
//   mode=server          the service bases (the default);
//   mode=client          the client stubs ("<stem>.stub.h" and ".cc");
//   source_prefix=<dir/> put before the registered name to form the path of
//                        the generated pair, e.g. "core/" turns
//                        "API/Message/ClientMessages.proto" into
//                        "core/API/Message/ClientMessages.rpcz.h" and ".cc".
class RpcServiceGenerator : public google::protobuf::compiler::CodeGenerator {
public:
    bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                  google::protobuf::compiler::GeneratorContext* context,
                  std::string* error) const override;

    uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }
};

} // namespace Quorvane
