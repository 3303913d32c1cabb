/*
 * Hands the generator to protobuf's PluginMain, which speaks protoc's plugin protocol over stdin
 * and stdout.
 */
#include <google/protobuf/compiler/plugin.h>

#include "RpcServiceGenerator.h"

int main(int argc, char* argv[])
{
    Quorvane::RpcServiceGenerator generator;
    return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
