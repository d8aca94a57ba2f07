/*
 * Checks the exact texts with one path, two paths and none; the words after the number come from
 * strerror.
 */
#include "foundation/errors.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace quillmere {
TEST(ErrorsTest, SystemErrorTexts) {
  EXPECT_EQ(os_error_text(EACCES, "/Users/me/Private"), "[Errno 13] Permission denied: '/Users/me/Private'");
  EXPECT_EQ(os_error_text(ENOENT, "/a", "/b"), "[Errno 2] No such file or directory: '/a' -> '/b'");
  EXPECT_EQ(os_error_text(EPERM), "[Errno 1] Operation not permitted");
}
}  // namespace quillmere
