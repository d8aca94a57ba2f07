// Which system the platform unit is built for. Only the platform unit's own sources test these
// macros; every other unit calls the platform unit's functions instead.
#pragma once

#if defined(__APPLE__)
#define QUILLMERE_DARWIN 1
#define QUILLMERE_LINUX 0
#elif defined(__linux__)
#define QUILLMERE_DARWIN 0
#define QUILLMERE_LINUX 1
#else
#error "Quillmere is built on macOS and Linux only"
#endif
