// libFuzzer target: arbitrary bytes as what the instrument sends a joined
// client (notifications, and answers to the requests the client makes), into
// a client that holds proxies, descriptors, an undo manager, a view and the
// sound library with listeners (ClientNotificationExercise.h).

#include <cstddef>
#include <cstdint>

#include "fuzz/ClientNotificationExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One client for the whole process, never destroyed: its threads and
    // the RPC layer's would otherwise end in an order the process exit
    // does not keep.
    static auto* exercise = new Quorvane::Fuzzing::ClientNotificationExercise();
    volatile std::int64_t sink = exercise->Run(data, size);
    (void)sink;
    return 0;
}
