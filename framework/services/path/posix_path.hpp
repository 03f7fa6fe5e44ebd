#pragma once
// Path texts on POSIX: pure functions that never touch the file system.
#include <span>
#include <string>
#include <string_view>

namespace fw::paths {

bool is_absolute(std::string_view path);
// Removes empty and "." parts and folds ".." into its parent; keeps a trailing separator. "" is ".".
std::string normalize(std::string_view path);
// The non-empty parts joined by "/" and normalized; "." when there are none.
std::string join(std::span<const std::string> parts);
// From the last absolute part (or `cwd` when none is), normalized, with no trailing separator.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
// The path without its last part and the separators around it: "." for a bare name, "/" at the root.
std::string dirname(std::string_view path);
// The last part, trailing separators ignored; `ext` is removed when the part ends with it and is longer.
std::string basename(std::string_view path, std::string_view ext = {});
// From the last "." of the last part; "" when there is none or the part is a dot file.
std::string extname(std::string_view path);

}  // namespace fw::paths
