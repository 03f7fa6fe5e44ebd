// The three views of every service agree: the commands its page functions call, the commands its
// table answers, and the commands the compiled access table grants. A granted command that no table
// answers reaches the page as "Command … not found", so docs/page-api.md must say so; a page function
// whose command no table answers must be one the access table refuses before any service runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "src/lib.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using Commands = std::map<std::string, std::set<std::string>>;  // by service name

// The test folder's data path is <source>/tests/shell/data.
const fs::path kSource = fs::path(SELVARIN_TEST_DATA_DIR).parent_path().parent_path().parent_path();

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The script without its whole-line "//" comments, which may name anything.
std::string code_of(const fs::path& file) {
  std::istringstream in(read_file(file));
  std::string code;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "//") != 0) code += line + "\n";
  }
  return code;
}

template <class Each>
void for_each_match(const std::string& text, const std::regex& pattern, Each each) {
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) each(*it);
}

// Named functions of the script with their first parameter and their text up to the next one.
struct FunctionText {
  std::string name;
  std::string first_parameter;
  std::string body;
};

std::vector<FunctionText> named_functions(const std::string& code) {
  std::vector<FunctionText> found;
  std::vector<size_t> starts;
  for_each_match(code, std::regex(R"re(function\s+(\w+)\s*\(\s*(\w*))re"), [&](const std::smatch& m) {
    found.push_back({m[1].str(), m[2].str(), {}});
    starts.push_back(static_cast<size_t>(m.position(0)));
  });
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : code.size();
    found[i].body = code.substr(starts[i], end - starts[i]);
  }
  return found;
}

// Commands named through helpers: a function that builds "plugin:<service>|" + its first parameter,
// and every function that hands its own first parameter on to such a function, called with a literal.
void add_helper_calls(const std::string& code, Commands& calls) {
  const std::vector<FunctionText> functions = named_functions(code);
  std::map<std::string, std::string> service_of_helper;
  for (const FunctionText& f : functions) {
    std::smatch m;
    const std::regex dynamic("\"plugin:([\\w-]+)\\|\"\\s*\\+\\s*" + f.first_parameter + "\\b");
    if (!f.first_parameter.empty() && std::regex_search(f.body, m, dynamic)) service_of_helper[f.name] = m[1].str();
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const FunctionText& f : functions) {
      if (f.first_parameter.empty() || service_of_helper.contains(f.name)) continue;
      for (const auto& [helper, service] : service_of_helper) {
        if (std::regex_search(f.body, std::regex("\\b" + helper + "\\(\\s*" + f.first_parameter + "\\b"))) {
          service_of_helper[f.name] = service;
          grew = true;
          break;
        }
      }
    }
  }
  for (const auto& [helper, service] : service_of_helper)
    for_each_match(code, std::regex("\\b" + helper + "\\(\"(\\w+)\""),
                   [&](const std::smatch& m) { calls[service].insert(m[1].str()); });
}

void add_page_calls(const std::string& code, Commands& calls) {
  for_each_match(code, std::regex(R"re("plugin:([\w-]+)\|(\w+)")re"),
                 [&](const std::smatch& m) { calls[m[1].str()].insert(m[2].str()); });
  // service("name", "one two " + "three"): one function per listed command.
  for_each_match(code, std::regex(R"re(\bservice\(\s*"([\w-]+)",\s*((?:"[^"]*"\s*\+?\s*)+)\))re"),
                 [&](const std::smatch& m) {
                   const std::string list = m[2].str();
                   for_each_match(list, std::regex(R"re(\w+)re"),
                                  [&](const std::smatch& c) { calls[m[1].str()].insert(c[0].str()); });
                 });
  add_helper_calls(code, calls);
}

Commands page_calls() {
  Commands calls;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "framework"))
    if (entry.is_regular_file() && entry.path().extension() == ".js") add_page_calls(code_of(entry.path()), calls);
  return calls;
}

// The paragraphs of each "## <service>" section of the page API document.
std::map<std::string, std::vector<std::string>> document_paragraphs() {
  std::map<std::string, std::vector<std::string>> sections;
  std::istringstream in(read_file(kSource / "docs" / "page-api.md"));
  std::vector<std::string>* section = nullptr;
  std::string paragraph;
  auto close_paragraph = [&] {
    if (section && !paragraph.empty()) section->push_back(paragraph);
    paragraph.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      close_paragraph();
      section = &sections[line.substr(3)];
    } else if (line.empty()) {
      close_paragraph();
    } else {
      paragraph += line + "\n";
    }
  }
  close_paragraph();
  return sections;
}

// A service's granted command that its table lacks is answered "Command … not found"; one of a
// service the program does not have, "plugin <service> not found". Either must be written down.
bool documented_as_not_found(const std::map<std::string, std::vector<std::string>>& document, const std::string& service,
                             const std::string& command, bool service_exists) {
  const auto section = document.find(service_exists ? service : "Calling a command");
  if (section == document.end()) return false;
  const std::string refusal = service_exists ? "not found" : "plugin <service> not found";
  const std::vector<std::string> names = service_exists ? std::vector<std::string>{"`" + command + "`"}
                                                        : std::vector<std::string>{"`plugin:" + service + "|" + command + "`",
                                                                                   "`plugin:" + service + "|…`"};
  for (std::string paragraph : section->second) {
    paragraph = std::regex_replace(paragraph, std::regex(R"re(\\\|)re"), "|");
    std::istringstream lines(paragraph);
    // A table row is a statement of its own; prose runs over the whole paragraph.
    const bool table = paragraph.starts_with("|");
    std::vector<std::string> statements;
    if (table)
      for (std::string line; std::getline(lines, line);) statements.push_back(line);
    else
      statements.push_back(paragraph);
    for (const std::string& statement : statements) {
      if (statement.find(refusal) == std::string::npos) continue;
      for (const std::string& name : names)
        if (statement.find(name) != std::string::npos) return true;
    }
  }
  return false;
}

class ServiceTablesTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    builder_.emplace(shell::make_builder());
    start(*builder_);
  }

  Commands granted() {
    Commands granted;
    fw::Harness::inspect_checker(app(), [&](const fw::acl::AccessChecker& checker) {
      for (const auto& [name, grants] : checker.granted_commands()) {
        const std::string key(name);
        const auto bar = key.find('|');
        if (!key.starts_with("plugin:") || bar == std::string::npos) continue;  // the shell's own commands
        granted[key.substr(7, bar - 7)].insert(key.substr(bar + 1));
      }
    });
    return granted;
  }

  std::optional<std::set<std::string>> table_of(const std::string& service) {
    const auto names = fw::Harness::service_commands(app(), service);
    if (!names) return std::nullopt;
    return std::set<std::string>(names->begin(), names->end());
  }

  // The page receives the service's answer, or a refusal the page API document states.
  bool answered_or_documented(const std::string& service, const std::string& command) {
    const auto table = table_of(service);
    if (table && table->contains(command)) return true;
    return documented_as_not_found(document_, service, command, table.has_value());
  }

  const std::map<std::string, std::vector<std::string>> document_ = document_paragraphs();

  std::optional<fw::Builder> builder_;
};

TEST_F(ServiceTablesTest, EveryGrantedCommandIsAnsweredOrDocumentedAsNotFound) {
  const Commands grants = granted();
  ASSERT_TRUE(grants.contains("window") && grants.contains("updater")) << "the access table was not read";
  for (const auto& [service, commands] : grants)
    for (const std::string& command : commands)
      EXPECT_TRUE(answered_or_documented(service, command))
          << "plugin:" << service << "|" << command << " is granted, answered by no service and not documented";
}

TEST_F(ServiceTablesTest, EveryPageFunctionCallsAnAnsweredOrRefusedCommand) {
  const Commands calls = page_calls();
  // Commands of each form were found: literal calls, service lists and the dialog's message boxes.
  ASSERT_TRUE(calls.contains("opener") && calls.at("opener").contains("open_url"));
  ASSERT_TRUE(calls.contains("window") && calls.at("window").contains("set_title"));
  ASSERT_TRUE(calls.contains("dialog") && calls.at("dialog").contains("confirm"));
  ASSERT_TRUE(calls.contains("updater") && calls.at("updater").contains("download_and_install"));
  const Commands grants = granted();
  for (const auto& [service, commands] : calls) {
    const auto granted_here = grants.find(service);
    for (const std::string& command : commands) {
      const bool refused_by_access_table = granted_here == grants.end() || !granted_here->second.contains(command);
      EXPECT_TRUE(refused_by_access_table || answered_or_documented(service, command))
          << "the page calls plugin:" << service << "|" << command << ", granted but answered by no service";
    }
  }
}

}  // namespace
