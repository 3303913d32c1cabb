#pragma once

#include <string>
#include <string_view>

#include "Storage/CodedStream.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"

namespace Quorvane {

// Stores an object as one message type `Msg`: the concrete class fills the
// message (Store) and sets itself from it (Recall). `Base` is ServerObject or
// a class derived from it. The storage type name is the message's simple
// name ("ObjectInfo" for ZarnProtocolMessage.ObjectInfo); the storage
// version stays with `Base` or the concrete class (GetStorageVersion, 0
// unless a class declares its own), never the message's.
//
// Reads parse the whole message before Recall, so a buffer or frame that
// does not parse leaves the object unchanged (a frame that fails to parse
// has been consumed from the stream, though).
template <class Msg, class Base>
class TypedStorableObjectBase : public Base {
public:
    using Base::Base;
    using Message = Msg;

    const char* GetStorageTypeName() override
    {
        static const std::string name = Msg::descriptor()->name();
        return name.c_str();
    }
    bool IsStorable() override { return true; }
    bool ReadFromBuffer(const std::string& buffer) override
    {
        Msg message;
        if (!message.ParseFromString(buffer))
            return false;
        Recall(message);
        return true;
    }
    bool WriteToBuffer(std::string& buffer) override
    {
        Msg message;
        Store(message);
        buffer.clear();
        return message.SerializeToString(&buffer);
    }
    // One frame (length and message).
    void WriteToStream(CodedStreamOutput& stream) override
    {
        Msg message;
        Store(message);
        stream.WriteMessage(message);
    }
    // Reads one frame; false at the end of the stream, for a frame longer
    // than the bytes left, or a message that does not parse.
    bool ReadFromStream(CodedStreamInput& stream) override
    {
        std::string_view frame;
        if (!stream.ReadFrame(frame))
            return false;
        Msg message;
        if (!message.ParseFromArray(frame.data(), static_cast<int>(frame.size())))
            return false;
        Recall(message);
        return true;
    }
    std::string DebugString() override
    {
        Msg message;
        Store(message);
        return message.DebugString();
    }

    // Writes a single-object stored file (with the metadata when `info` is
    // given), replacing `path` atomically. False when it cannot be written;
    // an old file is then left as it was.
    bool WriteToFile(const std::filesystem::path& path, const ZarnProtocolMessage::ObjectInfo* info)
    {
        Msg message;
        Store(message);
        return StoredFile::Write(path, GetStorageTypeName(), this->GetStorageVersion(), message, info);
    }
    // Reads a single-object stored file of this class's type and storage
    // version; with `info` the file must carry metadata, which is put there.
    // Any refusal (magic, header, format or storage version, type, missing
    // metadata, a message that does not parse) leaves the object and `info`
    // unchanged.
    bool ReadFromFile(const std::filesystem::path& path, ZarnProtocolMessage::ObjectInfo* info)
    {
        Msg message;
        bool parsed = false;
        ZarnProtocolMessage::ObjectInfo readInfo;
        const StoredFile::Expected expected{GetStorageTypeName(), this->GetStorageVersion()};
        const bool read = StoredFile::Read(path, expected,
            [&](std::string_view bytes) {
                parsed = message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
                return parsed;
            },
            info ? &readInfo : nullptr);
        if (!read || !parsed)
            return false;
        Recall(message);
        if (info)
            *info = readInfo;
        return true;
    }

    virtual void Store(Msg& message) const = 0;
    virtual void Recall(const Msg& message) = 0;
};

} // namespace Quorvane
