// The folder picker, reveal and privacy-settings routes of the real program, with stand-ins for
// the desktop programs as the whole PATH: the macOS rows with the kernel name set to Darwin,
// the rows of other systems with the real one.
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include "foundation/json_writer.h"
#include "desktop/folder_picker.h"
#include "desktop/privacy_settings.h"
#include "support/fake_programs.h"
#include "support/http_client.h"
#include "support/scan_fixture.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
enum class Desktop { macos, other };

// Every test calls start() once before anything else: the two optionals at the end are empty until
// then, and fakes(), port(), post() and reveal() all go through them. Starting late lets each test
// choose which desktop the server believes it runs on.
class DesktopRoutesTest : public TempTreeTest {
 protected:
  // Lays out a scan in the home folder, then starts the program on it.
  void start(Desktop desktop) {
    // Created before the environment list, because the PATH entry is taken from it. Only the
    // folder's contents change afterwards, so tests can install and remove programs while the
    // server keeps running.
    fakes_.emplace(path("bin"));
    // The time limit is shortened so that the pickers which sleep for 30 seconds run into it and
    // the test does not wait for them.
    EnvironmentChanges changes = {{"HOME", path("home")},
                                  {"PATH", fakes_->path_variable()},
                                  {TEST_PICKER_TIME_LIMIT_VARIABLE, "500"}};
    if (desktop == Desktop::macos) changes.push_back({"QUILLMERE_TEST_KERNEL_NAME", "Darwin"});
    // Equal content makes the two files one duplicate group. Their folders differ so that a test
    // can tell from an opened folder which file was revealed, and the space in the second name
    // exercises trimming and URL encoding.
    actual_ = write("home/Downloads/report.pdf", "%PDF-1.4 same");
    duplicate_ = write("home/Desktop/report copy.pdf", "%PDF-1.4 same");
    // Handed to write_scan apart from the group, so the file exists on disk and belongs to the
    // scan, yet is not one of its duplicates.
    lock_file_ = write("home/Documents/~$draft.docx", "lock");
    scan_ = write_scan(path("home"), {{actual_, duplicate_}}, {lock_file_});
    // Started last, when the environment list is complete and the scan is already on disk.
    server_.emplace(changes);
  }
  FakePrograms& fakes() { return *fakes_; }
  int port() const { return server_->port(); }
  HttpAnswer post(const std::string& route, const std::string& body = "{}") {
    return http_post(port(), route, body);
  }
  HttpAnswer reveal(const std::string& requested) {
    return post("/api/reveal-in-finder",
                Json{{"scan_id", scan_.scan_id}, {"path", requested}}.dump());
  }

  std::string actual_, duplicate_, lock_file_;
  ScanFixture scan_;

 private:
  std::optional<FakePrograms> fakes_;
  std::optional<ServerProcess> server_;
};

struct PickerCase {
  const char* name;
  const char* script;  // the stand-in picker's behaviour; nullptr: no such program
  int status;
  Json body;
};

const Json CANCELLED = {{"error", "selection_cancelled"}, {"message", "No folder was selected."}};

// Every picker failure shares one error code; only the message tells a timeout, a missing program
// and a script error apart.
Json failed(const std::string& message) {
  return {{"error", "select_folder_failed"}, {"message", message}};
}
// Both outcomes come with status 200, so the opened flag is what carries success or failure.
Json privacy(bool opened, const std::string& message) {
  return {{"opened", opened}, {"message", message}};
}
}  // namespace

TEST_F(DesktopRoutesTest, MacosFolderPickerAnswersEveryOutcome) {
  start(Desktop::macos);
  const PickerCase cases[] = {
      {"chosen", "printf '/Users/me/My Files/\\n'", 200, {{"folder", "/Users/me/My Files/"}}},
      {"cancel button", "echo '0:1: execution error: User canceled. (-128)' >&2; exit 1", 400,
       CANCELLED},
      {"other spelling, on standard output", "echo 'User cancelled'; exit 1", 400, CANCELLED},
      {"nothing chosen", "exit 0", 400, CANCELLED},
      {"failure with text", "echo 'out'; echo '  Not authorized  ' >&2; exit 1", 500,
       failed("Folder selection failed: Not authorized")},
      {"failure with text only on standard output", "echo 'bad script'; exit 2", 500,
       failed("Folder selection failed: bad script")},
      {"failure without text", "exit 1", 500,
       failed("Folder selection failed.")},
      {"left open past the time limit", "exec /bin/sleep 30", 500,
       failed("Folder selection timed out.")},
      {"no osascript", nullptr, 500,
       failed("No folder picker is available: osascript was not found.")},
  };
  for (const PickerCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) fakes().install("osascript", c.script); else fakes().remove("osascript");
    const HttpAnswer answer = post("/api/select-folder", "not read, so not refused");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json(), c.body);
  }
  const std::vector<std::string> script_call = {"-e", FOLDER_PICKER_SCRIPT};
  // The recorded calls outlive the program: the last case has already removed osascript.
  EXPECT_EQ(fakes().calls("osascript").at(0), script_call);
  // Spelled out in full, since the comparison above uses the constant on both sides and would
  // accept any change to it.
  EXPECT_EQ(std::string(FOLDER_PICKER_SCRIPT),
            "POSIX path of (choose folder with prompt \"Select a folder to scan\")");
}

TEST_F(DesktopRoutesTest, OtherSystemsPickWithZenityOrElseKdialog) {
  start(Desktop::other);
  // Unlike osascript, exit status 1 without any text is a cancel here; 255 with text is a failure.
  const PickerCase cases[] = {
      {"chosen", "printf '/home/me/Photos\\n'", 200, {{"folder", "/home/me/Photos"}}},
      {"cancel button", "exit 1", 400, CANCELLED},
      {"nothing chosen", "exit 0", 400, CANCELLED},
      {"failure", "echo 'cannot open display' >&2; exit 255", 500,
       failed("Folder selection failed: cannot open display")},
      {"left open past the time limit", "exec /bin/sleep 30", 500,
       failed("Folder selection timed out.")},
  };
  for (const PickerCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakes().install("zenity", c.script);
    const HttpAnswer answer = post("/api/select-folder");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json(), c.body);
  }
  // The final slash on the home path makes zenity open inside that folder instead of preselecting
  // it in its parent.
  const std::vector<std::string> zenity_call = {
      "--file-selection", "--directory", "--title=Select a folder to scan",
      "--filename=" + path("home") + "/"};
  EXPECT_EQ(fakes().calls("zenity").at(0), zenity_call);

  // The same running server now has to find kdialog, so the choice of picker cannot be made once
  // at startup.
  fakes().remove("zenity");
  fakes().install("kdialog", "printf '/home/me/Music\\n'");
  EXPECT_EQ(post("/api/select-folder").json(), Json({{"folder", "/home/me/Music"}}));
  const std::vector<std::string> kdialog_call = {"--getexistingdirectory", path("home"),
                                                 "--title", "Select a folder to scan"};
  EXPECT_EQ(fakes().calls("kdialog").at(0), kdialog_call);

  fakes().remove("kdialog");
  const HttpAnswer none = post("/api/select-folder");
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(none.json(), failed("No folder picker is available: install zenity or kdialog, or "
                                "type the folder's path."));
}

TEST_F(DesktopRoutesTest, MacosRevealsOnlyExistingFilesOfTheScanInFinder) {
  start(Desktop::macos);
  fakes().install("open");
  // "~" and ".." are expanded and resolved before the test; blanks around the path are trimmed.
  const HttpAnswer answer = reveal("  ~/Desktop/../Desktop/report copy.pdf \n");
  EXPECT_EQ(answer.status, 200);
  // The answer carries the resolved path, not the text that was sent: outer blanks, "~" and ".."
  // are gone, while the space inside the file name stays.
  EXPECT_EQ(answer.json(), Json({{"revealed", duplicate_}}));
  EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  const std::vector<std::string> open_call = {"-R", duplicate_};
  // Comparing the whole list also proves that a single request starts the program exactly once.
  EXPECT_EQ(fakes().calls("open"), std::vector<std::vector<std::string>>{open_call});

  EXPECT_EQ(reveal(scan_.review_folder + "/04_Logs").status, 200);  // anything in the folder

  const std::string vault_copy = move_to_vault(scan_, duplicate_);
  // The 404 shows that the path passed the membership test and failed only on existence.
  const HttpAnswer moved = reveal(duplicate_);  // still allowed, but gone from its place
  EXPECT_EQ(moved.status, 404);
  EXPECT_EQ(moved.json(), Json({{"error", "not_found"},
                                {"message", "Path does not exist: " + duplicate_}}));
  EXPECT_EQ(reveal(vault_copy).json(), Json({{"revealed", vault_copy}}));

  struct Case { std::string requested; const char* message; };
  // The last path differs from the kept file only in case. Where case matters no such file exists,
  // yet the answer is 400 and not 404, so membership is tested before existence.
  const Case refused[] = {
      {"/etc/hosts", "Path is not part of this Quillmere scan or vault."},
      {lock_file_, "Path is not part of this Quillmere scan or vault."},  // cleanup candidate
      {path("home/Downloads/REPORT.pdf"), "Path is not part of this Quillmere scan or vault."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.requested);
    const HttpAnswer answer = reveal(c.requested);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json(), Json({{"error", "invalid_request"}, {"message", c.message}}));
  }
  // The three calls are the duplicate, the log folder and the vault copy; the 404 for the moved
  // file started nothing either.
  EXPECT_EQ(fakes().calls("open").size(), 3u);  // refused requests start nothing

  fakes().remove("open");
  const HttpAnswer no_open = reveal(actual_);
  EXPECT_EQ(no_open.status, 500);
  EXPECT_EQ(no_open.json().at("error"), "reveal_failed");
}

TEST_F(DesktopRoutesTest, RevealRequestsThatNameNoScanFileAreRefused) {
  start(Desktop::macos);
  fakes().install("open");
  struct Case { const char* name; std::string body; int status; Json answer; };
  const Json required = {{"error", "invalid_request"},
                         {"message", "scan_id and path are required."}};
  // A null id counts as missing and gives 400, but a number counts as an id that matches no scan
  // and gives 404. An empty body is treated like an object without fields, not like broken JSON.
  const Case cases[] = {
      {"no path", Json{{"scan_id", scan_.scan_id}}.dump(), 400, required},
      {"blank path", Json{{"scan_id", scan_.scan_id}, {"path", " \t"}}.dump(), 400, required},
      {"null scan_id", Json{{"scan_id", nullptr}, {"path", actual_}}.dump(), 400, required},
      {"empty body", "", 400, required},
      {"unknown scan", Json{{"scan_id", "2020-01-01_00-00-00"}, {"path", actual_}}.dump(), 404,
       {{"error", "Scan not found."}}},
      {"a number for a scan id", Json{{"scan_id", 5}, {"path", actual_}}.dump(), 404,
       {{"error", "Scan not found."}}},
      {"not JSON", "{", 400,
       {{"error", "invalid_request"}, {"message", "Invalid JSON request body."}}},
      {"not an object", "[]", 400,
       {{"error", "invalid_request"}, {"message", "JSON request body must be an object."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = post("/api/reveal-in-finder", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.json(), c.answer);
  }

  // The report is read first, so a missing report fails even for a path inside the folder.
  const std::string report = scan_.review_folder + "/01_Reports/quillmere_report.json";
  std::filesystem::rename(report, report + ".away");
  const HttpAnswer missing = reveal(scan_.review_folder);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), Json({{"error", "not_found"},
                                  {"message", "Quillmere report not found: " + report}}));
  // Valid JSON of the wrong outer type is a 400. The next report is an object, but its group lacks
  // the expected fields, which surfaces as a 500.
  write(report, "[1]");
  const HttpAnswer invalid = reveal(scan_.review_folder);
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.json(), Json({{"error", "invalid_request"},
                                  {"message", "Invalid Quillmere report format."}}));
  write(report, R"({"groups": [{"duplicates": []}]})");
  const HttpAnswer unexpected = reveal(scan_.review_folder);
  EXPECT_EQ(unexpected.status, 500);
  EXPECT_EQ(unexpected.json().at("error"), "reveal_failed");
  // Covers the whole test: none of the requests above, with a bad body or a bad report, got as far
  // as starting the program.
  EXPECT_TRUE(fakes().calls("open").empty());
}

TEST_F(DesktopRoutesTest, OtherSystemsShowTheFileOverDbusOrOpenItsFolder) {
  start(Desktop::other);
  // With no dbus-send installed yet, the first reveal has to fall back to opening the parent
  // folder.
  fakes().install("xdg-open");
  EXPECT_EQ(reveal(duplicate_).json(), Json({{"revealed", duplicate_}}));
  // Waits for the call instead of reading the list at once, as the answer may arrive before
  // xdg-open has recorded it.
  EXPECT_EQ(fakes().wait_for_calls("xdg-open"),
            std::vector<std::vector<std::string>>{{path("home/Desktop")}});

  fakes().install("dbus-send", "exit 0");  // a file manager answers ShowItems
  EXPECT_EQ(reveal(duplicate_).status, 200);
  // The file goes in as a URL, so the space becomes %20. The folder part is compared unencoded,
  // which holds only while the test's folder needs no encoding.
  const std::vector<std::string> show_items = {
      "--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "--type=method_call",
      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
      "array:string:file://" + path("home/Desktop") + "/report%20copy.pdf", "string:"};
  EXPECT_EQ(fakes().calls("dbus-send").at(0), show_items);

  fakes().install("dbus-send", "exit 1");  // none does: the folder is opened instead
  EXPECT_EQ(reveal(actual_).status, 200);
  // Index 1 also checks the D-Bus success before it: had that reveal opened a folder too, this
  // entry would be Desktop, not Downloads.
  EXPECT_EQ(fakes().wait_for_calls("xdg-open", 2).at(1),
            std::vector<std::string>{path("home/Downloads")});
}

TEST_F(DesktopRoutesTest, MacosPrivacyShortcutOpensFullDiskAccess) {
  start(Desktop::macos);
  fakes().install("open", "exit 1");  // its status is not examined
  // The reveal route refuses this same broken body with 400; here it is ignored.
  const HttpAnswer answer = post("/api/open-privacy-settings", "{");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json(), privacy(true, "Opened macOS Privacy settings."));
  const std::vector<std::string> open_call = {
      "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"};
  EXPECT_EQ(fakes().calls("open"), std::vector<std::vector<std::string>>{open_call});

  // A program that cannot be started is the one failure reported here, unlike a bad exit status,
  // and it still answers 200.
  fakes().remove("open");
  const HttpAnswer missing = post("/api/open-privacy-settings");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.json(), privacy(false, "Could not open macOS Privacy settings: [Errno 2] No "
                                           "such file or directory: 'open'"));
}

TEST_F(DesktopRoutesTest, PrivacyShortcutIsOnlyForMacos) {
  start(Desktop::other);
  // Installed so that the empty call list at the end means the route never tried, not that the
  // program was absent.
  fakes().install("open");
  const HttpAnswer answer = post("/api/open-privacy-settings");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json(),
            privacy(false, "Privacy settings shortcut is only available on macOS."));
  EXPECT_TRUE(fakes().calls("open").empty());
}
}  // namespace quillmere
