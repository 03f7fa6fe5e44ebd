/*
 * Checks fw::home_folder and fw::create_private_folders, with ScopedEnv setting or clearing HOME
 * for one case and restoring it afterwards. HOME is used when it is absolute. When unset, empty or
 * relative, the result comes from the user database entry for the effective uid.
 */
#include "framework/base/user_folders.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets or unsets a variable for the test's length.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // The third argument, 1, overwrites any existing value.
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name passed in must outlive the object; the tests pass
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HomeFolder, ComesFromHomeWhenAbsoluteElseFromTheUserDatabase) {
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string from_database = entry->pw_dir;
  const struct {
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {{"/somewhere/else", "/somewhere/else"}, {std::nullopt, from_database}, {"", from_database},
               {"relative/home", from_database}};
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    auto got = fw::home_folder();
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.home.value_or("<unset>");
  }
}

TEST(PrivateFolders, MissingOnesAreCreatedForTheUserAloneAndExistingOnesKeepTheirMode) {
  std::string pattern = (fs::temp_directory_path() / "selvarin-folders-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directory(root / "open");
  fs::permissions(root / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // With a umask of 0, the owner-only mode of the created folders must come from the code itself,
  // not from the process mask.
  const mode_t old_mask = ::umask(0);
  // The trailing slash must still yield exactly the folders a and b.
  const auto made = fw::create_private_folders((root / "open" / "a" / "b").string() + "/");
  ::umask(old_mask);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(fs::status(root / "open").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  for (const fs::path& created : {root / "open" / "a", root / "open" / "a" / "b"})
    EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::perms::owner_all) << created;
  // A relative path fails, and so does a path below a regular file.
  EXPECT_FALSE(fw::create_private_folders("relative/folder").ok());
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(fw::create_private_folders((root / "file" / "below").string()).ok());
  fs::remove_all(root);
}

}  // namespace
