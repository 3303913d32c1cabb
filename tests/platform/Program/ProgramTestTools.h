#pragma once

// What the program tests share: files, a temporary root, the WAV sink's
// recording as it grows, an RPC client of the running program, shell
// commands and sox's figures.

#include "API/Message/ClientMessages.pb.h"
#include "rpcz/application.h"
#include "rpcz/application_options.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ProgramTestTools {

namespace fs = std::filesystem;

inline std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own under the system's temporary folder, removed at the end.
class TemporaryRoot {
public:
    TemporaryRoot()
    {
        std::string pattern = (fs::temp_directory_path() / "toviksynth-program-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()))
            mPath = buffer.data();
    }
    ~TemporaryRoot()
    {
        std::error_code error;
        if (!mPath.empty())
            fs::remove_all(mPath, error);
    }
    const fs::path& Path() const { return mPath; }

private:
    fs::path mPath;
};

inline std::uint32_t ReadLe32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline std::uint16_t ReadLe16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The frames the WAV sink has put in its file so far, as its header says
// (the sink rewrites the header after every append); 0 before there is one.
inline std::uint64_t RecordedFrames(const fs::path& wav)
{
    std::ifstream in(wav, std::ios::binary);
    std::string bytes(256, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::uint16_t blockAlign = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = ReadLe32(bytes, at + 4);
        if (id == "fmt " && at + 8 + 14 <= bytes.size())
            blockAlign = ReadLe16(bytes, at + 8 + 12);
        if (id == "data")
            return blockAlign == 0 ? 0 : size / blockAlign;
        at += 8 + size + (size & 1);
    }
    return 0;
}

// Waits until the recording holds `frames` frames: the program's own clock
// times what a test plays, however busy the machine is.
inline bool WaitForRecordedFrames(const fs::path& wav, std::uint64_t frames,
                           std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (RecordedFrames(wav) < frames) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The recording `seconds` of sound after its present end.
inline std::uint64_t FramesAhead(const fs::path& wav, double seconds)
{
    return RecordedFrames(wav) + static_cast<std::uint64_t>(seconds * 48000.0);
}

class RpcClient {
public:
    explicit RpcClient(int port)
    {
        rpcz::application_options options;
        options.worker_thread_count = 1;
        mApplication = std::make_unique<rpcz::application>(options);
        mChannel.reset(mApplication->create_channel("tcp://127.0.0.1:" + std::to_string(port)));
    }

    // A method of ClientService.
    rpcz::status_code Call(const char* method, const google::protobuf::Message& request,
                           google::protobuf::Message& response)
    {
        return Call(ZarnProtocolMessage::CheckpointRequest::descriptor()->file()->FindServiceByName("ClientService"),
                    method, request, response);
    }

    // A method of the service of that full name ("ZarnProtocolMessage.ObjectService").
    rpcz::status_code Call(const std::string& service, const char* method, const google::protobuf::Message& request,
                           google::protobuf::Message& response)
    {
        return Call(google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(service), method, request,
                    response);
    }

    rpcz::status_code Call(const google::protobuf::ServiceDescriptor* service, const char* method,
                           const google::protobuf::Message& request, google::protobuf::Message& response)
    {
        rpcz::rpc call;
        call.set_deadline_ms(10000);
        mChannel->call_method(service->name(), service->FindMethodByName(method), request, &response, &call, nullptr);
        call.wait();
        return call.get_status();
    }

private:
    std::unique_ptr<rpcz::application> mApplication;
    std::unique_ptr<rpcz::rpc_channel> mChannel;
};

// The output of a shell command (standard output and error), or "" when it
// could not be run.
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    return output;
}

inline bool HasSox()
{
    return RunCommand("command -v sox").find("sox") != std::string::npos;
}

// One figure of `sox ... stats` (its first column, the channels together),
// e.g. "RMS lev dB" or "Pk lev dB"; NaN when absent. "-inf" reads as -1000.
inline double SoxStat(const std::string& stats, const std::string& name)
{
    std::istringstream lines(stats);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name, 0) != 0)
            continue;
        std::istringstream values(line.substr(name.size()));
        std::string value;
        values >> value;
        if (value == "-inf")
            return -1000.0;
        return std::strtod(value.c_str(), nullptr);
    }
    return std::nan("");
}

// `sox stats` of the part of `wav` from `start` for `length` seconds.
inline std::string SoxStatsOf(const fs::path& wav, double start, double length)
{
    char range[64];
    std::snprintf(range, sizeof range, "trim %.6f %.6f", start, length);
    return RunCommand("sox '" + wav.string() + "' -n " + range + " stats");
}

// The left channel of `wav` as 32-bit floats, converted by sox.
inline std::vector<float> SoxLeftChannel(const fs::path& wav, const fs::path& raw)
{
    RunCommand("sox '" + wav.string() + "' -t f32 -c 1 '" + raw.string() + "' remix 1");
    const std::string bytes = ReadWholeFile(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The frequency of a steady tone from its rising zero crossings (linearly
// interpolated), first to last.
inline double ZeroCrossingFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    double first = -1.0;
    double last = -1.0;
    int periods = -1;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? 48000.0 * periods / (last - first) : 0.0;
}

} // namespace ProgramTestTools
