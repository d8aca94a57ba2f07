#include "platform/sockets.h"

#include "platform/system_api.h"

namespace quillmere {
ssize_t send_without_broken_pipe_signal(int fd, const char* data, std::size_t size) {
#if QUILLMERE_DARWIN
  // No per-call flag here: the socket itself is told, which is harmless to repeat.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
  return ::send(fd, data, size, 0);
#else
  return ::send(fd, data, size, MSG_NOSIGNAL);
#endif
}
}  // namespace quillmere
