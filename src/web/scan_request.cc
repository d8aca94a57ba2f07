/*
 * Turns a request's JSON body into the settings of a scan, and tests whether one typed folder
 * could be scanned. The background reader starts from the plain one and adds only the output
 * folder, so both treat the lists and the flag alike. Lists and output folder share an expansion
 * helper whose failures reach the caller as ValidationError. The folder check expands by itself,
 * because there the same failure is an answer to show.
 */
#include "web/scan_request.h"

#include <sys/stat.h>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/plain_text.h"
#include "foundation/settings.h"
#include "platform/file_status.h"
#include "reports/review_registry.h"

namespace quillmere {
namespace {
std::string expand_item(const std::string& text) {
  try {
    return expand_user(text);
  } catch (const ValidationError&) {
    // Passed on unchanged; the broader handler below would rebuild it from its message alone.
    throw;
  } catch (const Error& e) {
    throw ValidationError(e.what());  // an unknown "~user" is a fault of the request
  }
}

// The paths of one list member; absent and empty both give none.
std::vector<std::string> path_list(const Json& body, const char* member) {
  std::vector<std::string> paths;
  const auto it = body.find(member);
  if (it == body.end()) return paths;
  const std::string message =
      std::string("The member ") + member + " must be an array of texts.";
  if (!it->is_array()) throw ValidationError(message);
  // Every type is checked before the first expansion, so ["~unknown", 3] is refused for the 3 and
  // not for the user name.
  for (const Json& item : *it) {
    if (!item.is_string()) throw ValidationError(message);
  }
  for (const Json& item : *it) {
    const std::string& text = item.get_ref<const std::string&>();
    if (trim_white_space(text).empty()) continue;
    paths.push_back(expand_item(text));  // untrimmed: a name may really end in a blank
  }
  return paths;
}
}  // namespace

FolderCheck check_folder_from_body(const Json& body) {
  const auto member = body.find("path");
  if (member == body.end() || !member->is_string()) {
    throw ValidationError("The member path must be a text.");
  }
  const std::string& text = member->get_ref<const std::string&>();
  if (trim_white_space(text).empty()) throw ValidationError("The member path must name a folder.");
  // Starts with the text as sent, which is what the caller gets back when expanding or resolving
  // fails before the assignment below.
  FolderCheck check{text, std::nullopt};
  try {
    check.path = resolve_path(expand_user(text));
  } catch (const FileSystemError& e) {  // a loop of links
    check.problem = std::string("This folder cannot be read: ") + e.what();
    return check;
  } catch (const Error&) {  // "~name" of a user this system does not know
    check.problem = "This folder does not exist.";
    return check;
  }
  try {
    const std::optional<struct stat> info = status_if_present(check.path);
    if (!info) {
      check.problem = "This folder does not exist.";
    } else if (!S_ISDIR(info->st_mode)) {
      check.problem = "This is a file, not a folder.";
    } else {
      // Being a folder is not enough, it must also be readable. Throwing the error number here
      // lets the handler below word it like a failed status call.
      if (const int error = folder_read_error(check.path)) throw_os_error(error, check.path);
    }
  } catch (const FileSystemError& e) {
    check.problem = std::string("This folder cannot be read: ") + e.what();
  }
  return check;
}

bool is_truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    // Parsed numbers arrive here when they are not negative and in the case above when they are,
    // so 1 and -1 take different branches.
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
  }
}

ScanRequest scan_request_from_body(const Json& body) {
  ScanRequest request;
  if (settings().digest_cache_folder) {
    request.digest_cache = DigestCacheOptions{*settings().digest_cache_folder};
  }
  request.review_registry = review_registry_path(settings().data_folder);
  request.folders = path_list(body, "folders");
  request.excludes = path_list(body, "excludes");
  // An absent member leaves the default of ScanRequest, while a null one is read and counts as
  // false.
  if (const auto it = body.find("include_hidden"); it != body.end()) {
    request.include_hidden = is_truthy(*it);
  }
  return request;
}

ScanRequest background_scan_request_from_body(const Json& body) {
  ScanRequest request = scan_request_from_body(body);
  const auto it = body.find("output_root");
  if (it == body.end()) return request;
  if (!it->is_string()) throw ValidationError("The member output_root must be a text.");
  const std::string_view trimmed = trim_white_space(it->get_ref<const std::string&>());
  // Trimming comes first, so " ~/out" is expanded here, whereas the same text in a list keeps its
  // blank and its "~".
  if (!trimmed.empty()) request.output_root = expand_item(std::string(trimmed));
  return request;
}
}  // namespace quillmere
