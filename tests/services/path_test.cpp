// Path texts and named folders: the pure functions by table, and the commands through the bridge.
#include <map>

#include "framework/services/builder.hpp"
#include "framework/services/path/base_directories.hpp"
#include "framework/services/path/posix_path.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

namespace paths = fw::paths;

TEST(PosixPath, NormalizeFoldsDotsAndSeparators) {
  // Empty gives "."; a trailing slash is kept; ".." above the root is dropped for absolute paths
  // and kept for relative ones, as in "a/b/../../.." → "..".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {".", "."},           {"/", "/"},          {"//", "/"},         {"a//b", "a/b"},
      {"a/./b", "a/b"},  {"a/b/..", "a"},      {"a/..", "."},       {"a/../", "./"},     {"../a", "../a"},
      {"a/../../b", "../b"},                   {"/../a", "/a"},     {"/a/b/", "/a/b/"},  {"./.bashrc", ".bashrc"},
      {"a/b/../../..", ".."},                  {"...", "..."},      {"/a/./b/../c//", "/a/c/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(paths::normalize(in), out) << in;
}

TEST(PosixPath, JoinAndResolve) {
  // Empty parts are skipped, and a join that leaves nothing gives ".". "/" then ".." stays at "/".
  const std::vector<std::pair<std::vector<std::string>, std::string>> joins = {
      {{}, "."},  {{"", ""}, "."},  {{"a", "", "b"}, "a/b"},  {{"/a", "/b"}, "/a/b"},
      {{"a/", "b/"}, "a/b/"},  {{"a", "..", ".."}, ".."},  {{"/", ".."}, "/"},
  };
  for (const auto& [parts, out] : joins) EXPECT_EQ(paths::join(parts), out) << parts.size();
  // Parts are applied against "/work" and a later absolute part restarts the path, so
  // {"/x","/y","z"} gives "/y/z". Unlike normalize, the result keeps no trailing slash.
  const std::vector<std::pair<std::vector<std::string>, std::string>> resolves = {
      {{}, "/work"},  {{"a"}, "/work/a"},  {{"/x", "y/"}, "/x/y"},  {{"/x", "/y", "z"}, "/y/z"},
      {{"..", "..", ".."}, "/"},  {{"a", ""}, "/work/a"},  {{"/x/../../y"}, "/y"},
  };
  for (const auto& [parts, out] : resolves) EXPECT_EQ(paths::resolve(parts, "/work"), out) << out;
}

// Trailing slashes are ignored before splitting. The extension starts at the last dot of the
// basename unless that dot is its first character, so ".bashrc" has none, ".a.b" has ".b" and
// "file." has ".".
TEST(PosixPath, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
  } cases[] = {
      {"/a/b.txt", "/a", "b.txt", ".txt"},  {"/a/b/", "/a", "b", ""},        {"a", ".", "a", ""},
      {"/", "/", "", ""},                   {"", ".", "", ""},               {"/a", "/", "a", ""},
      {"a//b//", "a", "b", ""},             {".bashrc", ".", ".bashrc", ""}, {"x/.a.b", "x", ".a.b", ".b"},
      {"file.", ".", "file.", "."},         {"..", ".", "..", ""},           {"a.b/c.tar.gz", "a.b", "c.tar.gz", ".gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(paths::basename(c.path), c.base) << c.path;
    EXPECT_EQ(paths::extname(c.path), c.ext) << c.path;
  }
  // The suffix is stripped only when it matches and leaves a nonempty name, so "/a/.txt" stays
  // ".txt".
  EXPECT_EQ(paths::basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");
  EXPECT_EQ(paths::basename("/a/b.txt", ".png"), "b.txt");
  EXPECT_TRUE(paths::is_absolute("/x"));
  EXPECT_FALSE(paths::is_absolute("x/"));
  EXPECT_FALSE(paths::is_absolute(""));
}

struct FakeEnvironment {
  std::map<std::string, std::string, std::less<>> vars;
  // The lambda holds its own copy of vars, so the returned environment still works after this
  // FakeEnvironment is gone.
  fw::paths::DirectoryEnvironment env() const {
    fw::paths::DirectoryEnvironment e;
    e.variable = [vars = vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    e.account_home = "/home/from-db";
    e.executable = "/opt/selvarin/bin/selvarin";
    // A user-dirs file: $HOME is expanded and trailing slashes are dropped; a value equal to home
    // (Video) or a relative one (Download) counts as unset, and Picture is absent altogether.
    e.user_dirs =
        "# written by xdg-user-dirs-update\n"
        "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/docs//\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/\"\n"
        "XDG_DOWNLOAD_DIR=\"relative\"\n";
    e.identifier = "com.dunakest";
    return e;
  }
};

TEST(BaseDirectories, FromTheEnvironmentOrTheHomeFolder) {
  using D = paths::BaseDirectory;
  // "set" has HOME and XDG variables; "bare" has none, so the account home is used instead.
  FakeEnvironment set{{{"HOME", "/home/u"},
                       {"XDG_DATA_HOME", "/xdg/data"},
                       {"XDG_CONFIG_HOME", "/xdg/config/"},
                       {"XDG_CACHE_HOME", "relative/is/ignored"},
                       {"XDG_RUNTIME_DIR", "/run/user/1000"},
                       {"TMPDIR", "/var/tmp"}}};
  FakeEnvironment bare{};
  struct Case {
    const FakeEnvironment& env;
    D which;
    std::string expected;  // "!" begins an error text
  } cases[] = {
      {set, D::Home, "/home/u"},
      {bare, D::Home, "/home/from-db"},
      {set, D::Data, "/xdg/data"},
      {set, D::LocalData, "/xdg/data"},
      {set, D::Config, "/xdg/config"},
      {set, D::Cache, "/home/u/.cache"},
      {bare, D::Data, "/home/from-db/.local/share"},
      {bare, D::Executable, "/home/from-db/.local/bin"},
      {set, D::Font, "/xdg/data/fonts"},
      {set, D::Runtime, "/run/user/1000"},
      {bare, D::Runtime, "!the runtime folder is not set on this system"},
      {set, D::Temp, "/var/tmp"},
      {bare, D::Temp, "/tmp"},
      {set, D::Resource, "/opt/selvarin/bin"},
      {set, D::Audio, "/home/u/Music"},
      {set, D::Document, "/srv/docs"},
      {set, D::Video, "!the video folder is not set on this system"},
      {set, D::Download, "!the download folder is not set on this system"},
      {set, D::Picture, "!the picture folder is not set on this system"},
      {set, D::Desktop, "/home/u/Desktop"},
      {set, D::AppData, "/xdg/data/com.dunakest"},
      {set, D::AppLocalData, "/xdg/data/com.dunakest"},
      {set, D::AppConfig, "/xdg/config/com.dunakest"},
      {set, D::AppCache, "/home/u/.cache/com.dunakest"},
      {set, D::AppLog, "/xdg/data/com.dunakest/logs"},
  };
  for (const auto& c : cases) {
    auto r = paths::base_directory(c.which, c.env.env());
    // An error becomes "!" plus its message so that every case is compared as one string.
    const std::string got = r ? *r : "!" + r.error().message;
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.which);
  }
}

TEST(BaseDirectories, NoHomeAnywhereAndAnIdentifierThatIsNoFolderName) {
  auto env = FakeEnvironment{}.env();
  // With neither HOME nor an account home, folders under home cannot be found.
  env.account_home.reset();
  EXPECT_EQ(paths::base_directory(paths::BaseDirectory::Cache, env).error().message,
            "the home folder is not set on this system");
  env = FakeEnvironment{}.env();
  // An identifier containing ".." cannot be used as a folder name, so app folders are refused.
  env.identifier = "../x";
  EXPECT_EQ(paths::base_directory(paths::BaseDirectory::AppData, env).error().message,
            "the application identifier cannot name a folder");
}

// A folder this system does not set is missing here, not an error of the call.
TEST(BaseDirectories, AFolderNotSetIsUnavailable) {
  for (auto which : {paths::BaseDirectory::Runtime, paths::BaseDirectory::Picture}) {
    auto r = paths::base_directory(which, FakeEnvironment{}.env());
    ASSERT_FALSE(r.ok()) << static_cast<int>(which);
    // A folder left unset is reported as Unavailable and not as a failed call.
    EXPECT_EQ(r.error().kind, fw::ErrorKind::Unavailable) << r.error().message;
  }
}

class PathServiceTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start(builder_);
  }
  fw::Builder builder_ = fw::default_builder();
};

TEST_F(PathServiceTest, CommandsAnswerThroughTheBridge) {
  // The fixture's environment puts the data folder at dir_/data, under which appData adds the
  // identifier.
  const std::string data = dir_ + "/data";
  struct Case {
    const char* command;
    fw::Json args;
    std::string reply;
  } cases[] = {
      {"resolve_directory", {{"directory", "appData"}}, "<resolved \"" + data + "/com.dunakest\">"},
      {"resolve_directory", {{"directory", "appData"}, {"path", "/db/../x.sqlite"}},
       "<resolved \"" + data + "/com.dunakest/x.sqlite\">"},
      {"resolve_directory", {{"directory", "nowhere"}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: unknown variant `nowhere`, expected one of"},
      {"join", {{"paths", {"a", "", "../b"}}}, "<resolved \"b\">"},
      {"join", {{"paths", "a"}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: string \"a\", expected a sequence"},
      {"resolve", {{"paths", {"/a", "b/"}}}, "<resolved \"/a/b\">"},
      {"normalize", {{"path", "a//b/../c"}}, "<resolved \"a/c\">"},
      {"dirname", {{"path", "/a/b"}}, "<resolved \"/a\">"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "<resolved \"b\">"},
      {"basename", {{"path", "/a/b.txt"}}, "<resolved \"b.txt\">"},
      {"extname", {{"path", "b.tar.gz"}}, "<resolved \".gz\">"},
      {"is_absolute", {{"path", "/x"}}, "<resolved true>"},
      {"is_absolute", fw::Json::object(), "invalid args `path` for command `plugin:path|is_absolute`: command plugin:path|is_absolute missing required key path"},
      {"normalize", {{"path", std::string(4097, 'a')}},
       "invalid args `path` for command `plugin:path|normalize`: a path of at most 4096 bytes"},
      {"join", {{"paths", std::vector<std::string>(257, "a")}},
       "invalid args `paths` for command `plugin:path|join`: at most 256 paths of 4096 bytes in all"},
  };
  for (const auto& c : cases) {
    std::string got = rejection("main", std::string("plugin:path|") + c.command, c.args);
    EXPECT_EQ(got.substr(0, c.reply.size()), c.reply) << c.command << " " << c.args.dump().substr(0, 80);
  }
}

TEST_F(PathServiceTest, HomeComesFromTheUserDatabaseWhenHomeIsUnset) {
  const char* saved = std::getenv("HOME");
  const std::string home = saved ? saved : "";
  // HOME is restored before any assertion, so a failing check cannot leave it unset for later
  // tests; if it was unset before, it stays unset.
  unsetenv("HOME");
  auto r = call("main", "plugin:path|resolve_directory", {{"directory", "home"}});
  if (saved) setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ok"], true);
  // With HOME gone the home folder comes from the user database, so an absolute path is all the
  // test can expect.
  EXPECT_TRUE(fw::paths::is_absolute((*r)["value"].get<std::string>())) << r->dump();
}

}  // namespace
