#pragma once

#include <cstdint>

namespace Quorvane {

class DelayLineUsageMeter;

// How a delay reports the length it asks for to its usage meter, once per
// block computation and meter (sub-rate side; no lock, no allocation, no
// system call on the audio threads).
namespace DelayLineUsageReport {

// `length` in samples truncated toward zero; a length beyond the int32
// range saturates, NaN gives 0.
std::int32_t TruncateUsage(float length);

// When the truncated `length` differs from `lastUsage`, sets the meter to it
// as a direct edit through the edit-transaction path; `lastUsage` takes the
// new usage only when the edit was queued, so an edit that a full queue
// refused is tried again with the next block. The meter clips the value to
// its full scale; `lastUsage` keeps the unclipped usage. True when an edit
// was queued.
bool Report(DelayLineUsageMeter& meter, float length, std::int32_t& lastUsage);

} // namespace DelayLineUsageReport

} // namespace Quorvane
