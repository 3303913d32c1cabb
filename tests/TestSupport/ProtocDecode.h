#pragma once

// The source tree and protoc's decoding of a written message, for the
// tests that check a stored form as protoc prints it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/BuildPaths.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::TestSupport {

// The root of the source tree (the folder holding core/ and tests/).
inline std::filesystem::path SourceRoot()
{
    return BuildPaths::SourceRoot();
}

// What protoc prints for `bytes` decoded as message `type` of `protoFile`
// (a path below one of `protoRoots`, folders of the source tree searched in
// order for it and its imports), with "(the tool failed)" after it when
// protoc fails.
inline std::string DecodeWithProtoc(const std::string& bytes, const std::string& type, const std::string& protoFile,
                                    const std::vector<std::string>& protoRoots)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("protoc-decode-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> arguments = {"protoc"};
    for (const std::string& root : protoRoots)
        arguments.push_back("--proto_path=" + (SourceRoot() / root).string());
    arguments.push_back("--decode=" + type);
    arguments.push_back(protoFile);
    const std::string decoded = RunTool(arguments, file.string(), true).Transcript();
    std::filesystem::remove(file);
    return decoded;
}

// The same for a path below core/.
inline std::string DecodeWithProtoc(const std::string& bytes, const std::string& type, const std::string& protoFile)
{
    return DecodeWithProtoc(bytes, type, protoFile, {"core"});
}

// The same for a module's message (a path below Modules/, "Effects/X/XEffect.proto"), whose imports lie below
// core/.
inline std::string DecodeModuleMessageWithProtoc(const std::string& bytes, const std::string& type,
                                                 const std::string& protoFile)
{
    return DecodeWithProtoc(bytes, type, protoFile, {"core", "Modules"});
}

} // namespace Quorvane::TestSupport
