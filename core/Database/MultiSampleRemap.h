#pragma once

#include <functional>
#include <map>
#include <string>

#include "Storage/Uuid.h"

namespace ZarnProtocolMessage {
class MrxPianoType;
class MultiSampleSet;
class Performance;
class Program;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// Rewrites the multisample references of stored messages through a remap
// table (old UUID to new UUID), writing one log line per reference it
// meets (see RemapReference). Each walk returns the number of references
// it changed.
class MultiSampleRemap {
public:
    using Table = std::map<Uuid, Uuid>;
    // Remaps the references inside a patch's voice-model data: the patch's
    // type UUID (16 bytes), its data, the table and the log; the number
    // changed. The voice models install it; without it patches change
    // nothing (as the product's voice models answer).
    using PatchRemapper =
        std::function<int(const std::string& typeUuid, std::string& data, const Table& table, std::string& log)>;

    // Installs `remapper` (empty: none) for `owner`, replacing the one there
    // was. Any thread.
    static void SetPatchRemapper(PatchRemapper remapper, const void* owner = nullptr);
    // Takes out the remapper of `owner` while it is the installed one; once
    // this returns no remap runs it any more (a running one is waited for).
    static void ClearPatchRemapper(const void* owner);

    // One reference (16 bytes; any other length is the null UUID): not in
    // the table gives an "ERROR: Unable to remap unknown sample reference"
    // line and 0; mapped to itself 0 and no line; otherwise the new bytes,
    // a "Remapped" line and 1.
    static int RemapReference(std::string& uuidBytes, const Table& table, std::string& log);

    static int Remap(ZarnProtocolMessage::MultiSampleSet& set, const Table& table, std::string& log);
    static int Remap(ZarnProtocolMessage::MrxPianoType& piano, const Table& table, std::string& log);
    static int Remap(ZarnProtocolMessage::Program& program, const Table& table, std::string& log);
    static int Remap(ZarnProtocolMessage::Performance& performance, const Table& table, std::string& log);
};

} // namespace Quorvane
