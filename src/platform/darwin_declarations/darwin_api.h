// The macOS interfaces that the platform unit's macOS branches use, declared for a syntax-only
// compile of those branches on Linux (scripts/check_platform). Written from Apple's documented
// interfaces (the stat(2), chflags(2), fcntl(2), pathconf(2), statfs(2), rename(2), copyfile(3),
// dyld(3), getattrlist(2), pthread(3), posix_spawnattr_setflags(3), setsockopt(2), Mach
// task_info and CoreFoundation CFURL references); never used in a real build.
//
// Types and calls that POSIX defines alike everywhere come from the host's own headers. Declared
// here is only what macOS adds or lays out differently. The host's <sys/stat.h> and <fcntl.h>
// stay out, since their struct stat is Linux's. Constants' values matter to no syntax check and
// are placeholders.
#pragma once
#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

extern "C" {
// stat(2): the times are timespec members named *timespec; st_flags holds the chflags(2) flags.
struct stat {
  dev_t st_dev;
  mode_t st_mode;
  nlink_t st_nlink;
  ino_t st_ino;
  uid_t st_uid;
  gid_t st_gid;
  dev_t st_rdev;
  struct timespec st_atimespec;
  struct timespec st_mtimespec;
  struct timespec st_ctimespec;
  struct timespec st_birthtimespec;
  off_t st_size;
  blkcnt_t st_blocks;
  blksize_t st_blksize;
  uint32_t st_flags;
  uint32_t st_gen;
};
int stat(const char* path, struct stat* buf);
int lstat(const char* path, struct stat* buf);
int fstat(int fd, struct stat* buf);
int fchmod(int fd, mode_t mode);
int futimens(int fd, const struct timespec times[2]);
#define S_IFMT 0170000
#define S_IFDIR 0040000
#define S_IFREG 0100000
#define S_IFLNK 0120000
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)
#define S_ISREG(m) (((m) & S_IFMT) == S_IFREG)
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
// chflags(2), macOS 10.15 and later: the file's content is not on this machine.
#define SF_DATALESS 0x40000000

// open(2), fcntl(2), flock(2).
int open(const char* path, int flags, ...);
int fcntl(int fd, int command, ...);
int flock(int fd, int operation);
#define O_RDONLY 0x0000
#define O_WRONLY 0x0001
#define O_RDWR 0x0002
#define O_NONBLOCK 0x0004
#define O_CREAT 0x0200
#define O_EXCL 0x0800
#define O_NOFOLLOW 0x0100
#define O_DIRECTORY 0x100000
#define O_CLOEXEC 0x1000000
#define F_FULLFSYNC 51  // flush the drive's own cache to the medium
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

// pathconf(2): 1 for a volume that tells letter case apart, 0 for one that folds it.
#define _PC_CASE_SENSITIVE 11

// statfs(2): f_fstypename names the volume's file system ("apfs", "hfs", "exfat", ...).
#define MFSTYPENAMELEN 16
#define MAXPATHLEN 1024
struct statfs {
  uint32_t f_bsize;
  int32_t f_iosize;
  uint64_t f_blocks;
  uint64_t f_bfree;
  uint64_t f_bavail;
  uint64_t f_files;
  uint64_t f_ffree;
  fsid_t f_fsid;
  uid_t f_owner;
  uint32_t f_type;
  uint32_t f_flags;
  uint32_t f_fssubtype;
  char f_fstypename[MFSTYPENAMELEN];
  char f_mntonname[MAXPATHLEN];
  char f_mntfromname[MAXPATHLEN];
  uint32_t f_flags_ext;
  uint32_t f_reserved[7];
};
int statfs(const char* path, struct statfs* buf);

// rename(2): renamex_np with RENAME_EXCL fails with EEXIST when the new name is taken.
int renamex_np(const char* from, const char* to, unsigned int flags);
#define RENAME_SWAP 0x00000002
#define RENAME_EXCL 0x00000004

// copyfile(3).
typedef struct _copyfile_state* copyfile_state_t;
typedef uint32_t copyfile_flags_t;
int fcopyfile(int from, int to, copyfile_state_t state, copyfile_flags_t flags);
#define COPYFILE_ACL (1 << 0)
#define COPYFILE_STAT (1 << 1)
#define COPYFILE_XATTR (1 << 2)
#define COPYFILE_DATA (1 << 3)
#define COPYFILE_SECURITY (COPYFILE_STAT | COPYFILE_ACL)
#define COPYFILE_METADATA (COPYFILE_SECURITY | COPYFILE_XATTR)
#define COPYFILE_ALL (COPYFILE_METADATA | COPYFILE_DATA)

// dyld(3).
int _NSGetExecutablePath(char* buffer, uint32_t* size);

// pthread(3): macOS names only the calling thread.
int pthread_setname_np(const char* name);

// socket options: a write to a socket whose peer has gone fails with EPIPE, no SIGPIPE.
#define SO_NOSIGPIPE 0x1022

// Mach task information: the task's resident memory now and at its peak.
typedef unsigned int mach_port_t;
typedef mach_port_t task_t;
typedef unsigned int natural_t;
typedef int kern_return_t;
typedef natural_t task_flavor_t;
typedef natural_t mach_msg_type_number_t;
typedef int* task_info_t;
typedef uint64_t mach_vm_size_t;
struct time_value {
  int seconds;
  int microseconds;
};
struct mach_task_basic_info {
  mach_vm_size_t virtual_size;
  mach_vm_size_t resident_size;
  mach_vm_size_t resident_size_max;
  struct time_value user_time;
  struct time_value system_time;
  int policy;
  int suspend_count;
};
typedef struct mach_task_basic_info mach_task_basic_info_data_t;
#define MACH_TASK_BASIC_INFO 20
#define MACH_TASK_BASIC_INFO_COUNT \
  ((mach_msg_type_number_t)(sizeof(mach_task_basic_info_data_t) / sizeof(natural_t)))
#define KERN_SUCCESS 0
mach_port_t mach_task_self(void);
kern_return_t task_info(task_t task, task_flavor_t flavor, task_info_t info,
                        mach_msg_type_number_t* count);

// posix_spawnattr_setflags(3): every descriptor no file action names is closed in the child.
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000

// CoreFoundation: CFURL resource properties.
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef long CFIndex;
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFURL* CFURLRef;
typedef const struct __CFString* CFStringRef;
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
// getattrlist(2): with FSOPT_ATTR_CMN_EXTENDED the forkattr group asks for ATTR_CMNEXT_*
// attributes; ATTR_CMN_RETURNED_ATTRS puts the attribute_set_t of those answered first.
typedef uint32_t attrgroup_t;
struct attrlist {
  unsigned short bitmapcount;
  uint16_t reserved;
  attrgroup_t commonattr;
  attrgroup_t volattr;
  attrgroup_t dirattr;
  attrgroup_t fileattr;
  attrgroup_t forkattr;
};
typedef struct attribute_set {
  attrgroup_t commonattr;
  attrgroup_t volattr;
  attrgroup_t dirattr;
  attrgroup_t fileattr;
  attrgroup_t forkattr;
} attribute_set_t;
#define ATTR_BIT_MAP_COUNT 5
#define ATTR_CMN_RETURNED_ATTRS 0x80000000
#define ATTR_CMNEXT_PRIVATESIZE 0x00000008
#define FSOPT_NOFOLLOW 0x00000001
#define FSOPT_ATTR_CMN_EXTENDED 0x00000020
int getattrlist(const char* path, void* attr_list, void* attr_buf, size_t attr_buf_size,
                unsigned long options);
}
