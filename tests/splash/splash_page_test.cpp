/*
 * Checks the splash page's fixed HTML in three ways. The first is a text scan: the page must be
 * printable ASCII with line feeds, hold no scripts, styles, links or remote URLs, and use url()
 * only for inline PNGs. The second parses the page with PageReader, which relies on the page's
 * one-tag-per-line, two-space indentation, and compares the result with expected_tree. While
 * reading, PageReader moves each embedded base64 image out of its style attribute into `images`
 * and leaves a marker in its place. The third decodes those images and checks their PNG signature,
 * header, size and closing chunk. Each test makes its own PageReader and reads the page before
 * using its results.
 */
#include "splash/splash_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// depth is the number of elements still open when the line was read. text is filled only for
// elements that open and close on one line.
struct Element {
  size_t depth = 0;
  std::string tag;
  Attributes attributes;
  std::string text;
};

// Needed so EXPECT_EQ can compare whole element vectors.
bool operator==(const Element& a, const Element& b) {
  return a.depth == b.depth && a.tag == b.tag && a.attributes == b.attributes && a.text == b.text;
}

// Prints an element indented by its depth, so a failing comparison shows the tree's shape.
std::ostream& operator<<(std::ostream& out, const Element& e) {
  out << std::string(e.depth * 2, ' ') << '<' << e.tag;
  for (const auto& [name, value] : e.attributes) out << ' ' << name << "=\"" << value << '"';
  return out << '>' << e.text;
}

// Where an image sits in a style, the expected text holds this marker; the parse moves the base64
// out of the way into `images` so the tree can be compared as text.
constexpr std::string_view image_marker = "{png}";
// Lower case on purpose: the ASCII test compares it against a lower-cased copy of the page, so
// every url( there must begin with exactly this text.
constexpr std::string_view image_prefix = "url('data:image/png;base64,";

// Reads the page's own layout: one element or end tag per line, indented two spaces per level of
// nesting. Anything else fails the test.
class PageReader {
 public:
  // Elements in document order, end tags excluded.
  std::vector<Element> elements;
  // Base64 bodies in the order they occur, which is the order the image test expects: logo, then
  // spinner.
  std::vector<std::string> images;

  // The leading newline is dropped before the doctype check. A failed ASSERT inside a helper only
  // returns from that helper, so HasFailure stops the loop at the first bad line.
  void read(std::string_view page) {
    std::istringstream lines{std::string(page.substr(1))};
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(line, "<!doctype html>");
    while (std::getline(lines, line)) {
      read_line(line);
      if (::testing::Test::HasFailure()) return;
    }
    // The message, and with it open_.back(), is evaluated only when the check fails, which is when
    // open_ is not empty.
    EXPECT_TRUE(open_.empty()) << "unclosed <" << open_.back() << ">";
  }

 private:
  // Stack of tag names still waiting for their end tag.
  std::vector<std::string> open_;

  // For an end tag, it must match the innermost open tag, and after popping, the indent must equal
  // the new depth. For example, with html and head open, "  </head>" pops head and leaves depth 1,
  // so the indent must be 2.
  void read_line(std::string_view line) {
    size_t indent = line.find_first_not_of(' ');
    ASSERT_NE(indent, std::string_view::npos) << "blank line";
    line.remove_prefix(indent);
    if (line.starts_with("</")) {
      ASSERT_FALSE(open_.empty()) << line;
      EXPECT_EQ(line, "</" + open_.back() + ">");
      open_.pop_back();
      EXPECT_EQ(indent, open_.size() * 2) << line;
      return;
    }
    EXPECT_EQ(indent, open_.size() * 2) << line;
    Element e{open_.size(), "", {}, ""};
    ASSERT_TRUE(line.starts_with('<')) << line;
    // The tag name runs to the first space or '>'. Attribute values are consumed by
    // read_attributes, so a '>' inside a value does not cut the line short.
    size_t name_end = line.find_first_of(" >");
    ASSERT_NE(name_end, std::string_view::npos) << line;
    e.tag = line.substr(1, name_end - 1);
    line.remove_prefix(name_end);
    read_attributes(line, e.attributes);
    ASSERT_TRUE(line.starts_with('>')) << line;
    line.remove_prefix(1);
    std::string end_tag = "</" + e.tag + ">";
    // An element like "<title>x</title>" keeps "x" as its text. Any other start line must end
    // right after '>', and its element stays open unless it is meta or base, which have no end
    // tag.
    if (line.ends_with(end_tag)) {
      e.text = line.substr(0, line.size() - end_tag.size());
    } else {
      EXPECT_EQ(line, "") << "text without its end tag on the line";
      if (e.tag != "meta" && e.tag != "base") open_.push_back(e.tag);
    }
    elements.push_back(std::move(e));
  }

  // Reads attributes of the form ` name="value"` until the next character is not a space. The
  // value ends at the first double quote, so values may use single quotes but not double ones.
  // `line` is advanced past each attribute for the caller.
  void read_attributes(std::string_view& line, Attributes& out) {
    while (line.starts_with(' ')) {
      size_t eq = line.find("=\"");
      ASSERT_NE(eq, std::string_view::npos) << line;
      size_t close = line.find('"', eq + 2);
      ASSERT_NE(close, std::string_view::npos) << line;
      std::string value{line.substr(eq + 2, close - eq - 2)};
      extract_image(value);
      out.emplace_back(line.substr(1, eq - 1), std::move(value));
      line.remove_prefix(close + 1);
    }
  }

  // Only the first inline PNG in a value is taken. Its base64 is swapped for the marker, so the
  // value matches the expected style strings that hold "{png}".
  void extract_image(std::string& value) {
    size_t start = value.find(image_prefix);
    if (start == std::string::npos) return;
    start += image_prefix.size();
    size_t end = value.find('\'', start);
    ASSERT_NE(end, std::string::npos) << value;
    images.push_back(value.substr(start, end - start));
    value.replace(start, end - start, image_marker);
  }
};

// Rejects empty input and any length not divisible by 4. It strips up to two '=' and then adds 6
// bits per character, emitting a byte whenever 8 are pending. A final group with one '=' leaves 3
// characters, which is 18 bits: that gives 2 bytes with 2 bits dropped. A '=' anywhere else is not
// in the alphabet and fails.
std::optional<std::string> decode_base64(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  text.remove_suffix(padding);
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    size_t v = alphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    // High bits shift out of the unsigned word harmlessly, since only the low `count` bits are
    // still pending.
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count & 0xff));
    }
  }
  return out;
}

// Reads a big-endian 32-bit value. The caller must ensure at least four bytes remain at `at`.
uint32_t read_u32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// Expected style texts, with the image bodies already replaced by the marker.
const std::string style_container =
    "position: absolute; top: 0px; left: 0; bottom: 0; right: 0; z-index: 10000; cursor: initial;";
const std::string style_logo =
    "position: absolute; z-index: 9; top: 50%; left: 50%; width: 40px; height: 40px; margin: -20px 0 0 -20px; "
    "background: url('data:image/png;base64,{png}') no-repeat 50% 50%; background-size: 21px auto;";
const std::string style_spinner =
    "position: absolute; top: 50%; left: 50%; width: 38px; height: 38px; margin: -19px 0 0 -19px; "
    "background: transparent url('data:image/png;base64,{png}'); background-size: 38px auto; "
    "animation: spin 3s linear infinite;";
const std::string style_inner =
    "width: 42px; height: 42px; margin: -21px 0 0 -21px; background: rgba(0, 0, 0, 0.45); "
    "animation: pulse-inside 2s linear infinite; content: ''; position: absolute; top: 50%; left: 50%; "
    "border-radius: 100%;";
const std::string style_outer =
    "width: 60px; height: 60px; margin: -30px 0 0 -30px; background: rgba(0, 0, 0, 0.1); "
    "animation: pulse-outside 2s linear infinite; content: ''; position: absolute; top: 50%; left: 50%; "
    "border-radius: 100%;";

// meta and base take no depth of their own, so head's children all sit at depth 2. The spinner div
// sits inside the logo div, at depth 4.
const std::vector<Element> expected_tree = {
    {0, "html", {{"lang", "en"}, {"class", "theme-dark"}}, ""},
    {1, "head", {}, ""},
    {2, "meta", {{"charset", "utf-8"}}, ""},
    {2, "title", {}, "Selvarin"},
    {2, "base", {{"href", "./"}}, ""},
    {2, "meta", {{"http-equiv", "X-UA-Compatible"}, {"content", "IE=edge"}}, ""},
    {2, "meta", {{"http-equiv", "Cache-Control"}, {"content", "no-cache, no-store, must-revalidate"}}, ""},
    {2, "meta", {{"http-equiv", "Pragma"}, {"content", "no-cache"}}, ""},
    {2, "meta", {{"http-equiv", "Expires"}, {"content", "0"}}, ""},
    {2, "meta",
     {{"name", "viewport"},
      {"content",
       "width=device-width, height=device-height, initial-scale=1.0, maximum-scale = 1.0, user-scalable=0, "
       "viewport-fit=cover"}},
     ""},
    {2, "meta", {{"name", "application-name"}, {"content", "SelvaRin"}}, ""},
    {2, "meta", {{"name", "apple-mobile-web-app-title"}, {"content", "SelvaRin"}}, ""},
    {2, "meta", {{"name", "apple-mobile-web-app-capable"}, {"content", "yes"}}, ""},
    {2, "meta", {{"name", "mobile-web-app-capable"}, {"content", "yes"}}, ""},
    {2, "meta", {{"name", "apple-mobile-web-app-status-bar-style"}, {"content", "black-translucent"}}, ""},
    {2, "meta", {{"name", "theme-color"}, {"content", "#282b30"}, {"media", "(prefers-color-scheme: dark)"}}, ""},
    {2, "meta", {{"name", "theme-color"}, {"content", "#282b30"}, {"media", "(prefers-color-scheme: light)"}}, ""},
    {1, "body", {{"id", "body"}, {"class", "theme-dark"}}, ""},
    {2, "div", {{"id", "glob-load-cont"}, {"style", style_container}}, ""},
    {3, "div", {{"style", style_logo}}, ""},
    {4, "div", {{"style", style_spinner}}, ""},
    {3, "div", {{"style", style_inner}}, ""},
    {3, "div", {{"style", style_outer}}, ""},
};

TEST(SplashPage, IsSelfContainedAsciiWithBareLineFeeds) {
  std::string_view page = splash::splash_page();
  EXPECT_TRUE(page.starts_with("\n<!doctype html>\n"));
  EXPECT_TRUE(page.ends_with("\n</html>\n"));
  // Allowing only line feeds and the printable range rules out carriage returns, tabs and any
  // non-ASCII byte.
  EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7e); }));

  // The page is lowered so that upper-case or mixed-case forms of the banned strings are caught
  // too.
  std::string lower{page};
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view banned : {"<script", "<style", "<link", "<img", "src=", "http:", "https:", "@import"}) {
    EXPECT_EQ(lower.find(banned), std::string::npos) << banned;
  }
  for (size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 1)) {
    EXPECT_EQ(lower.substr(at, image_prefix.size()), image_prefix) << "a url() that is not an inline PNG";
  }
}

TEST(SplashPage, HoldsTheHeadAndBodyTreeInOrder) {
  PageReader reader;
  reader.read(splash::splash_page());
  // Stops before comparing a tree that a parse failure left partial.
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(reader.elements, expected_tree);
}

TEST(SplashPage, EmbedsBothImagesAsRgbaPngs) {
  struct Expected {
    const char* role;
    uint32_t side;
  };
  // Sides are in pixels, and each image is expected to be square.
  const Expected images[] = {{"logo", 62}, {"spinner", 113}};

  PageReader reader;
  reader.read(splash::splash_page());
  ASSERT_EQ(reader.images.size(), std::size(images));
  for (size_t i = 0; i < std::size(images); ++i) {
    SCOPED_TRACE(images[i].role);
    auto png = decode_base64(reader.images[i]);
    ASSERT_TRUE(png.has_value()) << "not base64";
    // The minimum is the 8-byte signature, plus the 25-byte IHDR chunk (length, type, 13 data
    // bytes, CRC), plus the 12-byte IEND chunk. This also guarantees the reads below stay in
    // bounds.
    ASSERT_GT(png->size(), 8u + 25u + 12u);
    std::string_view bytes = *png;
    EXPECT_EQ(bytes.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    // Offset 8 is IHDR's length and 12 its type. Width and height follow at 16 and 20, and the
    // five format bytes at 24.
    EXPECT_EQ(read_u32(bytes, 8), 13u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(read_u32(bytes, 16), images[i].side);
    EXPECT_EQ(read_u32(bytes, 20), images[i].side);
    EXPECT_EQ(bytes.substr(24, 5), std::string_view("\x08\x06\x00\x00\x00", 5))
        << "bit depth 8, RGBA, deflate, standard filters, not interlaced";
    // IEND has zero length and a fixed CRC, so a complete file ends with these exact 12 bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 12), std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12))
        << "the image must end complete";
  }
}

}  // namespace
