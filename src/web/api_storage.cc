#include "web/api_storage.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "review/space_accounting.h"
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

// The account of the scan, from the kept one when no member changed since it was computed.
std::optional<SharedText> storage_answer(const std::string& scan_id, App& app) {
  const SharedSummary summary = app.scans.get_summary(scan_id);
  if (!summary) return std::nullopt;
  auto account = std::make_shared<KeptAccount>();
  if (const auto kept = account_cache().find(scan_id, summary)) {
    account->states = kept->members->read();
    if (account->states == kept->states) return kept->answer;
    account->summary = kept->summary;
    account->groups = kept->groups;
    account->members = kept->members;
  } else {
    const std::optional<SharedText> groups = app.scans.get_groups(scan_id);
    if (!groups) return std::nullopt;
    account->summary = summary;
    account->groups = std::make_shared<const std::vector<SpaceGroup>>(space_groups_of(**groups));
    account->members = std::make_shared<const MemberStates>(member_paths(*account->groups));
    account->states = account->members->read();
  }
  account->answer = answer_text(scan_id, account_space(*account->groups, account->states));
  SharedText answer = account->answer;
  account_cache().keep(scan_id, std::move(account));
  return answer;
}
}  // namespace

Response get_scan_storage(const Request& request, App& app) {
  std::optional<SharedText> answer;
  try {
    answer = storage_answer(path_param(request, "scan_id"), app);
  } catch (const ReportChangedError& e) {
    return json_error(http::status::internal_server_error, e.what());
  } catch (const ValidationError& e) {
    return json_error(http::status::internal_server_error, e.what());
  }
  if (!answer) return scan_not_found();
  Response response;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Content-Length", std::to_string((*answer)->size())}};
  response.shared_body = *answer;
  return response;
}
}  // namespace quillmere
