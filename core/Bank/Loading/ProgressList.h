#pragma once

#include "Storage/ServerObject.h"

namespace Quorvane {

// The engine context's list of the progress items that clients and the
// main application watch: the object "Progress" under the server root
// ("|Progress"). Global progress items add and remove themselves; the list
// does not own them. An engine context component.
class ProgressList : public ServerObject {
public:
    static constexpr const char* kName = "Progress";

    // Built with the calling thread's engine context.
    ProgressList();
};

} // namespace Quorvane
