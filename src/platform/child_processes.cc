/*
 * Adds to a caller's spawn settings whatever makes the child start without this process's other
 * descriptors.
 */
#include "platform/child_processes.h"

#include "platform/system_api.h"

namespace quillmere {
// On glibc the closing joins the end of the action list, so a dup2 from a pipe must be added
// before this call.
void close_other_descriptors_in_child(posix_spawn_file_actions_t* actions,
                                      posix_spawnattr_t* attributes) {
#if QUILLMERE_DARWIN
  (void)actions;
  // Closes every descriptor that no file action names.
  short flags = 0;
  ::posix_spawnattr_getflags(attributes, &flags);
  ::posix_spawnattr_setflags(attributes, static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT));
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  (void)attributes;
  ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  (void)actions;
  (void)attributes;
#endif
}
}  // namespace quillmere
