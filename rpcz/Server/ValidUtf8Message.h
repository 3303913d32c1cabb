#pragma once

namespace google::protobuf {
class Message;
} // namespace google::protobuf

namespace Quorvane {

// Makes every string field of `message` (bytes fields excepted), in nested
// messages too, valid UTF-8 with MakeValidUtf8, for messages whose texts
// come from stored files or objects (object info, values) before they go
// into a response. Any thread.
void MakeMessageTextsValidUtf8(google::protobuf::Message& message);

} // namespace Quorvane
