// A stand-in for CoreFoundation's umbrella header in the macOS cross-compile check
// (scripts/macos-cross): Zig carries no framework headers, so this declares, from Apple's
// CFURL, CFNumber and CFBase references, just the types and functions the platform unit's
// package check calls. A real Mac build reads the SDK's header instead.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char UInt8;
typedef unsigned char Boolean;
typedef signed long CFIndex;
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFURL* CFURLRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef struct __CFError* CFErrorRef;

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFStringRef kCFURLIsPackageKey;

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex length, Boolean is_directory);
Boolean CFURLCopyResourcePropertyForKey(CFURLRef url, CFStringRef key, void* value,
                                        CFErrorRef* error);
Boolean CFBooleanGetValue(CFBooleanRef boolean);
void CFRelease(CFTypeRef object);

#ifdef __cplusplus
}
#endif
