#pragma once

#include <string>
#include <string_view>

#include "Storage/ArenaMessageReader.h"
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
// Reads parse the whole message (on an arena) before Recall, so a buffer or
// frame that does not parse leaves the object unchanged (a frame that fails
// to parse has been consumed from the stream, though). Stored files come
// from Object::WriteToFile / ReadFromFile and their kin.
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
        return ArenaMessageReader::Read<Msg>(buffer, [this](const Msg& message) { return TryRecall(message); });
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
        return ArenaMessageReader::Read<Msg>(frame, [this](const Msg& message) { return TryRecall(message); });
    }
    std::string DebugString() override
    {
        Msg message;
        Store(message);
        return message.DebugString();
    }

    virtual void Store(Msg& message) const = 0;
    virtual void Recall(const Msg& message) = 0;
    // What the reads call: a class whose messages can parse and still be
    // refused (a kind it cannot build, a value out of every range) checks
    // here, returns false and leaves itself unchanged; the read then fails.
    virtual bool TryRecall(const Msg& message)
    {
        Recall(message);
        return true;
    }
};

} // namespace Quorvane
