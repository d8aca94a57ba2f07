// Many clients at once on one real server and one real scan: decisions, moves, restores,
// previews, background scans and polls interleave, and afterwards the disk must tell one
// consistent story: no decision lost, no file moved twice or lost, the restore map and the
// action log agreeing line by line. QUILLMERE_CONCURRENCY_REQUESTS sets the requests per
// client (50 by default; 200 and more for longer runs).
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <gtest/gtest.h>
#include "support/file_contents.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
constexpr int CLIENTS = 8;
constexpr int GROUPS = 24;  // three per client, each decided only by its owner

int requests_per_client() {
  const char* text = std::getenv("QUILLMERE_CONCURRENCY_REQUESTS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 50;
}

enum class Kind {
  approve, ignore, approve_list, move, restore, approvals, preview, preview_content,
  scan_start, job_status, dashboard, groups,
};
// How often each kind is picked, out of the sum of the weights.
constexpr std::pair<Kind, int> MIX[] = {
    {Kind::approve, 16},  {Kind::ignore, 8},           {Kind::approve_list, 5},
    {Kind::move, 12},     {Kind::restore, 8},          {Kind::approvals, 5},
    {Kind::preview, 10},  {Kind::preview_content, 6},  {Kind::scan_start, 3},
    {Kind::job_status, 14}, {Kind::dashboard, 9},      {Kind::groups, 4},
};

// What one client saw; read after every client has finished.
struct ClientLog {
  std::map<std::string, std::string> last_decision;  // group id -> "approved" / "ignored"
  std::vector<std::string> job_ids;
  int requests = 0;
  int moved = 0;     // files the move answers reported moved
  int restored = 0;  // files the restore answers reported restored
  std::map<int, int> statuses;
};

// The action-log fields of one line, by name; values run to the next " name=" field.
std::map<std::string, std::string> log_fields(const std::string& line,
                                              const std::vector<std::string>& names) {
  std::map<std::string, std::string> fields;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string start = " " + names[i] + "=";
    const std::size_t from = line.find(start);
    if (from == std::string::npos) return {};
    const std::size_t value_start = from + start.size();
    const std::size_t end =
        i + 1 < names.size() ? line.find(" " + names[i + 1] + "=", value_start) : line.size();
    fields[names[i]] = line.substr(value_start, end - value_start);
  }
  return fields;
}
}  // namespace

class ServerConcurrencyTest : public TempTreeTest {
 protected:
  // Three copies of each group's content under data/ (distinct content per group), a server
  // whose home is the test's folder, and a scan of data/ that the clients work on.
  void SetUp() override {
    TempTreeTest::SetUp();
    for (int g = 0; g < GROUPS; ++g) {
      const std::string name = "file_" + std::to_string(g) + ".jpg";
      const std::string content = "content of group " + std::to_string(g) + " " +
                                  std::string(static_cast<std::size_t>(100 + g), 'x');
      for (const char* folder : {"data/Downloads/", "data/Desktop/", "data/Old/"}) {
        originals_[write(folder + name, content)] = content;
      }
    }
    server_.emplace(EnvironmentChanges{{"HOME", root()}});
    const HttpAnswer scan = http_post(port(), "/api/scan", Json({{"folders", {path("data")}}}).dump());
    ASSERT_EQ(scan.status, 200) << scan.body;
    scan_id_ = scan.json()["scan"]["scan_id"];
    review_folder_ = scan.json()["scan"]["review_folder"];
    const Json groups = http_get(port(), "/api/scan/" + scan_id_ + "/groups").json()["groups"];
    for (const Json& group : groups) group_ids_.push_back(group["group_id"]);
    ASSERT_EQ(group_ids_.size(), static_cast<std::size_t>(GROUPS)) << scan.body;
  }

  int port() const { return server_->port(); }
  std::string action_path(const std::string& action) const {
    return "/api/scan/" + scan_id_ + "/" + action;
  }

  // One client's run: `count` requests picked at random (seeded by the client's number).
  void run_client(int client, int count, ClientLog& log) {
    std::mt19937 random(static_cast<unsigned>(client) * 7919u + 1u);
    int total_weight = 0;
    for (const auto& [kind, weight] : MIX) total_weight += weight;
    std::vector<std::string> own_groups;
    for (int g = client; g < GROUPS; g += CLIENTS) own_groups.push_back(group_ids_[g]);
    std::vector<std::string> files;
    for (const auto& [file, content] : originals_) files.push_back(file);
    auto pick = [&](const auto& items) { return items[random() % items.size()]; };

    for (int i = 0; i < count; ++i) {
      int roll = static_cast<int>(random() % static_cast<unsigned>(total_weight));
      Kind kind = MIX[0].first;
      for (const auto& [candidate, weight] : MIX) {
        if (roll < weight) {
          kind = candidate;
          break;
        }
        roll -= weight;
      }
      const HttpAnswer answer = send(kind, own_groups, files, pick, log);
      ++log.requests;
      ++log.statuses[answer.status];
    }
  }

  template <typename Pick>
  HttpAnswer send(Kind kind, const std::vector<std::string>& own_groups,
                  const std::vector<std::string>& files, Pick& pick, ClientLog& log) {
    switch (kind) {
      case Kind::approve:
      case Kind::ignore: {
        const std::string group_id = pick(own_groups);
        const bool approve = kind == Kind::approve;
        const HttpAnswer answer = http_post(port(), action_path(approve ? "approve-group" : "ignore-group"),
                                            Json{{"group_id", group_id}}.dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        if (answer.status == 200) {
          const std::string status = approve ? "approved" : "ignored";
          // The answer is read back under the same lock: it shows this very decision.
          EXPECT_EQ(answer.json()["state"]["groups"][group_id]["status"], status);
          log.last_decision[group_id] = status;
        }
        return answer;
      }
      case Kind::approve_list: {
        const std::vector<std::string> ids = {pick(own_groups), pick(own_groups)};
        const HttpAnswer answer =
            http_post(port(), action_path("approve-groups"), Json{{"group_ids", ids}}.dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        if (answer.status == 200) {
          for (const std::string& id : ids) log.last_decision[id] = "approved";
        }
        return answer;
      }
      case Kind::move:
      case Kind::restore: {
        const bool move = kind == Kind::move;
        const HttpAnswer answer = http_post(port(), action_path(move ? "move-approved" : "restore"));
        EXPECT_EQ(answer.status, 200) << answer.body;
        if (answer.status == 200) {
          const Json outcome = answer.json()[move ? "move" : "restore"];
          (move ? log.moved : log.restored) +=
              outcome[move ? "moved_count" : "restored_count"].template get<int>();
        }
        return answer;
      }
      case Kind::approvals: {
        const HttpAnswer answer = http_get(port(), action_path("approvals"));
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer;
      }
      case Kind::preview:
      case Kind::preview_content: {
        const std::string file = pick(files);
        const bool content = kind == Kind::preview_content;
        const HttpAnswer answer = http_get(
            port(), std::string(content ? "/api/file-preview/content" : "/api/file-preview") +
                        "?scan_id=" + scan_id_ + "&path=" + query_encoded(file));
        // A preview may meet its file in flight between the folder and the vault; then it is
        // not found, never a failure, and what it does serve is the file's own bytes.
        EXPECT_TRUE(answer.status == 200 || answer.status == 404) << answer.raw;
        if (content && answer.status == 200) EXPECT_EQ(answer.body, originals_.at(file));
        return answer;
      }
      case Kind::scan_start: {
        const HttpAnswer answer =
            http_post(port(), "/api/scan/start", Json({{"folders", {path("data")}}}).dump());
        EXPECT_EQ(answer.status, 202) << answer.body;
        if (answer.status == 202) log.job_ids.push_back(answer.json()["job"]["job_id"]);
        return answer;
      }
      case Kind::job_status: {
        const std::string job_id = log.job_ids.empty() ? "no-such-job" : pick(log.job_ids);
        const HttpAnswer answer = http_get(port(), "/api/scan/status/" + job_id);
        EXPECT_EQ(answer.status, log.job_ids.empty() ? 404 : 200) << answer.body;
        return answer;
      }
      case Kind::dashboard: {
        const HttpAnswer answer = http_get(port(), "/api/dashboard");
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer;
      }
      case Kind::groups: {
        const HttpAnswer answer = http_get(port(), "/api/scan/" + scan_id_ + "/groups");
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer;
      }
    }
    return {};
  }

  Json read_json_file(const std::string& relative) const {
    try {
      return Json::parse(read(review_folder_ + "/" + relative));
    } catch (const std::exception& e) {
      ADD_FAILURE() << relative << " does not parse: " << e.what();
      return Json::object();
    }
  }

  std::vector<std::string> log_lines_with(const std::string& action) const {
    std::vector<std::string> lines;
    std::istringstream text(read(review_folder_ + "/04_Logs/actions_log.txt"));
    for (std::string line; std::getline(text, line);) {
      if (line.find(" action=" + action + " ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  std::optional<ServerProcess> server_;
  std::map<std::string, std::string> originals_;  // every user file and its content
  std::string scan_id_;
  std::string review_folder_;
  std::vector<std::string> group_ids_;
};

TEST_F(ServerConcurrencyTest, MixedClientsLoseNoDecisionAndNoFile) {
  const int count = requests_per_client();
  std::vector<ClientLog> logs(CLIENTS);
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&, c] { run_client(c, count, logs[static_cast<std::size_t>(c)]); });
  }
  for (std::thread& client : clients) client.join();

  int requests = 0, moved = 0, restored = 0;
  std::map<int, int> statuses;
  std::map<std::string, std::string> last_decision;
  std::vector<std::string> job_ids;
  for (const ClientLog& log : logs) {
    requests += log.requests;
    moved += log.moved;
    restored += log.restored;
    for (const auto& [status, n] : log.statuses) statuses[status] += n;
    last_decision.insert(log.last_decision.begin(), log.last_decision.end());  // disjoint groups
    job_ids.insert(job_ids.end(), log.job_ids.begin(), log.job_ids.end());
  }
  EXPECT_EQ(requests, CLIENTS * count);
  EXPECT_EQ(statuses.count(0), 0u) << "requests left without an answer";
  std::ostringstream summary;
  for (const auto& [status, n] : statuses) summary << " " << status << ":" << n;
  std::cout << "[ requests ] " << requests << " answered by status:" << summary.str()
            << "; files moved " << moved << ", restored " << restored << ", scans "
            << job_ids.size() << "\n";

  // Every background scan ends, and ends well.
  for (const std::string& job_id : job_ids) {
    std::string status;
    for (int i = 0; i < 3000 && status != "completed" && status != "failed"; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = http_get(port(), "/api/scan/status/" + job_id).json()["job"]["status"];
    }
    EXPECT_EQ(status, "completed") << job_id;
  }
  EXPECT_EQ(http_get(port(), "/api/dashboard").status, 200);  // still serving

  Json state = read_json_file("approval_state.json");
  Json map = read_json_file("05_Restore_Map/restore_map.json");

  // The entries of each file in move order: every one but the last was restored, so no file
  // was moved while it sat in the vault; the last tells where the file is now.
  std::map<std::string, std::vector<Json>> history;
  std::map<std::string, std::vector<std::string>> group_entry_statuses;
  for (const Json& entry : map["entries"]) {
    history[entry["original_path"]].push_back(entry);
    group_entry_statuses[entry["group_id"]].push_back(entry["status"]);
  }
  int restored_entries = 0;
  std::set<std::string> vault_paths_in_use;
  for (const auto& [original, entries] : history) {
    SCOPED_TRACE(original);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string status = entries[i]["status"];
      if (status == "restored") ++restored_entries;
      if (i + 1 < entries.size()) EXPECT_EQ(status, "restored") << "moved twice";
    }
    const Json& last = entries.back();
    if (last["status"] == "moved") {
      EXPECT_TRUE(vault_paths_in_use.insert(last["vault_path"]).second) << "vault path shared";
    }
  }
  EXPECT_EQ(static_cast<int>(map["entries"].size()), moved) << "map entries vs. move answers";
  EXPECT_EQ(restored_entries, restored) << "restored entries vs. restore answers";

  // Every file at exactly one of its original path or its vault path, with its own bytes.
  const auto data_now = files_under(path("data"));
  const auto vault_now = files_under(review_folder_ + "/03_Quillmere_Vault");
  for (const auto& [file, content] : originals_) {
    SCOPED_TRACE(file);
    const auto entries = history.find(file);
    const bool in_vault = entries != history.end() && entries->second.back()["status"] == "moved";
    if (in_vault) {
      EXPECT_EQ(data_now.count(file), 0u);
      const std::string vault_path = entries->second.back()["vault_path"];
      ASSERT_EQ(vault_now.count(vault_path), 1u);
      EXPECT_EQ(vault_now.at(vault_path), content);
    } else {
      ASSERT_EQ(data_now.count(file), 1u);
      EXPECT_EQ(data_now.at(file), content);
    }
  }
  EXPECT_EQ(data_now.size() + vault_now.size(), originals_.size()) << "a file appeared";
  EXPECT_EQ(vault_now.size(), vault_paths_in_use.size());

  // The map's entries and the log's "moved" lines name the same moves; restores alike.
  std::multiset<std::pair<std::string, std::string>> map_moves, log_moves;
  for (const Json& entry : map["entries"]) map_moves.emplace(entry["original_path"], entry["vault_path"]);
  for (const std::string& line : log_lines_with("moved_to_vault")) {
    auto fields = log_fields(line, {"action", "group_id", "classification", "source", "result"});
    log_moves.emplace(fields["source"], fields["result"]);
  }
  EXPECT_EQ(map_moves, log_moves);
  EXPECT_EQ(static_cast<int>(log_lines_with("restored_from_vault").size()), restored_entries);
  EXPECT_TRUE(log_lines_with("move_failed").empty());
  EXPECT_TRUE(log_lines_with("restore_failed").empty());

  // No decision lost: each group shows its owner's last decision, or what a move or restore
  // made of it since (a restore marks every group whose entries are all restored).
  for (const std::string& group_id : group_ids_) {
    SCOPED_TRACE(group_id);
    const Json& entry = state["groups"].contains(group_id) ? state["groups"][group_id] : Json();
    const auto decision = last_decision.find(group_id);
    if (decision == last_decision.end()) {
      EXPECT_TRUE(entry.is_null() || !entry.contains("approved_at")) << entry.dump();
      continue;
    }
    ASSERT_TRUE(entry.is_object());
    const std::string status = entry["status"];
    const auto& entry_statuses = group_entry_statuses[group_id];
    const bool all_restored =
        !entry_statuses.empty() &&
        std::all_of(entry_statuses.begin(), entry_statuses.end(),
                    [](const std::string& s) { return s == "restored"; });
    std::set<std::string> allowed = {decision->second};
    if (decision->second == "approved") allowed.insert("moved");
    if (all_restored) allowed.insert("restored");
    EXPECT_EQ(allowed.count(status), 1u) << "decided " << decision->second << ", now " << status;
    if (status == "moved") EXPECT_FALSE(entry_statuses.empty());
  }
}
}  // namespace quillmere
