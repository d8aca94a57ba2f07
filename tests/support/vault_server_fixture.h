// The real server over real user files, for the fault and crash tests: the user's files under
// data/ of the test folder, which is also the server's home, a scan of them, and saved copies of
// the whole tree (user files and review folder, with their times) to go back to between cases.
#pragma once
#include <optional>
#include <string>

#include "foundation/json_writer.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"
#include "support/vault_invariants.h"

namespace quillmere {
inline constexpr const char* PURGE_BODY = R"({"confirmation_phrase": "VCLOLDZLA NLNPI"})";

class VaultServerTest : public TempTreeTest {
 protected:
  void TearDown() override;

  // Starts the server with this test's folder as its home; a running one is killed first, so
  // that this also restarts it after a crash.
  void start_server();
  // Scans data/ through the API and keeps the scan id and review folder.
  void scan_data();
  Json report() const;  // the scan's report as it is on disk
  HttpAnswer post_action(const std::string& action, const std::string& body = "{}");
  HttpAnswer run(VaultOperation operation);
  // The request text of an operation, for sending it on a connection of one's own.
  std::string request_of(VaultOperation operation) const;

  // Keeps or brings back data/ and the review folder as they are now.
  void save_state(const std::string& name);
  void restore_state(const std::string& name);

  std::string data() const { return path("data"); }
  int port() const { return server_->port(); }

  std::optional<ServerProcess> server_;
  std::string scan_id_;
  std::string review_folder_;
};

// Copies a tree, each file with its access and modification times.
void copy_tree(const std::string& from, const std::string& to);

// Whether this test binary runs under a sanitizer, where every process is several times slower.
bool sanitizer_build();
}  // namespace quillmere
