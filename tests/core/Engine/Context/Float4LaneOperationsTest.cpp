/*
 * Runs the shared lane checks on Float4.h in its default form.
 */
#include "Engine/Context/Float4.h"

#define FLOAT4_CHECKS_SUITE Float4LaneOperationsTest
#include "Float4LaneOperationChecks.h"
