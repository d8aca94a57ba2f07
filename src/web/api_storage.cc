#include "web/api_storage.h"

#include <atomic>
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

// Counts the review actions that ended: each may have moved members of any scan.
std::atomic<std::uint64_t> actions_ended{0};

class AccountCache {
 public:
  // The account kept for `scan_id` as stored now (`summary`), or null.
  std::shared_ptr<const KeptAccount> find(const std::string& scan_id,
                                          const SharedSummary& summary) {
    const std::lock_guard lock(mutex_);
    const auto kept = kept_.find(scan_id);
    if (kept == kept_.end() || kept->second.account->summary != summary) return nullptr;
    return kept->second.account;
  }
  // As find(), but only an account whose members were last found unchanged after the last
  // review action had ended.
  std::shared_ptr<const KeptAccount> find_checked(const std::string& scan_id,
                                                  const SharedSummary& summary) {
    const std::lock_guard lock(mutex_);
    const auto kept = kept_.find(scan_id);
    if (kept == kept_.end() || kept->second.account->summary != summary) return nullptr;
    if (kept->second.checked_after != actions_ended.load()) return nullptr;
    return kept->second.account;
  }
  // Keeps `account`, whose members were read after `checked_after` review actions had ended.
  void keep(const std::string& scan_id, std::shared_ptr<const KeptAccount> account,
            std::uint64_t checked_after) {
    const std::lock_guard lock(mutex_);
    kept_[scan_id] = {std::move(account), checked_after};
  }
  // Notes that the members of the kept `account` were found unchanged after `checked_after`
  // review actions had ended; nothing when another account took its place meanwhile.
  void mark_checked(const std::string& scan_id, const std::shared_ptr<const KeptAccount>& account,
                    std::uint64_t checked_after) {
    const std::lock_guard lock(mutex_);
    const auto kept = kept_.find(scan_id);
    if (kept != kept_.end() && kept->second.account == account) {
      kept->second.checked_after = checked_after;
    }
  }
  // Held while an account is worked out, one at a time.
  std::mutex& computing() { return computing_; }

 private:
  struct Entry {
    std::shared_ptr<const KeptAccount> account;
    std::uint64_t checked_after = 0;
  };
  std::mutex mutex_;  // guards kept_; never held while files are read
  std::mutex computing_;
  std::map<std::string, Entry> kept_;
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

// Works the account of the scan out anew and keeps it; `kept`, when not null, is an account of
// the same stored scan whose groups and member list still serve, and `states` the members'
// states just read for it after `checked_after` review actions had ended. Null when `stopping`
// was set between two steps.
std::shared_ptr<const KeptAccount> compute_account(const std::string& scan_id, ScanStore& scans,
                                                   const SharedSummary& summary,
                                                   const std::shared_ptr<const KeptAccount>& kept,
                                                   std::vector<FileState> states,
                                                   std::uint64_t checked_after,
                                                   const std::atomic<bool>* stopping) {
  const auto stopped = [stopping] { return stopping && stopping->load(); };
  auto account = std::make_shared<KeptAccount>();
  account->summary = summary;
  if (kept) {
    account->groups = kept->groups;
    account->members = kept->members;
    account->states = std::move(states);
  } else {
    checked_after = actions_ended.load();
    const std::optional<SharedText> groups = scans.get_groups(scan_id);
    if (!groups || stopped()) return nullptr;
    account->groups = std::make_shared<const std::vector<SpaceGroup>>(space_groups_of(**groups));
    if (stopped()) return nullptr;
    account->members = std::make_shared<const MemberStates>(member_paths(*account->groups));
    account->states = account->members->read();
  }
  if (stopped()) return nullptr;
  const SpaceAccount space = account_space(*account->groups, account->states);
  if (stopped()) return nullptr;
  account->answer = answer_text(scan_id, space);
  account->overview = overview_text(
      scan_id, space_overview(*account->groups, space, scan_folders_of(*account->summary)));
  account_cache().keep(scan_id, account, checked_after);
  return account;
}

// The account of the scan, from the kept one when no member changed since it was computed.
// Accounts are worked out one at a time: a request that comes while one is worked out waits,
// then takes it when it is the one it needs.
std::shared_ptr<const KeptAccount> kept_account(const std::string& scan_id, ScanStore& scans,
                                                const std::atomic<bool>* stopping = nullptr) {
  const SharedSummary summary = scans.get_summary(scan_id);
  if (!summary) return nullptr;
  std::uint64_t checked_after = actions_ended.load();
  std::shared_ptr<const KeptAccount> seen = account_cache().find(scan_id, summary);
  std::vector<FileState> states;
  if (seen) {
    states = seen->members->read();
    if (states == seen->states) {
      account_cache().mark_checked(scan_id, seen, checked_after);
      return seen;
    }
  }
  const std::lock_guard computing(account_cache().computing());
  if (auto kept = account_cache().find(scan_id, summary); kept && kept != seen) {
    checked_after = actions_ended.load();
    states = kept->members->read();
    if (states == kept->states) {
      account_cache().mark_checked(scan_id, kept, checked_after);
      return kept;
    }
    seen = std::move(kept);
  }
  return compute_account(scan_id, scans, summary, seen, std::move(states), checked_after,
                         stopping);
}

Response kept_text_answer(const SharedText& text) {
  Response response;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Content-Length", std::to_string(text->size())}};
  response.shared_body = text;
  return response;
}

// The kept text `member` of the scan's account as the answer.
Response account_answer(const Request& request, App& app, SharedText KeptAccount::*member) {
  std::shared_ptr<const KeptAccount> account;
  try {
    account = kept_account(path_param(request, "scan_id"), app.scans);
  } catch (const ReportChangedError& e) {
    return json_error(http::status::internal_server_error, e.what());
  } catch (const ValidationError& e) {
    return json_error(http::status::internal_server_error, e.what());
  }
  if (!account) return scan_not_found();
  return kept_text_answer((*account).*member);
}
}  // namespace

void keep_scan_account(ScanStore& scans, const std::string& scan_id,
                       const std::atomic<bool>& stopping) {
  kept_account(scan_id, scans, &stopping);
}

bool scan_account_kept(ScanStore& scans, const std::string& scan_id) {
  const SharedSummary summary = scans.get_summary(scan_id);
  return summary && account_cache().find(scan_id, summary);
}

Response get_scan_storage(const Request& request, App& app) {
  return account_answer(request, app, &KeptAccount::answer);
}

Response get_scan_overview(const Request& request, App& app) {
  const std::string scan_id = path_param(request, "scan_id");
  const SharedSummary summary = app.scans.get_summary(scan_id);
  if (const auto checked = summary ? account_cache().find_checked(scan_id, summary) : nullptr) {
    // No action of this program moved a file since the members were last read: the overview is
    // given at once, and the members are read again in the background for the next request, in
    // case another program changed them.
    app.accounts.add(scan_id);
    return kept_text_answer(checked->overview);
  }
  return account_answer(request, app, &KeptAccount::overview);
}

void note_review_action_ended() { actions_ended.fetch_add(1); }
}  // namespace quillmere
