// What a folder holds, for tests that compare a whole tree before and after something ran, and
// the digests of two well-known contents.
#pragma once
#include <map>
#include <string>

namespace quillmere {
// The regular files under `folder` (absolute paths) with their content; none when it is absent.
std::map<std::string, std::string> files_under(const std::string& folder);
// A whole file's bytes ("" when it cannot be read).
std::string read_file(const std::string& path);
// Replaces a file's bytes; throws std::runtime_error when they cannot be written.
void write_file(const std::string& path, const std::string& text);

// The SHA-256 digests of no bytes and of "abc", as 64 lower-case hex digits.
inline constexpr const char* EMPTY_SHA256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr const char* ABC_SHA256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}  // namespace quillmere
