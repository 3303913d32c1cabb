#pragma once

#include <cstdint>

namespace ZarnProtocolMessage {
class GetDigestResponse;
class Value;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class Object;
class ParameterValue;

// What a client is shown of an object, as the object service fills it.
// Callers hold the engine context's object-tree lock.

// Fills `digest` from the object, in this order: the published mark of the
// object and its ancestors; id, name, enabled flag, value editability; for an
// object with a value that is not null, the value, its descriptor (marked
// published) and its text; the children's ids; the ancestors' ids, nearest
// first; the undo manager's registry id (0 for the default manager); the
// storage fields; the database types; the database row id; the object info
// (the object's own, else only the database UUID of a database row); the
// row and UUID it was copied from; the full path. Every text is made valid
// UTF-8. The digest's result stays RESULT_OK.
void FillDigest(Object& object, ZarnProtocolMessage::GetDigestResponse& digest);

// Marks the object's parameter descriptor published (its changes then reach
// the clients) and returns its id; 0 for an object whose descriptor is no
// parameter descriptor.
std::int64_t PublishParameterDescriptor(Object& object);

// `value` in its message form, its text made valid UTF-8.
void ToValueMessage(const ParameterValue& value, ZarnProtocolMessage::Value& message);

} // namespace Quorvane
