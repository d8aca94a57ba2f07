// Starting child processes with posix_spawn: what differs between systems in preparing one.
#pragma once
#include <spawn.h>

namespace quillmere {
// Arranges that the child closes every descriptor but standard input, output and error (those
// of this server's sockets and of other children's pipes), even descriptors that libraries
// opened without close-on-exec. Where the system offers no way, nothing is arranged.
void close_other_descriptors_in_child(posix_spawn_file_actions_t* actions,
                                      posix_spawnattr_t* attributes);
}  // namespace quillmere
