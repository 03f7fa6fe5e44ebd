// Every global of ours that framework code reaches in a page ("__selvarin…") is one that the bridge
// script defines: a misspelt name fails only at the moment a page needs it, and silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The test folder's data path is <source>/tests/services/data.
const fs::path kFramework = fs::path(SELVARIN_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "framework";
const fs::path kBridgeScript = kFramework / "js" / "ipc.js";

// The file without its whole-line "//" comments, which may name anything.
std::string code_of(const fs::path& file) {
  std::ifstream in(file);
  std::string code;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "//") != 0) code += line + "\n";
  }
  return code;
}

std::set<std::string> matches(const std::string& text, const std::regex& pattern, size_t group) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    found.insert((*it)[static_cast<int>(group)].str());
  return found;
}

TEST(ScriptGlobals, EveryBridgeGlobalThatFrameworkCodeUsesIsDefinedByTheBridgeScript) {
  const std::set<std::string> defined =
      matches(code_of(kBridgeScript), std::regex(R"(defineProperty\(window,\s*"(__selvarin\w*)\")"), 1);
  ASSERT_TRUE(defined.contains("__selvarin_ipc")) << "the bridge script's definitions were not found";
  const std::regex use(R"(\b__selvarin\w*)");
  size_t users = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFramework)) {
    const fs::path& file = entry.path();
    if (!entry.is_regular_file() || file == kBridgeScript) continue;
    if (file.extension() != ".js" && file.extension() != ".cpp" && file.extension() != ".hpp") continue;
    const std::set<std::string> used = matches(code_of(file), use, 0);
    users += used.empty() ? 0 : 1;
    for (const std::string& name : used) EXPECT_TRUE(defined.contains(name)) << file << " uses " << name;
  }
  EXPECT_GE(users, 2u) << "the scan found none of the scripts that reach the bridge";
}

}  // namespace
