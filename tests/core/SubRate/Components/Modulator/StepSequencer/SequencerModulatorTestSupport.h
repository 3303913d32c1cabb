#pragma once

// What the step-sequencer and vector-envelope tests share: the real lanes in
// the lane factory (a step-sequence lane stands in for the Vector EG kind
// until that kind has a lane class), a protoc decode of a written message,
// and a 16-byte id.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Storage/Uuid.h"
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "TestSupport/BuildPaths.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::Testing {

// Enters the lanes for the lifetime of the object; the built-in entries come
// back after it.
class SequencerLanes {
public:
    SequencerLanes()
    {
        RegisterRhythmicStepGeneratorLanes();
        if (RhythmicStepGeneratorLaneFactory::GetKind(kLaneTypeVectorEG).create == nullptr) {
            RhythmicStepGeneratorLaneKind vector;
            vector.create = [](int stateIndex, bool loopOnly) -> RhythmicStepGeneratorLaneBase* {
                return new StepSeqLane("Object", stateIndex, loopOnly);
            };
            RhythmicStepGeneratorLaneFactory::SetKind(kLaneTypeVectorEG, vector);
        }
    }
    ~SequencerLanes() { RhythmicStepGeneratorLaneFactory::ResetKinds(); }
    SequencerLanes(const SequencerLanes&) = delete;
    SequencerLanes& operator=(const SequencerLanes&) = delete;
};

inline std::filesystem::path SequencerSourceRoot() { return TestSupport::BuildPaths::SourceRoot(); }

// protoc's text of `message` as `type` of the .proto `file` (under core/).
template <class Message>
std::string DecodeWithProtoc(const Message& message, const std::string& type, const std::string& file)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (type + "-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary) << message.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SequencerSourceRoot() / "core").string(),
                              "--proto_path=" + (SequencerSourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage." + type, file},
                             path.string(), false)
            .Transcript();
    std::filesystem::remove(path);
    return decoded;
}

inline std::string SixteenBytes()
{
    std::string bytes;
    for (int i = 0; i < 16; ++i)
        bytes.push_back(static_cast<char>(0xA0 + i));
    return bytes;
}

} // namespace Quorvane::Testing
