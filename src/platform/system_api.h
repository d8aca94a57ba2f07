// The system declarations that the platform unit's sources use; included by them alone, after
// their own header.
#pragma once
#include "platform/os.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if QUILLMERE_DARWIN
#include <CoreFoundation/CoreFoundation.h>
#include <copyfile.h>
#include <mach-o/dyld.h>
#include <mach/mach.h>
#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/xattr.h>
#endif
