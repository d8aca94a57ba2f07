// The lines that moves, restores and purges append to a review folder's ACTIONS_LOG_FILE in
// LOGS_FOLDER, one per file attempted, beside the scan's own logger lines:
//   2024-05-01T10:20:30+02:00 action=moved_to_vault group_id=group_003 classification=... source=... result=...
// Values are written as they are, unquoted, so a path with blanks shows its blanks; only control
// characters are escaped (foundation/line_text), so a name can never start a line. Each line
// creates LOGS_FOLDER when missing, opens the file for appending, writes the whole line in one
// write and closes the file, so lines are on disk before the next file is handled and lines of
// simultaneous runs never cut into each other. A line that cannot be written is a
// FileSystemError, which ends the running operation.
#pragma once
#include <string>
#include "foundation/json_writer.h"

namespace quillmere {
std::string action_log_path(const std::string& review_folder);

// A move line: "action= group_id= classification= source= result=". `group` is the report group
// and `duplicate` the record of the file attempted (its `path` is the source).
void log_move_action(const std::string& review_folder, const std::string& action, const Json& group,
                     const Json& duplicate, const std::string& result);
// A restore line: "action= group_id= source= (vault_path) target= (original_path) result=".
void log_restore_action(const std::string& review_folder, const std::string& action,
                        const Json& entry, const std::string& result);
// A purge line: "action= group_id= source= (vault_path) original= (original_path) result=".
void log_purge_action(const std::string& review_folder, const std::string& action,
                      const Json& entry, const std::string& result);

// A member's value as it appears in a line: text as it stands; a missing member or null as
// "None", booleans as "True"/"False", numbers in JSON spelling, containers as JSON text.
std::string log_field_text(const Json& object, const char* name);
}  // namespace quillmere
