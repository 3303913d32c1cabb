#pragma once

// The source tree and protoc's decoding of a written message, for the
// tests that check a stored form as protoc prints it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/ToolRun.h"

namespace Quorvane::TestSupport {

// The root of the source tree (the folder holding core/ and tests/).
inline std::filesystem::path SourceRoot()
{
    return std::filesystem::weakly_canonical(std::filesystem::path(__FILE__).parent_path() / ".." / "..");
}

// What protoc prints for `bytes` decoded as message `type` of `protoFile`
// (a path below core/), with "(the tool failed)" after it when protoc fails.
inline std::string DecodeWithProtoc(const std::string& bytes, const std::string& type, const std::string& protoFile)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("protoc-decode-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string decoded =
        RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(), "--decode=" + type, protoFile},
                file.string(), true)
            .Transcript();
    std::filesystem::remove(file);
    return decoded;
}

} // namespace Quorvane::TestSupport
