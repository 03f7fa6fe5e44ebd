/*
 * Exercises fw::place_sole_file, which writes one file's bytes into <candidate>/<group>/<version>
 * under the first candidate folder that can hold it privately. SetUp makes a fresh temporary root,
 * and place() offers the data folder, then the runtime folder. expect_sole_file then requires the
 * version folder to hold only that regular file, with the right bytes, and both version and group
 * folders to be owner-only. The cases cover damaged copies, planted entries, earlier versions,
 * unsuitable data folders and the error when no candidate works.
 */
#include "framework/base/sole_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The owner id given to paths that must belong to another account; lchown to it only succeeds as
// root, so cases that need it are skipped otherwise.
constexpr uid_t kNobody = 65534;
constexpr std::string_view kBytes = "the module's bytes";

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the whole file as raw bytes; a missing file gives an empty string, because the failed
  // stream yields no characters.
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// symlink_status reports a link's own mode rather than its target's, and masking with perms::all
// drops the sticky and set-id bits.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

class SoleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing six X characters in the buffer and creates the folder with
    // owner-only permissions.
    std::string pattern = (fs::temp_directory_path() / "selvarin-sole-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The canonical form removes links and relative parts from root_, so every path the tests
    // build and compare is absolute and free of links.
    root_ = fs::canonical(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fw::SoleFile file() const { return {.group = "web-process", .version = "v2", .name = "lib.so", .bytes = kBytes}; }
  fs::path data() const { return root_ / "data"; }
  fs::path run() const { return root_ / "run"; }
  fs::path in_data() const { return data() / "web-process" / "v2"; }
  fs::path in_run() const { return run() / "web-process" / "v2"; }

  // Places the file with the data folder first and the runtime folder second.
  fw::PlacedSoleFile place() {
    auto placed = fw::place_sole_file({data().string(), run().string()}, file());
    EXPECT_TRUE(placed.ok()) << placed.error().message;
    // On failure this returns an empty PlacedSoleFile, so the callers' folder comparisons fail
    // instead of dereferencing an error.
    return placed.ok() ? *placed : fw::PlacedSoleFile{};
  }

  // Only what this run wrote, in folders of this user's alone.
  void expect_sole_file(const fs::path& folder) {
    EXPECT_EQ(names_in(folder), std::set<std::string>{"lib.so"});
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "lib.so")));
    EXPECT_EQ(text_of(folder / "lib.so"), kBytes);
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
    EXPECT_EQ(mode_of(folder.parent_path()), fs::perms::owner_all);
  }

  // An effective uid of 0 is needed to hand paths to another owner.
  static bool as_root() { return ::geteuid() == 0; }

  fs::path root_;
};

TEST_F(SoleFileTest, IsWrittenAloneIntoPrivateFoldersKeptWhenWholeAndRewrittenWhenNot) {
  const fw::PlacedSoleFile placed = place();
  EXPECT_EQ(placed.folder, in_data().string());
  EXPECT_TRUE(placed.passed_over.empty());
  expect_sole_file(in_data());

  // An unchanged inode number on the second placement shows the existing file was left where it
  // was; a replacement file would get a new number.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat((in_data() / "lib.so").c_str(), &st), 0);
    return st.st_ino;
  };
  const ino_t first = inode();
  EXPECT_EQ(place().folder, in_data().string());
  EXPECT_EQ(inode(), first) << "a whole file was written again";

  // The damaged forms are one byte short, extra bytes after the right ones, and empty. Each must
  // be rewritten in the same data folder, not cause a fallback.
  for (std::string_view damaged : {"the module's byte", "the module's bytes and more", ""}) {
    write_text(in_data() / "lib.so", damaged);
    EXPECT_EQ(place().folder, in_data().string());
    expect_sole_file(in_data());
  }
}

// Whatever lies in the file's place or beside it goes; nothing outside the folder is touched, and a
// FIFO neither blocks the start nor stays.
TEST_F(SoleFileTest, OnlyTheFileThisRunWroteStaysInItsFolder) {
  const fs::path outside = root_ / "outside";
  // Each entry plants one thing in the version folder after a good first placement. The second
  // placement must leave only lib.so and must not write through to anything under outside.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
      {"another module beside it", [](const fs::path& v) { write_text(v / "planted.so", "planted"); }},
      {"a write cut short", [](const fs::path& v) { write_text(v / ".lib.so.new", "half"); }},
      {"a FIFO in its place",
       [](const fs::path& v) {
         fs::remove(v / "lib.so");
         ASSERT_EQ(::mkfifo((v / "lib.so").c_str(), 0600), 0);
       }},
      {"a FIFO beside it", [](const fs::path& v) { ASSERT_EQ(::mkfifo((v / "other.so").c_str(), 0600), 0); }},
      {"a link in its place",
       [&](const fs::path& v) {
         fs::remove(v / "lib.so");
         // A link in lib.so's place points at victim.so outside; writing through it would change
         // that file, which the final check in the loop catches.
         fs::create_symlink(outside / "victim.so", v / "lib.so");
       }},
      {"a link to a folder beside it", [&](const fs::path& v) { fs::create_directory_symlink(outside, v / "dir"); }},
      {"a folder in its place",
       [](const fs::path& v) {
         fs::remove(v / "lib.so");
         fs::create_directory(v / "lib.so");
       }},
  };
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    // A fresh data folder and a fresh outside folder are made for each case, so one case's
    // leftovers cannot affect the next.
    fs::remove_all(root_ / "data");
    fs::remove_all(outside);
    fs::create_directories(outside);
    write_text(outside / "victim.so", "someone else's");
    // The first placement builds a correct folder, so the planted item is the only difference the
    // second placement meets.
    ASSERT_EQ(place().folder, in_data().string());
    plant(in_data());
    ASSERT_EQ(place().folder, in_data().string());
    expect_sole_file(in_data());
    EXPECT_EQ(text_of(outside / "victim.so"), "someone else's");
  }
}

TEST_F(SoleFileTest, EarlierVersionsGoWithoutTheCleanUpLeavingTheGroupFolder) {
  // The group holds an earlier version folder containing a file, a partial write and a link, plus
  // a version that is a link and a stray link. After placement only v2 may remain, and every file
  // under outside must be unchanged.
  const fs::path group = data() / "web-process";
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "theirs");
  write_text(outside / "lib.so", "outside");
  write_text(outside / "theirs" / "lib.so", "outside, in a folder");
  fs::create_directories(group / "v1");
  fs::permissions(group, fs::perms::owner_all);
  write_text(group / "v1" / "lib.so", "an earlier build");
  write_text(group / "v1" / ".lib.so.new", "half");
  fs::create_symlink(outside / "lib.so", group / "v1" / "linked.so");
  fs::create_directory_symlink(outside / "theirs", group / "v0");
  fs::create_symlink(outside / "lib.so", group / "stray");

  ASSERT_EQ(place().folder, in_data().string());
  EXPECT_EQ(names_in(group), std::set<std::string>{"v2"});
  expect_sole_file(in_data());
  EXPECT_EQ(text_of(outside / "lib.so"), "outside");
  EXPECT_EQ(text_of(outside / "theirs" / "lib.so"), "outside, in a folder");
}

// A data folder that cannot hold the file, or that another account could change under it, passes
// the file to the runtime folder; what the other account planted is neither used nor removed.
TEST_F(SoleFileTest, ADataFolderThatCannotHoldItSafelyPassesItToTheRuntimeFolder) {
  struct Case {
    std::string what;
    bool needs_root;  // to make something another account's
    std::function<void(const fs::path& data)> make;
  };
  // lchown changes the path itself and does not follow a link to its target.
  const auto nobodys = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0) << p; };
  const fs::path theirs = root_ / "theirs";
  const std::vector<Case> cases = {
      {"the group is a file", false,
       [](const fs::path& d) {
         fs::create_directories(d);
         write_text(d / "web-process", "a file");
       }},
      {"the data folder is a file", false, [](const fs::path& d) { write_text(d, "a file"); }},
      {"the group is open to others", false,
       [](const fs::path& d) {
         fs::create_directories(d / "web-process" / "v2");
         // perms::all grants write to group and others, so another account could change what lies
         // inside.
         fs::permissions(d / "web-process", fs::perms::all);
       }},
      {"the version is open to others", false,
       [](const fs::path& d) {
         fs::create_directories(d / "web-process" / "v2");
         fs::permissions(d / "web-process", fs::perms::owner_all);
         fs::permissions(d / "web-process" / "v2", fs::perms::all);
       }},
      {"the group links to another account's folder", true,
       [&](const fs::path& d) {
         fs::create_directories(d);
         fs::create_directory_symlink(theirs, d / "web-process");
       }},
      {"the version links to another account's folder", true,
       [&](const fs::path& d) {
         fs::create_directories(d / "web-process");
         fs::permissions(d / "web-process", fs::perms::owner_all);
         fs::create_directory_symlink(theirs / "v2", d / "web-process" / "v2");
       }},
      {"the version is another account's", true,
       [&](const fs::path& d) {
         fs::create_directories(d / "web-process" / "v2");
         fs::permissions(d / "web-process", fs::perms::owner_all);
         fs::permissions(d / "web-process" / "v2", fs::perms::owner_all);
         nobodys(d / "web-process" / "v2");
       }},
      {"the data folder is another account's", true,
       [&](const fs::path& d) {
         fs::create_directories(d);
         // Readable and searchable by everyone but writable only by its owner, so only the
         // ownership makes this folder unsuitable.
         fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
         nobodys(d);
       }},
      {"the data folder lies, through a link, in a folder that everybody may write (a shared data home)", false,
       [&](const fs::path& d) {
         // The shared folder is writable by all without the sticky bit, unlike the later sticky
         // case, and the data folder is a link into it.
         fs::create_directories(d.parent_path() / "shared" / "com.example");
         fs::permissions(d.parent_path() / "shared", fs::perms::all);
         fs::create_directory_symlink(d.parent_path() / "shared" / "com.example", d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !as_root()) continue;
    fs::remove_all(data());
    fs::remove_all(run());
    fs::remove_all(theirs);
    fs::remove_all(root_ / "shared");
    // Rebuilt for each case: theirs/v2 is open to all, holds planted.so and, under root, belongs
    // to the other owner, so any case that used it would show.
    fs::create_directories(theirs / "v2");
    fs::permissions(theirs, fs::perms::all);
    fs::permissions(theirs / "v2", fs::perms::all);
    write_text(theirs / "v2" / "planted.so", "planted");
    if (as_root()) {
      nobodys(theirs);
      nobodys(theirs / "v2");
    }
    c.make(data());
    const fw::PlacedSoleFile placed = place();
    EXPECT_EQ(placed.folder, in_run().string());
    EXPECT_EQ(placed.passed_over.size(), 1u);
    expect_sole_file(in_run());
    EXPECT_EQ(text_of(theirs / "v2" / "planted.so"), "planted");
  }
}

TEST_F(SoleFileTest, AStickyFolderOnThePathIsTrustedAsTheSystemsTemporaryFolderIs) {
  fs::create_directories(data());
  // Gives mode 01777, writable by all with the sticky bit, as a system temporary folder usually
  // is.
  fs::permissions(data(), fs::perms::all | fs::perms::sticky_bit);
  EXPECT_EQ(place().folder, in_data().string());
  expect_sole_file(in_data());
}

TEST_F(SoleFileTest, WithoutAnyFolderThatCanHoldItTheReasonForEachIsGiven) {
  write_text(data(), "a file");
  write_text(run(), "a file");
  // The two file paths fail because they are not folders, and the relative third candidate fails
  // by its form. The single error message must name all three.
  auto placed = fw::place_sole_file({data().string(), run().string(), "relative"}, file());
  ASSERT_FALSE(placed.ok());
  for (const std::string& part : {data().string(), run().string(), std::string("not an absolute folder: relative")})
    EXPECT_NE(placed.error().message.find(part), std::string::npos) << placed.error().message;
}

}  // namespace
