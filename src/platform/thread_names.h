// Naming threads, so that a debugger or a profiler shows what each one does.
#pragma once

namespace quillmere {
// Names the calling thread; `name` is cut to the system's limit by the caller (15 bytes fit
// everywhere). A refusal is ignored: the name is only a help.
void name_this_thread(const char* name);
}  // namespace quillmere
