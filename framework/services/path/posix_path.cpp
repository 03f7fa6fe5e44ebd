/*
 * Pure POSIX path-text functions. folded_parts splits a path and folds "." and ".." parts, and
 * assemble rejoins them; normalize and resolve both build on these two. dirname and basename first
 * drop trailing separators, and extname works on basename's result.
 */
#include "framework/services/path/posix_path.hpp"

#include <vector>

namespace fw::paths {
namespace {

std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The parts left after "." and empty parts are dropped and ".." folded; a ".." above an absolute
// root is dropped, one above a relative start is kept.
std::vector<std::string_view> folded_parts(std::string_view path, bool absolute) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // `<=` lets the final part after the last '/' be read; an empty path yields one empty part,
  // which is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!absolute) {
      parts.push_back(part);
    }
  }
  return parts;
}

std::string assemble(const std::vector<std::string_view>& parts, bool absolute) {
  // An absolute path with no parts left becomes "/".
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  std::string out = assemble(folded_parts(path, absolute), absolute);
  // "a/.." folds to nothing and becomes ".".
  if (out.empty()) out = ".";
  // "a/b/" stays "a/b/" and "./" stays "./". The root already ends in '/', so it is not doubled.
  if (path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // Skipping empty parts keeps an empty first part from adding a leading '/'.
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string joined;
  // Walks backward and stops once the text is absolute: ["/a", "b", "/c", "d"] gives "d", then
  // "/c/d", then stops.
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(joined); ++it) {
    if (it->empty()) continue;
    joined = joined.empty() ? *it : *it + "/" + joined;
  }
  // With no parts, the text is cwd + "/", which folds to the cwd.
  if (!is_absolute(joined)) joined = std::string(cwd) + "/" + joined;
  return assemble(folded_parts(joined, true), true);
}

std::string dirname(std::string_view path) {
  path = without_trailing_separators(path);
  // "/a/b//" trims to "/a/b", giving "/a". A bare "a" gives ".", and "/a" gives "/".
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? "/" : std::string(parent);
}

std::string basename(std::string_view path, std::string_view ext) {
  path = without_trailing_separators(path);
  if (path == "/") return "";
  // rfind's npos plus one wraps to 0, so a bare name is returned whole.
  std::string_view base = path.substr(path.rfind('/') + 1);
  // basename("a.txt", ".txt") gives "a", but basename(".txt", ".txt") stays ".txt".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string extname(std::string_view path) {
  const std::string base = basename(path);
  const size_t dot = base.rfind('.');
  // ".bashrc" gives "" and "a.tar.gz" gives ".gz". ".." needs its own test because its last dot is
  // at 1, not 0.
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

}  // namespace fw::paths
