/*
 * Checks how a window's start page resolves against the configured frontend, what base address
 * each frontend kind gives, and which window labels are accepted. A table of page cases runs as a
 * parameterised test. Each case builds settings holding only a frontend location, resolves the
 * page, and checks the URL text and whether it lies under the base, or checks a refusal message
 * naming the scheme. Label tests pin the byte limits and the single message shared by every
 * character fault.
 */
#include "framework/app/start_page.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "framework/base/panic.hpp"

namespace fw {
namespace {

Url url(std::string_view text) { return expect_ok(Url::parse(text)); }

// Only the frontend location is set; every other setting keeps its default.
AppSettings with_frontend(std::optional<FrontendLocation> frontend) {
  AppSettings s;
  s.build.frontend_dist = std::move(frontend);
  return s;
}

// The query deliberately contains a second "?". The first case expects it back unchanged, which
// shows the base is reused verbatim for the index page, not rebuilt.
constexpr const char* frontend = "https://app.example/?version=0.3.1?version=";

struct PageCase {
  const char* name;
  const char* base;  // the remote frontend; nullptr for none
  StartPage page;
  const char* expected;  // nullptr when refused
  // Defaults to false, so refused cases need not give it.
  bool under_base = false;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Only the exact text "index.html" maps to the base with its query. Other paths resolve as URL
// references: "other.html" replaces the last segment and drops the query, while
// "//other.example/x" leaves the base host. An explicit :443 still counts as under an https base,
// but another port or scheme does not. A refused scheme in capitals is still refused, and a path
// that parses as a data URL is refused like one. Without a frontend, paths join the app protocol
// root.
const PageCase page_cases[] = {
    {"index_is_the_base_with_its_query", frontend, AppPath{"index.html"}, frontend, true},
    {"other_path_replaces_last_segment_and_drops_query", frontend, AppPath{"other.html"},
     "https://app.example/other.html", true},
    {"nested_base_keeps_its_folder", "https://app.example/app/start?x=1", AppPath{"other.html"},
     "https://app.example/app/other.html", true},
    {"only_the_exact_text_index_is_the_base", frontend, AppPath{"./index.html"}, "https://app.example/index.html",
     true},
    {"absolute_path", frontend, AppPath{"/a/b?c=d"}, "https://app.example/a/b?c=d", true},
    {"network_path_leaves_the_base", frontend, AppPath{"//other.example/x"}, "https://other.example/x", false},
    {"external_on_the_base_with_default_port", frontend, ExternalUrl{url("https://app.example:443/x")},
     "https://app.example:443/x", true},
    {"external_on_another_port", frontend, ExternalUrl{url("https://app.example:8443/")},
     "https://app.example:8443/", false},
    {"external_on_another_scheme", frontend, ExternalUrl{url("http://app.example/")}, "http://app.example/", false},
    {"scheme_url_unchanged", frontend, SchemeUrl{url("about:blank")}, "about:blank", false},
    {"data_url_refused", frontend, SchemeUrl{url("data:text/html,hi")}, nullptr},
    {"path_resolving_to_data_refused", frontend, AppPath{"data:text/html,x"}, nullptr},
    {"script_url_refused", frontend, SchemeUrl{url("javascript:alert(1)")}, nullptr},
    {"script_url_in_capitals_refused", frontend, SchemeUrl{url("JavaScript:alert(1)")}, nullptr},
    {"file_url_refused", frontend, SchemeUrl{url("file:///etc/passwd")}, nullptr},
    {"blob_url_refused", frontend, SchemeUrl{url("blob:https://app.example/1")}, nullptr},
    {"other_about_page_refused", frontend, SchemeUrl{url("about:srcdoc")}, nullptr},
    {"deep_link_scheme_refused", frontend, SchemeUrl{url("zrl-web://open")}, nullptr},
    {"app_protocol_beside_a_frontend", frontend, SchemeUrl{url("selvarin://localhost/a")},
     "selvarin://localhost/a", false},
    {"no_frontend_uses_app_protocol", nullptr, AppPath{"index.html"}, "selvarin://localhost/", true},
    {"no_frontend_joins_app_protocol", nullptr, AppPath{"sub/page.html"}, "selvarin://localhost/sub/page.html", true},
};

class StartPages : public testing::TestWithParam<PageCase> {};

TEST_P(StartPages, Resolve) {
  const PageCase& c = GetParam();
  std::optional<FrontendLocation> location;
  // A null base leaves the location empty, which means no frontend is configured.
  if (c.base) location = RemoteUrl{url(c.base)};
  auto r = resolve_start_page(c.page, with_frontend(location), true);
  if (!c.expected) {
    ASSERT_FALSE(r.ok());
    const auto page = std::get_if<SchemeUrl>(&c.page);
    // The only refused AppPath in the table resolves to a data URL, so "data" is used when the
    // case is not a SchemeUrl.
    const std::string scheme = page ? std::string(page->url.scheme()) : "data";
    EXPECT_EQ(r.error().message, "a window cannot start on a " + scheme + " URL");
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->url.str(), c.expected);
  EXPECT_EQ(r->under_base, c.under_base);
}

// Case names become test names, so they must stay unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Pages, StartPages, testing::ValuesIn(page_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A local directory and a file list both give the app protocol root; a remote URL is used as is,
// its query included.
TEST(BaseAddress, LocalFrontendFilesUseTheAppProtocol) {
  EXPECT_EQ(base_address(with_frontend(DirectoryPath{"dist"})).str(), "selvarin://localhost/");
  EXPECT_EQ(base_address(with_frontend(FileList{{"a.html"}})).str(), "selvarin://localhost/");
  EXPECT_EQ(base_address(with_frontend(RemoteUrl{url(frontend)})).str(), frontend);
}

class ValidLabels : public testing::TestWithParam<std::string> {};
TEST_P(ValidLabels, Accepted) { EXPECT_TRUE(validate_label(GetParam()).ok()) << GetParam(); }
// Labels with non-ASCII bytes are accepted here, so the character check is not limited to ASCII.
INSTANTIATE_TEST_SUITE_P(Labels, ValidLabels,
                         testing::Values("main", "splash", "child-window-1", "a/b:c_d", "ABC123", "Self::webviews",
                                         "\xc3\xa9t\xc3\xa9", "\xe7\xaa\x97\xe5\x8f\xa3-2",
                                         "\xd9\xa1\xd9\xa2\xd9\xa3", "\xd0\x9e\xd0\xba\xd0\xbd\xd0\xbe:1"));

// The limit is inclusive: 256 bytes pass and 257 fail. Empty text has its own message instead of
// the character-rule message.
TEST(LabelBounds, EmptyAndOverlongLabelsAreRefused) {
  EXPECT_EQ(validate_label("").error().message, "a window label cannot be empty");
  EXPECT_TRUE(validate_label(std::string(256, 'a')).ok());
  EXPECT_EQ(validate_label(std::string(257, 'a')).error().message, "a window label is at most 256 bytes");
  EXPECT_EQ(validate_label(std::string(100000, 'a')).error().message, "a window label is at most 256 bytes");
}

class InvalidLabels : public testing::TestWithParam<std::string> {};
// Every fault, whether a character or a byte sequence that is not UTF-8, gets this one message.
TEST_P(InvalidLabels, RefusedWithTheLabelMessage) {
  auto s = validate_label(GetParam());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message,
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
}
// Spaces and punctuation (ASCII or not), symbols, a NUL, and bytes that are not UTF-8: a lone
// lead byte, a stray continuation byte, an overlong "/" and an encoded surrogate.
INSTANTIATE_TEST_SUITE_P(Labels, InvalidLabels,
                         testing::Values("with space", "dot.ted", "child*", "tab\t", "a?b", "a\xc2\xa0" "b",
                                         "\xe3\x80\x82", "\xf0\x9f\x98\x80", std::string("a\0b", 3), "\xc3",
                                         "a\x80", "\xc0\xaf", "\xed\xa0\x80"));

TEST(DuplicateLabel, NamesTheLabel) {
  // Returns plain text, compared directly with the expected string.
  EXPECT_EQ(duplicate_label_error("main"), "a window with label `main` already exists");
}

}  // namespace
}  // namespace fw
