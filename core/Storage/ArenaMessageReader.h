#pragma once

// Parsing of stored messages into an arena whose first block lives in the
// reading function's frame. The caller's apply step runs only when the whole
// message parsed, so a message that does not parse leaves the object that
// reads it unchanged.

#include <google/protobuf/arena.h>
#include <google/protobuf/message.h>

#include <string_view>
#include <utility>

namespace Quorvane {

class ArenaMessageReader {
public:
    static constexpr size_t kInitialBlockSize = 8192;
    static constexpr size_t kStartBlockSize = 256;
    static constexpr size_t kMaxBlockSize = 8192;

    // Parses bytes as a message of the prototype's type and hands it to apply
    // (a callable taking const Message& and returning bool). Returns false
    // when parsing fails (apply is then not called) or apply refuses.
    template <typename Apply>
    static bool Read(const google::protobuf::Message& prototype, std::string_view bytes, Apply&& apply)
    {
        alignas(16) char initialBlock[kInitialBlockSize];
        google::protobuf::Arena arena(Options(initialBlock));
        google::protobuf::Message* message = prototype.New(&arena);
        if (!Parse(*message, bytes))
            return false;
        return std::forward<Apply>(apply)(static_cast<const google::protobuf::Message&>(*message));
    }

    // The same for a generated message type known at compile time; apply
    // takes const Msg&.
    template <typename Msg, typename Apply>
    static bool Read(std::string_view bytes, Apply&& apply)
    {
        alignas(16) char initialBlock[kInitialBlockSize];
        google::protobuf::Arena arena(Options(initialBlock));
        Msg* message = google::protobuf::Arena::CreateMessage<Msg>(&arena);
        if (!Parse(*message, bytes))
            return false;
        return std::forward<Apply>(apply)(static_cast<const Msg&>(*message));
    }

private:
    static google::protobuf::ArenaOptions Options(char* initialBlock)
    {
        google::protobuf::ArenaOptions options;
        options.initial_block = initialBlock;
        options.initial_block_size = kInitialBlockSize;
        options.start_block_size = kStartBlockSize;
        options.max_block_size = kMaxBlockSize;
        return options;
    }

    static bool Parse(google::protobuf::MessageLite& message, std::string_view bytes)
    {
        if (bytes.size() > static_cast<size_t>(INT32_MAX))
            return false;
        return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    }
};

} // namespace Quorvane
