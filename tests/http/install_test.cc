// The program as `cmake --install` lays it out under a prefix: PREFIX/bin/quillmere finds its
// templates and static files in PREFIX/share/quillmere from its own place.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/child_process.h"
#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
class InstallTest : public TempTreeTest {};

TEST_F(InstallTest, TheInstalledProgramServesEveryPageAndFileFromItsPrefix) {
  const std::string build = std::filesystem::path(QUILLMERE_BINARY).parent_path().string();
  const ChildResult install = run_program("cmake", {"--install", build, "--prefix", root()});
  ASSERT_EQ(install.exit_status, 0) << install.output << install.error_output;
  const std::string resources = path("share/quillmere");
  // Served from here, not from the source tree the program was built from.
  write_file(resources + "/static/quillmere.css",
             read_file(resources + "/static/quillmere.css") + "\n/* installed copy */\n");

  ServerProcess server({}, path("bin/quillmere"));
  for (const char* page : {"/", "/home", "/dashboard", "/scan", "/results"}) {
    const HttpAnswer answer = http_get(server.port(), page);
    EXPECT_EQ(answer.status, 200) << page;
    EXPECT_NE(answer.body.find("Quillmere"), std::string::npos) << page;
  }
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(resources + "/static")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().lexically_relative(resources).generic_string();
    const HttpAnswer answer = http_get(server.port(), "/" + name);
    EXPECT_EQ(answer.status, 200) << name;
    EXPECT_EQ(answer.body, read_file(entry.path().string())) << name;
    ++files;
  }
  EXPECT_GT(files, 10);
}
}  // namespace
}  // namespace quillmere
