/*
 * Keeps the name inside a stored message in step with the name in the file's ObjectInfo. A table
 * maps each data type to its storage type name, version, name field number and a function that
 * makes an empty message. RewriteStoredName looks up the entry, parses the file into that message,
 * sets the field through protobuf reflection and serialises the result. Working by field number
 * lets one routine serve every message type in the table.
 */
#include "Database/NameRewriteTable.h"

#include <array>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Scale.pb.h"
#include "Database/SoundList.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysics.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

namespace Quorvane {

namespace {

namespace Msg = ZarnProtocolMessage;

// Gives every message type the same function signature, so the table can hold plain function
// pointers.
template <class M>
std::unique_ptr<google::protobuf::Message> Create()
{
    return std::make_unique<M>();
}

// The array size must match the number of rows: a spare element would be default-initialised with
// data type 0 and a null create, and a lookup of type 0 would then find it. The last number is the
// name field, usually 1 but 7 for TimingLane and 2 for RhythmicStepGeneratorLane.
const std::array<NameRewriteEntry, 14> kEntries = {{
    {3, "MultiSampleSet", 1, 1, &Create<Msg::MultiSampleSet>},
    {4, "Program", 2, 1, &Create<Msg::Program>},
    {5, "Performance", 2, 1, &Create<Msg::Performance>},
    {8, "Scale", 0, 1, &Create<Msg::Scale>},
    {9, "WaveSequencer", 0, 1, &Create<Msg::WaveSequencer>},
    {10, "StepSequencer", 1, 1, &Create<Msg::StepSequencer>},
    {11, "ClassicVectorEG", 0, 1, &Create<Msg::ClassicVectorEG>},
    {12, "Effect", 0, 1, &Create<Msg::Effect>},
    {13, "RhythmicStepGeneratorMasterControl", 0, 1, &Create<Msg::RhythmicStepGeneratorMasterControl>},
    {14, "TimingLane", 0, 7, &Create<Msg::TimingLane>},
    {15, "RhythmicStepGeneratorLane", 0, 2, &Create<Msg::RhythmicStepGeneratorLane>},
    {16, "SoundList", 0, 1, &Create<Msg::SoundList>},
    {17, "MultiLaneStepSequencer", 0, 1, &Create<Msg::MultiLaneStepSequencer>},
    {18, "GryzePhysics", 0, 1, &Create<Msg::GryzePhysics>},
}};

} // namespace

const NameRewriteEntry* FindNameRewriteEntry(int dataType)
{
    for (const NameRewriteEntry& entry : kEntries)
        if (entry.dataType == dataType)
            return &entry;
    return nullptr;
}

bool RewriteStoredName(int dataType, std::string& file)
{
    const NameRewriteEntry* entry = FindNameRewriteEntry(dataType);
    if (entry == nullptr)
        return false;
    std::unique_ptr<google::protobuf::Message> message = entry->create();
    const google::protobuf::FieldDescriptor* field = message->GetDescriptor()->FindFieldByNumber(entry->nameField);
    // Reflection's SetString accepts only a singular string field and aborts the process on a
    // mismatch, so a wrong number in the table ends here with false instead.
    if (field == nullptr || field->type() != google::protobuf::FieldDescriptor::TYPE_STRING || field->is_repeated())
        return false;
    Msg::ObjectInfo info;
    const StoredFile::Expected expected{entry->typeName, entry->version};
    const bool read = StoredFile::Parse(file, expected,
        [&](std::string_view bytes) {
            return message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        },
        &info);
    if (!read)
        return false;
    message->GetReflection()->SetString(message.get(), field, info.name());
    // Serialises into a separate string so that a failure leaves the caller's file untouched.
    std::string rewritten;
    if (!StoredFile::Serialize(rewritten, entry->typeName, entry->version, *message, &info))
        return false;
    file = std::move(rewritten);
    return true;
}

} // namespace Quorvane
