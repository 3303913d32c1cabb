// The same checks on the vector-extension form of Float4.h, which the
// instrument's Arm build uses. It is built here under its own namespace so
// that both forms live in one test program.
#define QUORVANE_FLOAT4_PORTABLE 1
#define Quorvane QuorvanePortableFloat4
#include "Engine/Context/Float4.h"

#define FLOAT4_CHECKS_SUITE Float4PortableLaneOperationsTest
#include "Float4LaneOperationChecks.h"

static_assert(!QUORVANE_FLOAT4_SSE2, "this file checks the portable form");
#undef Quorvane
