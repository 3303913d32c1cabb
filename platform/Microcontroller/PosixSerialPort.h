#pragma once

#include "platform/Microcontroller/ByteStream.h"

#include <memory>
#include <string>

namespace Quorvane::TovikPi {

// A terminal device (a UART such as "/dev/ttyAMA0", or a pseudo-terminal) in
// raw mode. The path is used as given: callers map system paths through
// SystemPaths first.
class PosixSerialPort : public ByteStream {
public:
    // Opens `path` in raw mode at `baud` with `parity`; on failure returns
    // null and sets `error`.
    static std::unique_ptr<PosixSerialPort> Open(const std::string& path, unsigned baud, Parity parity, std::string& error);
    // Takes over an open terminal descriptor (raw mode is set).
    static std::unique_ptr<PosixSerialPort> Adopt(int fd, const std::string& name);
    ~PosixSerialPort() override;

    bool Write(const std::uint8_t* bytes, std::size_t count) override;
    int Read(std::uint8_t* out, std::size_t capacity, int timeoutMs) override;
    void DiscardInput() override;
    bool SetLineSettings(unsigned baud, Parity parity) override;

    const std::string& GetName() const { return mName; }

private:
    PosixSerialPort(int fd, std::string name);

    int mFd;
    std::string mName;
};

} // namespace Quorvane::TovikPi
