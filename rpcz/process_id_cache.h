#pragma once

namespace rpcz {
namespace internal {

// ZeroMQ as the system builds it checks the process id for a fork on every
// look into a socket's command mailbox and on every signal it sends (about
// 18 times per request through the server and its client on loopback), and
// the C library asks the kernel each time: it has not cached the id since
// glibc 2.25. process_id_cache.cpp defines getpid for the whole program, its
// libraries included, answering from a cache that a child made by fork
// fills again; the calls stay, the system calls go. Referencing this
// function links that definition in (the connection manager does).
void use_process_id_cache();

}  // namespace internal
}  // namespace rpcz
