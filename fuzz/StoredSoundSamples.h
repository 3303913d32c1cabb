/*
 * Builds four small stored files in memory, one per slot of a vector. SampleInfo makes the
 * metadata, and StoredSoundSamples serializes each message with it. Callers pick files by
 * position, so the order of the slots must stay.
 */
#pragma once

// Stored sounds for the sound-library fuzzers' seeds, written by the
// stored-file writer: a program and a performance with metadata, a sound
// list, a bare metadata file.

#include <string>
#include <vector>

#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Database/SoundList.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"

namespace Quorvane::Fuzzing {

// The uuid is 16 bytes, 0x22 first, the id last and zeros between, so equal ids mean equal
// identities; id 2 gives time 1700000002.
inline ZarnProtocolMessage::ObjectInfo SampleInfo(unsigned char id, const std::string& name)
{
    ZarnProtocolMessage::ObjectInfo info;
    std::string uuid(16, '\0');
    uuid[0] = 0x22;
    uuid[15] = static_cast<char>(id);
    info.set_uuid(uuid);
    info.set_name(name);
    info.set_last_modified_unix_time(1700000000 + id);
    return info;
}

inline std::vector<std::string> StoredSoundSamples()
{
    std::vector<std::string> files(4);
    ZarnProtocolMessage::Program program;
    const ZarnProtocolMessage::ObjectInfo programInfo = SampleInfo(1, "Seed Program");
    StoredFile::Serialize(files[0], "Program", ZarnProtocolMessage::Program::CURRENT_VERSION, program, &programInfo);
    ZarnProtocolMessage::Performance performance;
    const ZarnProtocolMessage::ObjectInfo performanceInfo = SampleInfo(2, "Seed Performance");
    StoredFile::Serialize(files[1], "Performance", ZarnProtocolMessage::Performance::CURRENT_VERSION, performance,
                          &performanceInfo);
    ZarnProtocolMessage::SoundList list;
    list.set_name("Seed List");
    const ZarnProtocolMessage::ObjectInfo listInfo = SampleInfo(3, "Seed List");
    StoredFile::Serialize(files[2], "SoundList", ZarnProtocolMessage::SoundList::CURRENT_VERSION, list, &listInfo);
    // Here the metadata is the stored object itself, so no second one is passed. It reuses id 1,
    // the program's uuid, under another name.
    StoredFile::Serialize(files[3], "ObjectInfo", 0, SampleInfo(1, "Renamed Program"), nullptr);
    return files;
}

} // namespace Quorvane::Fuzzing
