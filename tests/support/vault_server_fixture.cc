/*
 * Runs a real server process over a small tree of user files and can put that tree back between
 * cases. A test starts the server, scans, then sends actions. The scan leaves its id and review
 * folder in members that the later requests, report reads and state copies depend on, so it has to
 * come first. Saving and restoring work on the disk through one tree copy, without asking the
 * server.
 */
#include "support/vault_server_fixture.h"
#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillmere {
namespace fs = std::filesystem;

void copy_tree(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const auto& item : fs::recursive_directory_iterator(from)) {
    const fs::path target = fs::path(to) / fs::relative(item.path(), from);
    // Links are tested first because is_directory and is_regular_file follow them: a link to a
    // folder would otherwise count as a folder.
    if (item.is_symlink()) {
      fs::copy_symlink(item.path(), target);
    } else if (item.is_directory()) {
      fs::create_directories(target);
    } else if (item.is_regular_file()) {
      fs::copy_file(item.path(), target, fs::copy_options::overwrite_existing);
      struct stat info {};
      ::stat(item.path().c_str(), &info);
      // Set after the copy, since writing the target gives it new times. The mask below drops the
      // file type from the mode: 0100644 becomes 0644.
      const struct timespec times[2] = {accessed_time(info), modified_time(info)};
      ::utimensat(AT_FDCWD, target.c_str(), times, 0);
      ::chmod(target.c_str(), info.st_mode & 07777);
    }
  }
}

// GCC announces a sanitizer by macro, Clang through __has_feature. That test is nested because a
// preprocessor without __has_feature could not parse a call to it.
bool sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

void VaultServerTest::TearDown() {
  if (server_) server_->kill_now();  // a crash test's server may be half-way through anything
  server_.reset();
  TempTreeTest::TearDown();
}

// The scan id and review folder outlive a restart, so later requests still name the same scan.
void VaultServerTest::start_server() {
  if (server_) server_->kill_now();
  server_.reset();
  server_.emplace(EnvironmentChanges{{"HOME", root()}});
}

void VaultServerTest::scan_data() {
  const HttpAnswer scan = http_post(port(), "/api/scan", Json({{"folders", {data()}}}).dump());
  ASSERT_EQ(scan.status, 200) << scan.body;
  scan_id_ = scan.json()["scan"]["scan_id"];
  review_folder_ = scan.json()["scan"]["review_folder"];
  // The server works out the scan's space account in the background; asking for it waits for
  // that work, so that no other thread reads files while a test traces or times an action.
  ASSERT_EQ(http_get(port(), "/api/scan/" + scan_id_ + "/storage").status, 200);
}

Json VaultServerTest::report() const {
  return Json::parse(read(review_folder_ + "/01_Reports/quillmere_report.json"));
}

HttpAnswer VaultServerTest::post_action(const std::string& action, const std::string& body) {
  return http_post(port(), "/api/scan/" + scan_id_ + "/" + action, body);
}

namespace {
const char* action_of(VaultOperation operation) {
  switch (operation) {
    case VaultOperation::move:
      return "move-approved";
    case VaultOperation::restore:
      return "restore";
    case VaultOperation::purge:
      return "purge-vault";
  }
  return "";
}
}  // namespace

// Sends the same path and body that request_of puts into its text; only a purge carries the
// confirmation phrase.
HttpAnswer VaultServerTest::run(VaultOperation operation) {
  return post_action(action_of(operation),
                     operation == VaultOperation::purge ? PURGE_BODY : "{}");
}

std::string VaultServerTest::request_of(VaultOperation operation) const {
  return request_text("POST", "/api/scan/" + scan_id_ + "/" + action_of(operation), port(),
                      {{"Content-Type", "application/json"}},
                      std::string(operation == VaultOperation::purge ? PURGE_BODY : "{}"));
}

void VaultServerTest::save_state(const std::string& name) {
  const std::string kept = path("saved/" + name);
  fs::remove_all(kept);
  copy_tree(data(), kept + "/data");
  copy_tree(review_folder_, kept + "/review");
}

void VaultServerTest::restore_state(const std::string& name) {
  const std::string kept = path("saved/" + name);
  // copy_tree adds and overwrites but deletes nothing, so files created since the save would
  // survive if both trees were not removed first.
  fs::remove_all(data());
  fs::remove_all(review_folder_);
  copy_tree(kept + "/data", data());
  copy_tree(kept + "/review", review_folder_);
}
}  // namespace quillmere
