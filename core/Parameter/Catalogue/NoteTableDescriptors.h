#pragma once

namespace Quorvane {

// The note table keeps one integer per key (keys above 127 read key 127);
// its output for a key is that integer times this scale.
inline constexpr float kNoteTableOutputScale = 0.0001f;

} // namespace Quorvane
