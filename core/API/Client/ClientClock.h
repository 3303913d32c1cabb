#pragma once

#include <cstdint>

namespace Quorvane {

// The clock the client reads for the age of the server's last ping and for
// the waits of its checkpoints: milliseconds of a counter that only moves
// forward. The default is the steady clock; tests install one they move
// themselves (Client::SetClock).
class ClientClock {
public:
    virtual ~ClientClock() = default;

    virtual double NowMilliseconds() = 0;
    // Seconds since 1970 in UTC, for the clock the client sets on the
    // instrument.
    virtual std::int64_t NowUtcSeconds();

    // The low 32 bits of the counter, which wrap around (the checkpoint's
    // wait compares them by unsigned difference).
    std::uint32_t NowMilliseconds32() { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(NowMilliseconds())); }
};

// The steady clock.
class SteadyClientClock : public ClientClock {
public:
    double NowMilliseconds() override;
};

} // namespace Quorvane
