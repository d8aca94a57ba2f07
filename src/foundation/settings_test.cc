/*
 * Checks what settings() takes from the machine, and the size of one fixed set. Both tests of
 * settings() read the same object, built on the first call, so the environment at that moment
 * decides what they see.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>

#include "foundation/paths.h"

namespace quillmere {
TEST(SettingsTest, ResourcesAreFoundFromTheProgramNotTheWorkingDirectory) {
  // The test program lives in build/ of the project, so its parent is the resource root.
  EXPECT_EQ(settings().project_root, resolve_path(QUILLMERE_SOURCE_DIR));
  EXPECT_EQ(settings().template_dir, settings().project_root + "/templates");
  EXPECT_EQ(settings().static_dir, settings().project_root + "/static");
}

TEST(SettingsTest, FoldersUnderHome) {
  const Settings& values = settings();
  EXPECT_EQ(values.home, expand_user("~"));
  EXPECT_EQ(values.default_scan_folders,
            (std::vector<std::string>{values.home + "/Downloads", values.home + "/Desktop"}));
  // Vector equality compares order too, so reordering the roots fails here.
  EXPECT_EQ(values.protected_roots,
            (std::vector<std::string>{"/System", "/Library", "/Applications",
                                      values.home + "/Library", values.home + "/.Trash"}));
}

TEST(SettingsTest, OfficeTempExtensions) {
  EXPECT_EQ(ignored_office_temp_extensions().size(), 18u);
}
}  // namespace quillmere
