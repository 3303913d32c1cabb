#pragma once

namespace Quorvane {

// One block of silence: 64 stereo frames of 32-bit floats, all zero (512
// bytes). Outputs with nothing to play hand it on instead of clearing a
// buffer of their own.
inline constexpr int kSilentAudioBlockFrames = 64;
alignas(16) inline constexpr float kSilentAudioBlock[kSilentAudioBlockFrames * 2] = {};

static_assert(sizeof(kSilentAudioBlock) == 512);

} // namespace Quorvane
