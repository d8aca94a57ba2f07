/*
 * Builds small real trees on disk, walks them and checks what the walk leaves behind: file
 * records, ignored paths, errors, cleanup candidates, progress events and log lines. Results and
 * events gather in the fixture for the length of a test, so a second walk in the same test adds to
 * the first one's output. A folder's listing order is not fixed, so lists whose order depends on
 * it are compared unordered; exact order is asked for only where there is one entry or where
 * separate walks fix the order.
 */
#include "scanning/folder_walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "foundation/records.h"
#include "platform/file_status.h"
#include "scanning/scan_logs.h"
#include "support/as_nobody.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Nothing is cleared between two calls of walk(): candidate numbers, counts and events carry on
// from the call before, which the tests over several scan folders rely on.
class FolderWalkTest : public TempTreeTest {
 public:
  // Walks `folder` (the test folder by default) and remembers every event.
  void walk(const std::string& folder = {}, bool include_hidden = false,
            std::vector<std::string> excluded = {}) {
    WalkOptions options;
    options.include_hidden = include_hidden;
    options.excluded_folders = std::move(excluded);
    // The callback captures the fixture and appends without a lock, because walk_directory calls
    // it on the thread that runs the walk.
    options.progress = [this](std::string_view event, const ProgressValues& values) {
      std::string line(event);
      // Each event becomes one line of text that tests can compare whole, such as "file_scanned
      // current_path=/tree/z.txt files_scanned=1". The pairs keep the order in which the walk
      // passed them.
      for (const auto& [key, value] : values) {
        line += " " + key + "=";
        // A value is either text or a 64-bit integer here; a third kind in the variant would make
        // the std::get below throw.
        if (auto* text = std::get_if<std::string>(&value)) line += *text;
        else line += std::to_string(std::get<std::int64_t>(value));
      }
      events.push_back(line);
    };
    walk_directory(folder.empty() ? root() : folder, options, results);
  }

  std::vector<std::string> record_names() const {
    std::vector<std::string> names;
    for (const FileRecord& record : results.records) names.push_back(record.name.str());
    return names;
  }
  // "relative path: reason" for every ignored path.
  std::vector<std::string> ignored() const {
    std::vector<std::string> lines;
    for (const IgnoredPath& entry : results.ignored) {
      // Cuts off the test folder and the slash after it. The path must lie below the test folder:
      // for the test folder itself the start would be one past the end and substr would throw.
      lines.push_back(entry.path.substr(root().size() + 1) + ": " + entry.reason);
    }
    return lines;
  }

  WalkResults results;
  std::vector<std::string> events;
};

// The end of the name decides, whatever its letter case, so "Talk.KEY" is kept out while
// "Talk.key.old", with the suffix in the middle, is an ordinary folder whose file is recorded.
TEST_F(FolderWalkTest, DocumentPackagesAreNeverEntered) {
  for (const char* name : {"Letter.rtfd/TXT.rtf", "Budget.Numbers/Index/Document.iwa",
                           "Talk.KEY/Data/slide.jpg", "Disk.sparsebundle/bands/0",
                           "Song.band/Media/take.aif", "Talk.key.old/kept.txt"}) {
    write(name, "x");
  }
  walk();
  EXPECT_THAT(record_names(), UnorderedElementsAre("kept.txt"));
  EXPECT_THAT(ignored(),
              UnorderedElementsAre("Letter.rtfd: ignored folder rule",
                                   "Budget.Numbers: ignored folder rule",
                                   "Talk.KEY: ignored folder rule",
                                   "Disk.sparsebundle: ignored folder rule",
                                   "Song.band: ignored folder rule"));
}

TEST_F(FolderWalkTest, RecordsFilesAndKeepsOutWhatTheRulesSkip) {
  // Near misses that must still be recorded: the hidden rule covers folders and not files such as
  // ".bashrc", "~$" alone does not make an office lock file, and tool folder names match in exact
  // letter case, so "Node_Modules" is walked. That folder and "node_modules" are two folders only
  // on a volume that tells letter case apart, and the counts below depend on it.
  for (const char* name : {"README", "Photo.JPG", "archive.tar.gz", ".bashrc", "~$notes.txt",
                           "~$draft.dot", "Node_Modules/kept.txt", "sub/deep/b.txt"}) {
    write(name, "x");
  }
  for (const char* name : {".DS_Store", ".localized", ".git/HEAD", "node_modules/m.js", "venv/v",
                           ".venv/v", "__pycache__/c.pyc", "Backups.backupdb/b", ".cache/c",
                           "Tool.app/x", "TOOL.APP/x", "Photos Library.photoslibrary/p"}) {
    write(name, "x");
  }
  symlink("link-to-dir", root() + "/sub");
  symlink("link-to-file", "README");
  symlink("dangling", "nowhere");
  // A named pipe without a writer blocks whoever opens it for reading, so a walk that opened
  // entries would hang here instead of failing.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  walk();

  EXPECT_THAT(record_names(), UnorderedElementsAre("README", "Photo.JPG", "archive.tar.gz",
                                                   ".bashrc", "~$notes.txt", "~$draft.dot",
                                                   "kept.txt", "b.txt"));
  // A link is named after what it leads to: a folder, a file, or nothing. The dangling one has no
  // target to classify and shares its reason with the pipe.
  EXPECT_THAT(ignored(), UnorderedElementsAre(
                             ".DS_Store: ignored file rule", ".localized: ignored file rule",
                             ".git: ignored folder rule", "node_modules: ignored folder rule",
                             "venv: ignored folder rule", ".venv: ignored folder rule",
                             "__pycache__: ignored folder rule", "Backups.backupdb: ignored folder rule",
                             ".cache: ignored folder rule", "Tool.app: ignored folder rule",
                             "TOOL.APP: ignored folder rule",
                             "Photos Library.photoslibrary: ignored folder rule",
                             "link-to-dir: symlinked directory", "link-to-file: symlinked file",
                             "dangling: not a regular file", "pipe: not a regular file"));
  EXPECT_THAT(results.errors, IsEmpty());
  // Extensions are lower-cased and only the last part counts, so "archive.tar.gz" is "gz".
  // "README" and ".bashrc" make the two without an extension: a leading dot does not start one.
  EXPECT_THAT(results.extension_counts.counts(),
              UnorderedElementsAre(Pair("[no extension]", 2), Pair("jpg", 1), Pair("gz", 1),
                                   Pair("txt", 3), Pair("dot", 1)));
  // Every listed entry, ignored or not, is seen exactly once (the ignored folders' insides never).
  std::size_t seen = std::count_if(events.begin(), events.end(),
                                   [](const std::string& e) { return e.rfind("path_seen", 0) == 0; });
  // The 16 are twelve names kept out by the rules plus three links and the pipe, so 27 in all. The
  // scan folder itself gets no "path_seen".
  EXPECT_EQ(seen, 8u /*files*/ + 3u /*sub, deep, Node_Modules*/ + 16u /*ignored*/);
}

// "._X" keeps the metadata of "X" beside it (a file, a folder or a link) and goes with it; an
// AppleDouble name without its partner is an ordinary file.
TEST_F(FolderWalkTest, AppleDoubleFileBesideItsPartnerIsIgnored) {
  for (const char* name : {"README", "._README", "._gone.txt", "._", "Trip/a.txt", "._Trip",
                           "._link"}) {
    write(name, "x");
  }
  // The target does not exist, so "._link" finds its partner only if the link itself is examined
  // and not followed.
  symlink("link", "nowhere");
  walk();
  // "._" has nothing after its prefix and therefore no partner name, and "gone.txt" does not
  // exist, so both stay ordinary files.
  EXPECT_THAT(record_names(), UnorderedElementsAre("README", "._gone.txt", "._", "a.txt"));
  EXPECT_THAT(ignored(), UnorderedElementsAre("._README: ignored file rule",
                                              "._Trip: ignored file rule",
                                              "._link: ignored file rule",
                                              "link: not a regular file"));
}

// The tool folder names are tested before the hidden rule and regardless of include_hidden, so
// including hidden folders opens ".cache" but not ".git".
TEST_F(FolderWalkTest, HiddenFoldersWhenIncludedButNeverToolFolders) {
  write(".cache/c.txt", "x");
  write(".git/HEAD", "x");
  walk({}, true);
  EXPECT_THAT(record_names(), ElementsAre("c.txt"));
  EXPECT_THAT(ignored(), ElementsAre(".git: ignored folder rule"));
}

TEST_F(FolderWalkTest, RecordCarriesTheFileMetadata) {
  std::string file = write("Report (1).PDF", "hello");
  struct stat st;
  // The expected inode and time come from the file system, not from constants. For a regular file
  // it makes no difference whether links are followed.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  walk();
  ASSERT_EQ(results.records.size(), 1u);
  const FileRecord& record = results.records[0];
  EXPECT_EQ(record.path, file);
  EXPECT_EQ(record.name, "Report (1).PDF");
  EXPECT_EQ(record.extension, "pdf");
  EXPECT_EQ(record.size_bytes, 5);
  EXPECT_EQ(record.inode, st.st_ino);
  EXPECT_FALSE(record.is_symlink);
  // The walk reads metadata only, so the content hash is still unset after it.
  EXPECT_FALSE(record.sha256);
  EXPECT_EQ(record.modified_ns, nanoseconds_of(modified_time(st)));
  // The length is checked, not the text, so the test holds in any time zone: 19 characters of date
  // and time plus 6 of offset. Fractions of a second or a bare "Z" would change it.
  EXPECT_EQ(record.modified_at.size(), 25u);  // 2024-05-01T10:20:30+02:00
  EXPECT_FALSE(record.normalized_name.empty());
}

TEST_F(FolderWalkTest, OfficeLockFilesAreCandidatesNumberedAcrossScanFolders) {
  write("one/~$Budget.xlsx", "lock");
  write("one/Budget.xlsx", "real");
  write("two/~$Report.DOCX", "lock");
  // The order of the two walks decides which lock file becomes cleanup_001. The second walk
  // continues the numbering because it appends to the same results.
  walk(path("one"));
  walk(path("two"));
  ASSERT_EQ(results.cleanup_candidates.size(), 2u);
  EXPECT_EQ(results.cleanup_candidates[0].candidate_id, "cleanup_001");
  EXPECT_EQ(results.cleanup_candidates[0].record.name, "~$Budget.xlsx");
  EXPECT_EQ(results.cleanup_candidates[1].candidate_id, "cleanup_002");
  EXPECT_EQ(results.cleanup_candidates[1].classification, "office_temp_lock_file");
  EXPECT_EQ(results.cleanup_candidates[1].confidence, 100);
  EXPECT_THAT(record_names(), ElementsAre("Budget.xlsx"));
  // Two spreadsheets lie in "one", but the lock file is a candidate and not a record, so it is not
  // counted.
  EXPECT_THAT(results.extension_counts.counts(), ElementsAre(Pair("xlsx", 1)));
  // Lock files emit no "file_scanned"; the count runs over file records only.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("file_scanned", 0) == 0; }),
            1);
}

TEST_F(FolderWalkTest, EventsComeInWalkOrderDepthFirst) {
  write("a/x.txt", "1");
  write("a/b/y.txt", "2");
  write("z.txt", "3");
  walk();
  // A sub-folder is walked completely before the next entry of its parent: between the
  // "path_seen" of a/ and the next top-level entry lie all events of a/.
  std::vector<std::string> relative;
  // Drops the test folder and its slash from each line, so that positions can be looked up by
  // short relative paths.
  for (const std::string& e : events) {
    std::string text = e;
    std::size_t at = text.find(root());
    if (at != std::string::npos) text.replace(at, root().size() + 1, "");
    relative.push_back(text);
  }
  // Gives the list's size for a line that is not there, which is why the positions of a and z are
  // first asserted to be smaller than it.
  auto position = [&](const std::string& line) {
    return std::find(relative.begin(), relative.end(), line) - relative.begin();
  };
  std::size_t a = position("path_seen current_path=a"), z = position("path_seen current_path=z.txt");
  std::size_t y = position("file_scanned current_path=a/b/y.txt files_scanned=1");
  std::size_t x = position("path_seen current_path=a/x.txt");
  ASSERT_LT(a, relative.size());
  ASSERT_LT(z, relative.size());
  // Either top-level entry may be listed first. Only when a/ comes before z.txt can the test show
  // that its whole inside was walked before the next sibling.
  if (a < z) {
    EXPECT_LT(y, z);
    EXPECT_LT(x, z);
  } else {
    EXPECT_GT(x, a);
  }
  // Each file brings two events and each folder one, so 3 files and 2 folders give 8; the starting
  // folder adds none.
  EXPECT_EQ(relative.size(), 2u * 3 /*files*/ + 2 /*folders*/);
  // "file_scanned" follows its own "path_seen" directly, with the running count.
  for (std::size_t i = 0; i < relative.size(); ++i) {
    if (relative[i].rfind("file_scanned", 0) != 0) continue;
    // 26 is the length of "file_scanned current_path=". The path ends at the next space, so the
    // file names in this test must not contain one.
    std::string path_text = relative[i].substr(26, relative[i].find(' ', 26) - 26);
    EXPECT_EQ(relative[i - 1], "path_seen current_path=" + path_text);
  }
}

TEST_F(FolderWalkTest, ExcludedFolderIsRecordedOnceAndNothingInside) {
  write("keep/a.txt", "x");
  write("private/b.txt", "x");
  write("private/inner/c.txt", "x");
  // The link lies in a walked folder but resolves into the excluded one. Exclusion is judged on
  // the resolved path and wins over the "symlinked file" reason.
  symlink("keep/into-private", root() + "/private/b.txt");
  walk({}, false, {path("private")});
  EXPECT_THAT(record_names(), ElementsAre("a.txt"));
  // The excluded folder gives one entry; its file and its inner folder leave no trace.
  EXPECT_THAT(ignored(), UnorderedElementsAre("private: user excluded", "keep/into-private: user excluded"));
}

TEST_F(FolderWalkTest, StartingFolderThatTheRulesSkipIsRecordedItself) {
  write("node_modules/x.js", "x");
  write("out/y.txt", "x");
  walk(path("node_modules"));
  // A folder counts as inside itself, so excluding the scan folder stops the walk at its start
  // with one ignored path.
  walk(path("out"), false, {path("out")});
  EXPECT_THAT(ignored(), ElementsAre("node_modules: ignored folder rule", "out: user excluded"));
  EXPECT_THAT(results.records, IsEmpty());
}

TEST_F(FolderWalkTest, LinkLoopIsAnErrorOfThatEntryAndTheWalkGoesOn) {
  symlink("loop-a", "loop-b");
  symlink("loop-b", "loop-a");
  write("fine.txt", "x");
  walk();
  EXPECT_THAT(record_names(), ElementsAre("fine.txt"));
  // Each link of the loop is an entry of its own and fails on its own, so one loop gives two
  // errors, each with its own path in the message.
  ASSERT_EQ(results.errors.size(), 2u);
  for (const ScanError& error : results.errors) {
    EXPECT_EQ(error.kind, "filesystem_error");
    EXPECT_EQ(error.message, os_error_text(ELOOP, error.path));
  }
}

TEST_F(FolderWalkTest, NameThatIsNotUtf8IsSkippedWithAReadableError) {
  // The byte ff never occurs in UTF-8, and c3 starts a two-byte character that the slash cuts
  // short. In the source, each hex escape ends at the "-" or "/" because neither is a hex digit.
  write(std::string("bad\xff\xfe-name.txt"), "x");
  write(std::string("bad-folder-\xc3/inside.txt"), "x");
  write("good-é.txt", "x");
  walk();
  EXPECT_THAT(record_names(), ElementsAre("good-é.txt"));
  std::vector<std::string> paths;
  for (const ScanError& error : results.errors) {
    EXPECT_EQ(error.kind, "filesystem_error");
    EXPECT_EQ(error.message, "The name is not valid UTF-8, so this entry was skipped.");
    paths.push_back(error.path);
  }
  // The invalid bytes appear as readable escape text in the error's path. The folder is reported
  // once, and its file is never reached although that file's own name is valid.
  EXPECT_THAT(paths, UnorderedElementsAre(path("bad\\xff\\xfe-name.txt"), path("bad-folder-\\xc3")));
  // Everything the walk produced can be written as JSON.
  StringSink sink;
  JsonWriter writer(sink);
  writer.begin_array();
  for (const ScanError& error : results.errors) write_json(writer, error);
  for (const std::string& event : events) writer.value(event);
  writer.end_array();
  // JSON doubles each backslash of the escape text, and the C++ literal doubles it again, hence
  // four in the source for two in the output.
  EXPECT_NE(sink.text().find("bad\\\\xff\\\\xfe-name.txt"), std::string::npos);
}

TEST_F(FolderWalkTest, VeryDeepTreeIsWalkedWithoutRecursion) {
  // Built level by level from open folders: one call with the whole path would pass PATH_MAX.
  int folder = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
  // Each level adds "/d", so 500 levels add 1000 bytes to the path. The parent is closed once its
  // child is open, which keeps the number of open descriptors constant.
  for (int depth = 0; depth < 500; ++depth) {
    ASSERT_EQ(::mkdirat(folder, "d", 0700), 0);
    int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = inner;
  }
  ::close(::openat(folder, "bottom.txt", O_WRONLY | O_CREAT, 0600));
  ::close(folder);
  // On a thread with a small stack: a walk that recursed per level would overflow it.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 64 KiB shared by 500 levels leaves about 131 bytes a level, too little for a recursive call
  // that handles a directory.
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the fixture travels through the void pointer.
  auto run = [](void* test) -> void* {
    static_cast<FolderWalkTest*>(test)->walk();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, this), 0);
  // The results may be read only after the join: until then the other thread is still writing
  // them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_THAT(record_names(), ElementsAre("bottom.txt"));
  EXPECT_THAT(results.errors, IsEmpty());
}

TEST_F(FolderWalkTest, UnreadableFolderAndFileAreErrorsAndSiblingsAreWalked) {
  // As nobody: "closed" cannot be listed; "listable" can be listed but not looked into.
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  write("closed/hidden.txt", "x");
  // Owner only: another user can see the folder in its parent's listing but cannot list it.
  ASSERT_EQ(::chmod(path("closed").c_str(), 0700), 0);
  write("listable/~$Locked.docx", "x");
  // The last 4 lets others read the names, but without the execute bit they cannot examine the
  // entries. The failure then belongs to the file and not to the folder.
  ASSERT_EQ(::chmod(path("listable").c_str(), 0744), 0);
  write("open/visible.txt", "x");
  ASSERT_EQ(::chmod(path("open").c_str(), 0755), 0);
  // What the unprivileged walk found comes back as one text, a line for each finding, and is split
  // again below for comparison.
  std::string text = run_unprivileged([&] {
    walk();
    std::string lines;
    for (const FileRecord& record : results.records) lines += "record " + record.name + "\n";
    for (const ScanError& error : results.errors) {
      lines += error.kind + " " + error.path + " " + error.message + "\n";
    }
    lines += "candidates " + std::to_string(results.cleanup_candidates.size()) + "\n";
    return lines;
  });
  std::istringstream lines(text);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  std::string closed = path("closed"), locked = path("listable/~$Locked.docx");
  // The locked file has the name of an office lock file, yet it is no candidate: its metadata
  // could not be read, so it is only an error. "listable" itself could be listed and gives none.
  EXPECT_THAT(got, UnorderedElementsAre(
                       "record visible.txt",
                       "unreadable_directory " + closed + " [Errno 13] Permission denied: '" + closed + "'",
                       "unreadable_file " + locked + " [Errno 13] Permission denied: '" + locked + "'",
                       "candidates 0"));
}

TEST_F(FolderWalkTest, LinesGoToTheScanAndErrorLogs) {
  write(".DS_Store", "x");
  write("~$Budget.xlsx", "x");
  // A link to itself is the smallest loop and gives exactly one error line.
  symlink("loop", "loop");
  std::string scan_log_path = path("logs/scan_log.txt"), error_log_path = path("logs/errors_log.txt");
  make_dir("logs");
  {
    LineLogger scan_log("quillmere.scan.test", scan_log_path);
    LineLogger error_log("quillmere.errors.test", error_log_path);
    WalkOptions options;
    // The log files lie inside the walked tree. Without the exclusion the walk would record the
    // very files it is writing to; with it, the folder adds one "user excluded" line.
    options.excluded_folders = {path("logs")};
    // The options hold bare pointers, so both loggers must outlive the walk. The inner block ends
    // them before their files are read.
    options.scan_log = &scan_log;
    options.error_log = &error_log;
    walk_directory(root(), options, results);
  }
  auto lines_of = [](const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    // Keeps the line from " level=" on, because what stands before it is not compared. A line
    // without that text would make substr throw and fail the test.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(" level=")));
    return lines;
  };
  EXPECT_THAT(lines_of(scan_log_path),
              UnorderedElementsAre(
                  " level=INFO event=ignored_path path=" + path(".DS_Store") + " reason=ignored file rule",
                  " level=INFO event=ignored_path path=" + path("logs") + " reason=user excluded",
                  " level=INFO event=cleanup_candidate path=" + path("~$Budget.xlsx") +
                      " classification=office_temp_lock_file"));
  // The loop appears in the error log alone; the scan log expected above has no line for it.
  EXPECT_THAT(lines_of(error_log_path),
              ElementsAre(" level=ERROR event=scan_error path=" + path("loop") +
                          " kind=filesystem_error message=" + os_error_text(ELOOP, path("loop"))));
}
}  // namespace
}  // namespace quillmere
