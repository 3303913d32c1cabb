#pragma once

namespace Quorvane {

// Sets the line speed of the serial device open as `fd` to `baud` bits per
// second in both directions, also speeds without a standard code (31250 for
// MIDI). Returns false when the driver refuses it or sets a rate more than
// 2 % away.
bool SetSerialPortSpeed(int fd, unsigned baud);

} // namespace Quorvane
