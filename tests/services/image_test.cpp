// Images: the decoder's front on crafted headers, decoding through GdkPixbuf, and the image and
// resources commands through the bridge.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>

#include "framework/base/base64.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/image/decode.hpp"
#include "framework/services/image/image_header.hpp"
#include "framework/services/resources/resource_table.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// A 3 x 2 picture with distinct pixels and alpha, encoded by GdkPixbuf itself.
const Bytes kPixels = {255, 0, 0, 255,  0, 255, 0, 128,  0, 0, 255, 0,
                       10, 20, 30, 255,  40, 50, 60, 255,  70, 80, 90, 255};

// Encodes kPixels in the named GdkPixbuf format. The pixbuf wraps the global array without copying
// it and has no destroy function. Its arguments are 8-bit RGBA, 3 x 2 pixels, with a row stride of
// 12 bytes (3 pixels x 4 bytes). A failed save is reported through EXPECT, and the function then
// returns whatever bytes the buffer holds.
Bytes encoded(const char* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(kPixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 3, 2, 12, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* e = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &e, nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(saved) << (e ? e->message : "");
  if (e) g_error_free(e);
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// Writes v big-endian, most significant byte first. For example, 0x00002001 becomes 00 00 20 01.
void put_be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Takes a copy and resizes it to n bytes, cutting the data short when n is smaller.
Bytes first_bytes(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// Rewrites only the big-endian width and height fields of a real PNG; the pixel data stays 3 x 2.
// This tests limits that must be applied from the header alone.
Bytes png_claiming(uint32_t width, uint32_t height) {
  Bytes b = encoded("png");
  put_be32(b, 16, width);
  put_be32(b, 20, height);
  return b;
}

// The start of a bitmap's info header, whose height counts the mask too.
Bytes bitmap_header(uint32_t width, uint32_t height) {
  // The fields are written little-endian at offsets 0, 4 and 8: header size, width, height.
  Bytes b(40, 0);
  for (auto [at, v] : {std::pair{0, 40u}, std::pair{4, width}, std::pair{8, height}})
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// An icon directory of one entry whose data (a PNG) sits right after it.
Bytes ico_holding(const Bytes& data, uint32_t declared_offset = 22) {
  Bytes b = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  // Appends the entry's data size, then its offset, each little-endian. The 14 bytes before and
  // these 8 make 22, the default offset, so the data starts right after the directory.
  for (uint32_t v : {static_cast<uint32_t>(data.size()), declared_offset})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Only the start of each result is compared, so a case may give just the opening of a longer
// error. The bitmap case declares 9000 x 18000, and its height is halved for the mask to give 9000
// x 9000.
TEST(ImageHeader, RecognisesAndBoundsBeforeDecoding) {
  const Bytes jpeg_without_frame = {0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xda, 0, 2};
  const Bytes jpeg_frame = {0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xff, 0xc2, 0, 8, 8, 0, 2, 0, 3, 3};
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;  // "WxH format" or the start of the error
  } cases[] = {
      {"png", encoded("png"), "3x2 png"},
      {"jpeg", encoded("jpeg"), "3x2 jpeg"},
      {"jpeg frame after fill bytes", jpeg_frame, "3x2 jpeg"},
      {"ico", encoded("ico"), "3x2 ico"},
      {"ico entry of 0 means 256", ico_holding(Bytes(10, 0)), "16x16 ico"},
      {"png wider than the limit", png_claiming(8193, 1), "an image of 8193 x 1 pixels is larger than the limit"},
      {"png of too many pixels", png_claiming(8000, 8000), "an image of 8000 x 8000 pixels is larger"},
      {"png of no pixels", png_claiming(0, 5), "an image of 0 x 5 pixels is empty"},
      {"png cut short", first_bytes(encoded("png"), 20), "not a valid PNG image: no image header"},
      {"jpeg without a frame", jpeg_without_frame, "not a valid JPEG image: no frame header"},
      {"jpeg cut short", Bytes{0xff, 0xd8, 0xff, 0xc0, 0, 17, 8}, "not a valid JPEG image: truncated frame header"},
      {"ico with a huge png inside", ico_holding(png_claiming(9000, 9000)), "an image of 9000 x 9000 pixels is larger"},
      {"ico entry outside the file", ico_holding(Bytes(10, 0), 4000), "not a valid ICO image: entry outside the file"},
      {"ico with a bitmap larger than its directory", ico_holding(bitmap_header(9000, 18000)), "an image of 9000 x 9000 pixels is larger"},
      {"ico of no images", Bytes{0, 0, 1, 0, 0, 0}, "not a valid ICO image: no images"},
      {"gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not an image in a known format (PNG, JPEG or ICO)"},
      {"empty", Bytes{}, "not an image in a known format"},
  };
  for (const auto& c : cases) {
    auto h = fw::image::read_header(c.bytes);
    const std::string got = h ? std::to_string(h->width) + "x" + std::to_string(h->height) + " " +
                                    std::string(fw::image::format_name(h->format))
                              : h.error().message;
    // substr stops at the string's end, so a result shorter than the expected text fails the
    // comparison.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name;
  }
  // The 100 zero bytes are not an image, yet the byte limit is reported. The size bound is checked
  // before the format is recognised.
  EXPECT_EQ(fw::image::read_header(Bytes(100, 0), {.max_bytes = 99}).error().message,
            "an image of 100 bytes is larger than the limit of 99 bytes");
}

// PNG is lossless, so its pixels must come back byte for byte. JPEG is lossy, so for it and ICO
// only the size, the buffer length (3 x 2 x 4 = 24) and one alpha byte are checked.
TEST(ImageDecode, GivesStraightRgbaOfEveryFormat) {
  auto png = fw::image::decode(encoded("png"));
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(*png->rgba, kPixels);
  for (const char* format : {"jpeg", "ico"}) {
    auto image = fw::image::decode(encoded(format));
    ASSERT_TRUE(image) << format << ": " << image.error().message;
    EXPECT_EQ(image->width, 3u) << format;
    EXPECT_EQ(image->height, 2u) << format;
    EXPECT_EQ(image->rgba->size(), 24u) << format;
    EXPECT_EQ((*image->rgba)[3], 255) << format << ": JPEG has no alpha and becomes opaque; ICO keeps it";
  }
  // The end of the file is dropped and everything from byte 40 on is overwritten. The header still
  // reads, so the failure comes from the decoder itself.
  Bytes broken = encoded("png");
  broken.resize(broken.size() - 20);
  std::fill(broken.begin() + 40, broken.end(), 0x5a);
  EXPECT_TRUE(fw::image::decode(broken).error().message.starts_with("cannot decode the image: "));
}

// Each outcome is computed while the array is built, and the loop checks that it failed with the
// expected kind. Closing id 7 in an empty table is NotFound. Reserving one byte over the table's
// maximum is NotAllowed.
TEST(ImageErrors, CarryTheKindOfWhatWentWrong) {
  using fw::ErrorKind;
  fw::ResourceTable table;
  struct Case {
    const char* name;
    fw::Status outcome;
    ErrorKind kind;
  } cases[] = {
      {"too many bytes", fw::image::check_bytes(100, {.max_bytes = 99}), ErrorKind::NotAllowed},
      {"too many pixels", fw::image::check_size(9000, 1, {}), ErrorKind::NotAllowed},
      {"no such file", fw::image::read_file("/nonexistent/picture.png").error(), ErrorKind::NotFound},
      {"pixels of the wrong size", fw::image::from_rgba(Bytes(3), 1, 1).error(), ErrorKind::InvalidArguments},
      {"no such resource", table.close(7), ErrorKind::NotFound},
      {"over the budget", table.reserve(fw::ResourceTable::kMaxBytes + 1).error(), ErrorKind::NotAllowed},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.outcome) << c.name;
    EXPECT_EQ(c.outcome.error().kind, c.kind) << c.name << ": " << c.outcome.error().message;
  }
}

// No service is added, so the image and resources commands come with the default builder.
class ImageServiceTest : public testing_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start(builder_);
  }
  // Expects a successful reply and returns its value. When no reply arrives, it returns a null
  // Json so the caller's checks fail instead of crashing.
  fw::Json ok(std::string_view command, fw::Json args) {
    auto r = call("main", command, std::move(args));
    EXPECT_TRUE(r && (*r)["ok"] == true) << command << ": " << (r ? r->dump() : "no reply");
    return r ? (*r)["value"] : fw::Json();
  }
  static std::string base64(const Bytes& b) {
    return fw::base64_encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  fw::Builder builder_ = fw::default_builder();
};

// Bytes are accepted as base64 text or as a JSON list of numbers, from a file, or as raw RGBA.
// Every source must answer the same size and pixels. No id is closed, so all four ids must differ.
TEST_F(ImageServiceTest, ImagesFromEverySourceAnswerSizeAndRgba) {
  const std::string file = dir_ + "/icon.png";
  const Bytes png = encoded("png");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const fw::Json sources[][2] = {
      {"plugin:image|from_bytes", {{"bytes", base64(png)}}},
      {"plugin:image|from_bytes", {{"bytes", png}}},
      {"plugin:image|from_path", {{"path", file}}},
      {"plugin:image|new", {{"rgba", kPixels}, {"width", 3}, {"height", 2}}},
  };
  std::set<uint32_t> ids;
  for (const auto& [command, args] : sources) {
    fw::Json rid = ok(command.get<std::string>(), args);
    ASSERT_TRUE(rid.is_number_unsigned()) << command;
    ids.insert(rid.get<uint32_t>());
    EXPECT_EQ(ok("plugin:image|size", {{"rid", rid}}), (fw::Json{{"width", 3}, {"height", 2}})) << command;
    EXPECT_EQ(ok("plugin:image|rgba", {{"rid", rid}}), base64(kPixels)) << command;
  }
  EXPECT_EQ(ids.size(), 4u);
}

// Holds all of the table's budget that is free but `left` bytes.
fw::ResourceTable::Reservation all_but(fw::ResourceTable& table, size_t left) {
  // Binary search for the largest amount the table will still reserve. It only finds the free
  // amount if each trial reservation lapses when its unused result is discarded. The upper middle
  // keeps the loop moving: with low 4 and high 5, mid is 5, and low = 4 would never end it.
  size_t low = 0, high = fw::ResourceTable::kMaxBytes;
  while (low < high) {
    const size_t mid = low + (high - low + 1) / 2;
    if (table.reserve(mid)) low = mid;
    else high = mid - 1;
  }
  EXPECT_GE(low, left);
  // Holds all of the free budget except `left` bytes until the returned reservation goes away.
  return table.reserve(low - left).value();
}

// After all_but, exactly the memory one 3 x 2 PNG decode needs is free. A 4096 x 4096 picture
// needs far more, so it is refused with the budget message before decoding.
TEST_F(ImageServiceTest, DecodingTakesTheMemoryItNeedsFromTheBudgetFirst) {
  fw::ResourceTable& table = *fw::resource_table(app());
  const Bytes small = encoded("png");
  const uint64_t needed = fw::image::decoding_bytes({fw::image::Format::Png, 3, 2});
  const auto rest = all_but(table, needed);
  const std::string spent = "too many resources: close some before making more";

  // Without room for its pixels a large picture is refused before any decoder runs: these bytes
  // would not even decode.
  EXPECT_EQ(rejection("main", "plugin:image|from_bytes", {{"bytes", base64(png_claiming(4096, 4096))}}), spent);
  // A decode that fails gives its share back, so these all fit one after the other.
  Bytes broken = small;
  std::fill(broken.begin() + 40, broken.end(), 0x5a);
  // Three failures in a row still report a decode error rather than the budget message, which
  // shows that each one returned its share.
  for (int i = 0; i < 3; ++i) {
    const std::string refusal = rejection("main", "plugin:image|from_bytes", {{"bytes", base64(broken)}});
    EXPECT_TRUE(refusal.starts_with("cannot decode the image: ")) << refusal;
  }
  const fw::Json rid = ok("plugin:image|from_bytes", {{"bytes", base64(small)}});
  // The picture keeps its 24 bytes; the decoder's share is free again.
  EXPECT_TRUE(table.reserve(needed - 24));
  EXPECT_FALSE(table.reserve(needed - 24 + 1));
  ok("plugin:resources|close", {{"rid", rid}});
  EXPECT_TRUE(table.reserve(needed));
}

// After closing, every use of the id reports it gone, and so does a second close. Zero is not a
// valid resource id. 256 is out of byte range, so the whole list is refused. The file errors name
// the path, and a missing file adds the system's error text.
TEST_F(ImageServiceTest, BadImagesAndClosedIdsAreClearErrors) {
  const fw::Json rid = ok("plugin:image|from_bytes", {{"bytes", base64(encoded("png"))}});
  EXPECT_EQ(ok("plugin:resources|close", {{"rid", rid}}), nullptr);
  const std::string gone = "no resource with id " + rid.dump();
  struct Case {
    const char* command;
    fw::Json args;
    std::string reply;
  } cases[] = {
      {"plugin:image|size", {{"rid", rid}}, gone},
      {"plugin:image|rgba", {{"rid", rid}}, gone},
      {"plugin:resources|close", {{"rid", rid}}, gone},
      {"plugin:resources|close", {{"rid", 0}}, "invalid args `rid` for command `plugin:resources|close`: invalid type: integer `0`, expected a resource id"},
      {"plugin:image|size", {{"rid", "1"}}, "invalid args `rid` for command `plugin:image|size`: invalid type: string \"1\", expected a resource id"},
      {"plugin:image|from_bytes", {{"bytes", "not base64!"}}, "invalid args `bytes` for command `plugin:image|from_bytes`: invalid type: string \"not base64!\", expected base64 text or a list of bytes"},
      {"plugin:image|from_bytes", {{"bytes", {1, 256}}}, "invalid args `bytes` for command `plugin:image|from_bytes`: invalid type: sequence, expected base64 text or a list of bytes"},
      {"plugin:image|from_bytes", {{"bytes", base64(png_claiming(20000, 20000))}}, "an image of 20000 x 20000 pixels is larger than the limit"},
      {"plugin:image|from_bytes", {{"bytes", "R0lGODlh"}}, "not an image in a known format (PNG, JPEG or ICO)"},
      {"plugin:image|from_path", {{"path", "/dev/zero"}}, "cannot read /dev/zero: not a regular file"},
      {"plugin:image|from_path", {{"path", dir_ + "/missing.png"}}, "cannot open " + dir_ + "/missing.png: No such file or directory"},
      {"plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}, "RGBA data of 3 bytes does not match 1 x 1 pixels (4 bytes expected)"},
      {"plugin:image|new", {{"rgba", Bytes{}}, {"width", 0}, {"height", 1}}, "an image of 0 x 1 pixels is empty"},
      {"plugin:image|new", {{"rgba", Bytes{}}, {"width", 1.5}, {"height", 1}}, "invalid args `width` for command `plugin:image|new`: a whole number of pixels"},
  };
  // Compared by prefix, like the header cases. The dumped arguments are cut to 60 characters
  // because some hold long base64 text.
  for (const auto& c : cases) {
    std::string got = rejection("main", c.command, c.args);
    EXPECT_EQ(got.substr(0, c.reply.size()), c.reply) << c.command << " " << c.args.dump().substr(0, 60);
  }
}

}  // namespace
