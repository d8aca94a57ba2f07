/*
 * Formats one line per move, restore or purge and appends it to the actions log of a review
 * folder. The three log functions build the fields from JSON records through log_field_text and
 * hand them to append_line, which adds the time, escapes the text and writes it. No file stays
 * open between calls, and a failure to open, write or close is thrown to the caller.
 */
#include "review/action_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/line_text.h"
#include "foundation/paths.h"
#include "platform/durable_files.h"
#include "reports/review_folder.h"
#include "review/review_files.h"

namespace quillmere {
namespace {
void append_line(const std::string& review_folder, const std::string& fields) {
  // open with O_CREAT creates the file but not its folder, so the folder has to be there first.
  create_folders(logs_folder_path(review_folder));
  const std::string path = action_log_path(review_folder);
  std::string line = isoformat(now_local()) + " ";
  append_single_line(line, fields);
  // Added after the escaping, which would otherwise turn this line end into visible text.
  line += '\n';
  // O_APPEND puts each write at the current end of the file, even when another process has added
  // lines since the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw_os_error(errno, path);
  // The error number comes back as a value, so the close that follows cannot overwrite it as it
  // could errno.
  if (const int error = write_all(fd, line)) {
    ::close(fd);
    throw_os_error(error, path);
  }
  // A failing close is reported too, since some file systems deliver a write error only at this
  // point.
  if (::close(fd) != 0) throw_os_error(errno, path);
}
}  // namespace

std::string action_log_path(const std::string& review_folder) {
  return join_path(logs_folder_path(review_folder), ACTIONS_LOG_FILE);
}

// Never throws for a missing member, so an incomplete record still gets its line. Strings are
// returned directly because dump() would put quotes around them: "group_003" gives group_003, the
// number 7 gives 7, and null gives None.
std::string log_field_text(const Json& object, const char* name) {
  if (!object.is_object()) return "None";
  auto member = object.find(name);
  if (member == object.end() || member->is_null()) return "None";
  if (member->is_string()) return member->get<std::string>();
  if (member->is_boolean()) return member->get<bool>() ? "True" : "False";
  return member->dump();
}

// The id and classification come from the group but the path from the duplicate; swapping the two
// arguments would log None for fields the other one holds.
void log_move_action(const std::string& review_folder, const std::string& action, const Json& group,
                     const Json& duplicate, const std::string& result) {
  append_line(review_folder, "action=" + action + " group_id=" + log_field_text(group, "group_id") +
                                 " classification=" + log_field_text(group, "classification") +
                                 " source=" + log_field_text(duplicate, "path") + " result=" + result);
}

// The file travels from the vault back to its original place, so vault_path is the source here.
void log_restore_action(const std::string& review_folder, const std::string& action,
                        const Json& entry, const std::string& result) {
  append_line(review_folder, "action=" + action + " group_id=" + log_field_text(entry, "group_id") +
                                 " source=" + log_field_text(entry, "vault_path") +
                                 " target=" + log_field_text(entry, "original_path") +
                                 " result=" + result);
}

void log_purge_action(const std::string& review_folder, const std::string& action,
                      const Json& entry, const std::string& result) {
  append_line(review_folder, "action=" + action + " group_id=" + log_field_text(entry, "group_id") +
                                 " source=" + log_field_text(entry, "vault_path") +
                                 " original=" + log_field_text(entry, "original_path") +
                                 " result=" + result);
}
}  // namespace quillmere
