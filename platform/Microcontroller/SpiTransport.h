#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Quorvane::TovikPi {

// A full-duplex SPI link to one panel micro-controller: every transfer sends
// `count` bytes and receives `count` bytes at the same time. Called by one
// thread at a time.
class SpiTransport {
public:
    virtual ~SpiTransport() = default;
    // False when the transfer failed (the received bytes are then undefined).
    virtual bool Transfer(const std::uint8_t* send, std::uint8_t* receive, std::size_t count) = 0;
};

// The Linux spidev user-space device (mode 0, 8 bits per word).
class SpidevTransport : public SpiTransport {
public:
    // Opens the device at `path` (already mapped); null with `error` set when
    // it cannot be opened or configured.
    static std::unique_ptr<SpidevTransport> Open(const std::string& path, std::uint32_t speedHz, std::string& error);
    ~SpidevTransport() override;

    bool Transfer(const std::uint8_t* send, std::uint8_t* receive, std::size_t count) override;

private:
    SpidevTransport(int fd, std::uint32_t speedHz);

    int mFd;
    std::uint32_t mSpeedHz;
};

} // namespace Quorvane::TovikPi
