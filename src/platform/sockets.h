// Sockets: what differs between systems in using one.
#pragma once
#include <sys/types.h>

#include <cstddef>

namespace quillmere {
// send(2) on a connected socket that returns EPIPE instead of raising SIGPIPE when the peer has
// gone. Returns what send returns.
ssize_t send_without_broken_pipe_signal(int fd, const char* data, std::size_t size);
}  // namespace quillmere
