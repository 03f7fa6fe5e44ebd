#pragma once
// Glob patterns over whole labels: case-sensitive; "*" any run (empty, "/" and "." included),
// "?" one character, "[...]" a set ("[!...]" or "[^...]" negated, "a-z" ranges). Compiled once;
// matching and copying allocate nothing: copies share the one compiled form.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw {

class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return compiled_->text; }

 private:
  enum class Kind : unsigned char { Literal, Any, AnyRun, Set };
  struct Token {
    Kind kind;
    char ch = 0;             // Literal
    bool negated = false;    // Set
    size_t set_begin = 0;    // Set: range pairs in ranges
    size_t set_end = 0;
  };
  struct Compiled {
    std::string text;
    std::vector<Token> tokens;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
    bool match_set(const Token& t, unsigned char c) const;
  };
  explicit GlobPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace fw
