#include "platform/thread_names.h"

#include "platform/system_api.h"

namespace quillmere {
void name_this_thread(const char* name) {
#if QUILLMERE_DARWIN
  ::pthread_setname_np(name);  // names only the calling thread
#else
  ::pthread_setname_np(::pthread_self(), name);
#endif
}
}  // namespace quillmere
