#include "web/api_storage.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "review/space_accounting.h"
#include "review/space_overview.h"
#include "web/scan_store.h"

namespace quillmere {
namespace {
// One scan's account as last computed, with the member states it was computed from.
struct KeptAccount {
  SharedSummary summary;  // the stored scan it belongs to: a replaced scan is a miss
  std::shared_ptr<const std::vector<SpaceGroup>> groups;
  std::shared_ptr<const MemberStates> members;  // of `groups`, whose paths it copies
  std::vector<FileState> states;
  SharedText answer;
  SharedText overview;  // computed with `answer`, from the same account
};

class AccountCache {
 public:
  // The account kept for `scan_id` as stored now (`summary`), or null.
  std::shared_ptr<const KeptAccount> find(const std::string& scan_id,
                                          const SharedSummary& summary) {
    const std::lock_guard lock(mutex_);
    const auto kept = kept_.find(scan_id);
    if (kept == kept_.end() || kept->second->summary != summary) return nullptr;
    return kept->second;
  }
  void keep(const std::string& scan_id, std::shared_ptr<const KeptAccount> account) {
    const std::lock_guard lock(mutex_);
    kept_[scan_id] = std::move(account);
  }

 private:
  std::mutex mutex_;  // guards kept_; never held while files are read
  std::map<std::string, std::shared_ptr<const KeptAccount>> kept_;
};

AccountCache& account_cache() {
  static AccountCache cache;
  return cache;
}

SharedText answer_text(const std::string& scan_id, const SpaceAccount& account) {
  StringSink sink;
  JsonWriter writer(sink);
  writer.begin_object();
  writer.member("scan_id", scan_id);
  writer.member("duplicate_bytes", account.duplicate_bytes);
  writer.member("reclaimable_bytes", account.reclaimable_bytes);
  writer.key("groups");
  writer.begin_array();
  for (const GroupSpace& group : account.groups) {
    writer.begin_object();
    writer.member("group_id", group.group_id);
    writer.member("duplicate_bytes", group.duplicate_bytes);
    writer.member("reclaimable_bytes", group.reclaimable_bytes);
    writer.key("shared");
    writer.begin_array();
    for (const SharedFile& file : group.shared) {
      writer.begin_object();
      writer.member("path", file.path);
      writer.member("kind", file.kind);
      writer.member("with", file.with);
      writer.member("shared_bytes", file.shared_bytes);
      writer.end_object();
    }
    writer.end_array();
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return std::make_shared<const std::string>(std::move(sink.text()));
}

SharedText overview_text(const std::string& scan_id, const SpaceOverview& overview) {
  StringSink sink;
  JsonWriter writer(sink);
  writer.begin_object();
  writer.member("scan_id", scan_id);
  writer.member("reclaimable_bytes", overview.reclaimable_bytes);
  writer.member("duplicate_bytes", overview.duplicate_bytes);
  writer.member("groups", overview.groups);
  writer.key("by_type");
  writer.begin_array();
  for (const TypeSpace& type : overview.by_type) {
    writer.begin_object();
    writer.member("type", type.type);
    writer.member("bytes", type.bytes);
    writer.member("groups", type.groups);
    writer.end_object();
  }
  writer.end_array();
  writer.key("by_folder");
  writer.begin_array();
  for (const FolderSpace& folder : overview.by_folder) {
    writer.begin_object();
    writer.member("folder", folder.folder);
    writer.member("bytes", static_cast<std::int64_t>(std::llround(folder.bytes)));
    writer.member("groups", folder.groups);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  return std::make_shared<const std::string>(std::move(sink.text()));
}

std::vector<std::string> scan_folders_of(const Json& summary) {
  std::vector<std::string> folders;
  const auto member = summary.find("scan_folders");
  if (member == summary.end() || !member->is_array()) return folders;
  for (const Json& folder : *member) {
    if (folder.is_string()) folders.push_back(folder.get<std::string>());
  }
  return folders;
}

// The account of the scan, from the kept one when no member changed since it was computed.
std::shared_ptr<const KeptAccount> kept_account(const std::string& scan_id, App& app) {
  const SharedSummary summary = app.scans.get_summary(scan_id);
  if (!summary) return nullptr;
  auto account = std::make_shared<KeptAccount>();
  if (const auto kept = account_cache().find(scan_id, summary)) {
    account->states = kept->members->read();
    if (account->states == kept->states) return kept;
    account->summary = kept->summary;
    account->groups = kept->groups;
    account->members = kept->members;
  } else {
    const std::optional<SharedText> groups = app.scans.get_groups(scan_id);
    if (!groups) return nullptr;
    account->summary = summary;
    account->groups = std::make_shared<const std::vector<SpaceGroup>>(space_groups_of(**groups));
    account->members = std::make_shared<const MemberStates>(member_paths(*account->groups));
    account->states = account->members->read();
  }
  const SpaceAccount space = account_space(*account->groups, account->states);
  account->answer = answer_text(scan_id, space);
  account->overview = overview_text(
      scan_id, space_overview(*account->groups, space, scan_folders_of(*account->summary)));
  account_cache().keep(scan_id, account);
  return account;
}

// The kept text `member` of the scan's account as the answer.
Response account_answer(const Request& request, App& app, SharedText KeptAccount::*member) {
  std::shared_ptr<const KeptAccount> account;
  try {
    account = kept_account(path_param(request, "scan_id"), app);
  } catch (const ReportChangedError& e) {
    return json_error(http::status::internal_server_error, e.what());
  } catch (const ValidationError& e) {
    return json_error(http::status::internal_server_error, e.what());
  }
  if (!account) return scan_not_found();
  const SharedText& text = (*account).*member;
  Response response;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Content-Length", std::to_string(text->size())}};
  response.shared_body = text;
  return response;
}
}  // namespace

Response get_scan_storage(const Request& request, App& app) {
  return account_answer(request, app, &KeptAccount::answer);
}

Response get_scan_overview(const Request& request, App& app) {
  return account_answer(request, app, &KeptAccount::overview);
}
}  // namespace quillmere
