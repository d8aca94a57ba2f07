// Report texts for comparing the reading of the report writer's exact layout with the general
// JSON reader: reports as the writer writes them, the same reports by other hands, and small
// damage anywhere in them.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace quillmere {
// Reports as the report writer writes them; the first has escapes, text beyond ASCII and beyond
// the Basic Multilingual Plane, nulls, a link, a negative size, groups without and with several
// duplicates and a cleanup candidate; the others are empty, plain, or that first one with an
// escape in upper case.
std::vector<std::string> writer_reports();
std::string varied_writer_report();
// The same report in other layouts: compact, another indent, raw UTF-8, members reordered or
// added, a line end after the closing brace, CR LF line ends.
std::vector<std::string> hand_edited_reports(const std::string& writer_text);
// Calls `check` with every damaged copy of `text`: at each byte, deleting it, putting another
// piece in its place, or inserting one before it (quotes, backslashes, escapes, digits, signs,
// brackets, bytes that are not ASCII). `where` describes the damage. Stops when `check` returns
// false.
void for_each_damage(const std::string& text,
                     const std::function<bool(const std::string& damaged, const std::string& where)>& check);
}  // namespace quillmere
