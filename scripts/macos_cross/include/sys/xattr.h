// A stand-in for macOS's <sys/xattr.h> in the macOS cross-compile check (scripts/macos-cross):
// Zig's copy of Apple's headers lacks it. Declares, from Apple's getxattr(2) and setxattr(2)
// pages, the two calls the platform unit's tests make; libSystem exports both. A real Mac build
// reads the SDK's header instead.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

ssize_t getxattr(const char* path, const char* name, void* value, size_t size, uint32_t position,
                 int options);
int setxattr(const char* path, const char* name, const void* value, size_t size,
             uint32_t position, int options);

#ifdef __cplusplus
}
#endif
