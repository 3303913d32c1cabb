#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// Position and exact-count transfers on an open file descriptor, shared by
// the binary file streams. Offsets are 64-bit. The caller owns the
// descriptor; none of these closes it. Never on the audio threads.

// Moves the descriptor's offset by `offset` from the start (mode 0), the
// current offset (mode 1) or the end (any other mode): the data streams'
// kSeekFrom... values. A negative offset from the start, or one that would
// lead before the start, is refused and the offset kept.
bool SeekFileDescriptor(int descriptor, std::int64_t offset, int mode);

// The descriptor's offset; -1 when the system does not tell it.
std::int64_t TellFileDescriptor(int descriptor);

// Reads exactly `count` bytes, going on after short and interrupted reads.
// False at the end of the file or on an error; the bytes read until then are
// in `destination` and the offset is past them.
bool ReadFileDescriptorFully(int descriptor, void* destination, std::size_t count);

// Writes exactly `length` bytes, going on after short and interrupted
// writes. False on an error (a full device, the file-size limit); the bytes
// written until then stay.
bool WriteFileDescriptorFully(int descriptor, const void* data, std::size_t length);

} // namespace Quorvane
