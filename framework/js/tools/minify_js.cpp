// Build tool: turns a readable page script into the one line of ASCII the program embeds.
// Drops indentation, blank lines and whole-line "//" comments, and joins the rest with single
// spaces. Joining is safe only for sources that end their statements with explicit semicolons and
// never break a line where a line end changes the meaning, so such lines are refused.
#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// A line end after these tokens ends the statement; joined to the next line it would not.
constexpr std::array<std::string_view, 8> kRestrictedEndings = {"return", "break", "continue", "throw",
                                                                "yield",  "async", "++",       "--"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool ends_with_restricted(std::string_view line) {
  for (std::string_view token : kRestrictedEndings) {
    if (!line.ends_with(token)) continue;
    const size_t before = line.size() - token.size();
    const bool word = token.front() >= 'a' && token.front() <= 'z';
    if (!word || before == 0 || !(std::isalnum(static_cast<unsigned char>(line[before - 1])) || line[before - 1] == '_'))
      return true;
  }
  return false;
}

// A "//" outside a string literal would comment out every line joined after it.
bool has_trailing_comment(std::string_view line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      return true;
    }
  }
  return false;
}

// Empty when the line may be joined; otherwise why not.
std::string refusal(std::string_view line) {
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte < 0x20 && c != '\t')) return "a byte that is not printable ASCII";
  }
  if (line.find('`') != std::string_view::npos) return "a template literal, which may span lines";
  if (line.find("/*") != std::string_view::npos) return "a block comment";
  if (has_trailing_comment(line)) return "a comment after code";
  if (ends_with_restricted(line)) return "a line end that ends a statement";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: minify_js INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "minify_js: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string out;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    std::string_view line = trim(raw);
    if (line.empty() || line.starts_with("//")) continue;
    if (std::string why = refusal(line); !why.empty()) {
      std::cerr << argv[1] << ":" << number << ": cannot be joined safely: " << why << "\n";
      return 1;
    }
    if (!out.empty()) out += ' ';
    out += line;
  }
  if (in.bad()) {
    std::cerr << "minify_js: error reading " << argv[1] << "\n";
    return 1;
  }
  out += '\n';
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::cerr << "minify_js: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
