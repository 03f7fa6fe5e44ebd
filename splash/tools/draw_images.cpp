// Draws the product's pictures: the loading page's logo and spinner (white on transparent PNGs) and
// the 16 x 16 default window icon (straight RGBA written as a C++ array). Run by hand after changing
// a shape (target selvarin_draw_images, not part of the normal build); its outputs are committed:
//   selvarin_draw_images <splash folder> <config/icon.cpp>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"
#include "framework/base/stdio.hpp"

namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // straight colour, each 0..1
};

struct Point {
  double x = 0, y = 0;
};

// Colour of one sample point in the picture's own frame (-1..1 on both axes, y pointing down);
// nothing there is transparent.
using Shader = std::function<std::optional<Rgba>(Point)>;

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Anti-aliases by averaging a grid of samples per pixel in premultiplied form, then stores straight
// alpha as both the PNGs and the icon want it.
Image render(uint32_t size, const Shader& shade) {
  constexpr int grid = 16;
  Image image{size, size, std::vector<uint8_t>(size * size * 4)};
  for (uint32_t py = 0; py < size; ++py) {
    for (uint32_t px = 0; px < size; ++px) {
      Rgba sum;
      for (int sy = 0; sy < grid; ++sy) {
        for (int sx = 0; sx < grid; ++sx) {
          Point p{(px + (sx + 0.5) / grid) / size * 2.0 - 1.0, (py + (sy + 0.5) / grid) / size * 2.0 - 1.0};
          if (auto c = shade(p)) {
            sum.r += c->r * c->a;
            sum.g += c->g * c->a;
            sum.b += c->b * c->a;
            sum.a += c->a;
          }
        }
      }
      double alpha = sum.a / (grid * grid);
      uint8_t* out = &image.rgba[(py * size + px) * 4];
      if (sum.a > 0) {
        out[0] = to_byte(sum.r / sum.a);
        out[1] = to_byte(sum.g / sum.a);
        out[2] = to_byte(sum.b / sum.a);
      }
      out[3] = to_byte(alpha);
    }
  }
  return image;
}

// The mark: a leaf lying on the rising diagonal, cut in two by an S-shaped river.
struct LeafFrame {
  double along = 0;   // from the lower-left tip towards the upper-right tip
  double across = 0;  // perpendicular to that
};

LeafFrame leaf_frame(Point p) {
  constexpr double c = std::numbers::sqrt2 / 2;
  return {c * (p.x - p.y), c * (p.x + p.y)};
}

constexpr double leaf_half_length = 1.02;
constexpr double leaf_half_width = 0.5;

// The leaf is the lens where two discs overlap; their centres sit across the axis from each other.
bool in_leaf(Point p) {
  constexpr double l = leaf_half_length, w = leaf_half_width;
  constexpr double offset = (l * l - w * w) / (2 * w);
  constexpr double radius = offset + w;
  LeafFrame f = leaf_frame(p);
  return std::hypot(f.along, f.across - offset) < radius && std::hypot(f.along, f.across + offset) < radius;
}

bool in_river(Point p, double half_width) {
  constexpr double amplitude = 0.2;
  constexpr double k = std::numbers::pi / leaf_half_length;
  LeafFrame f = leaf_frame(p);
  double centre = amplitude * std::sin(k * f.along);
  double slope = amplitude * k * std::cos(k * f.along);
  // Measured across the curve rather than across the leaf, so the river keeps its width in the bends.
  return std::abs(f.across - centre) / std::hypot(1.0, slope) < half_width;
}

constexpr Rgba white{1, 1, 1, 1};

std::optional<Rgba> logo(Point p) {
  if (in_leaf(p) && !in_river(p, 0.075)) return white;
  return std::nullopt;
}

// A ring of twelve rounded radial dashes, fading clockwise like a loading indicator caught mid-turn.
std::optional<Rgba> spinner(Point p) {
  constexpr int dashes = 12;
  constexpr double inner = 0.66, outer = 0.86, half_width = 0.075;
  double angle = std::atan2(p.x, -p.y);  // 0 at twelve o'clock, growing clockwise
  if (angle < 0) angle += 2 * std::numbers::pi;
  double step = 2 * std::numbers::pi / dashes;
  int index = static_cast<int>(std::lround(angle / step)) % dashes;
  double theta = index * step;
  double dx = std::sin(theta), dy = -std::cos(theta);
  double t = std::clamp(p.x * dx + p.y * dy, inner, outer);
  if (std::hypot(p.x - t * dx, p.y - t * dy) >= half_width) return std::nullopt;
  return Rgba{1, 1, 1, 1.0 - 0.7 * index / (dashes - 1)};
}

bool in_rounded_square(Point p, double corner) {
  double qx = std::max(std::abs(p.x) - (1 - corner), 0.0);
  double qy = std::max(std::abs(p.y) - (1 - corner), 0.0);
  return std::hypot(qx, qy) < corner;
}

// The window icon: the logo's leaf in green on the page's dark tile, with the river cut down to the
// tile. The leaf is drawn a little smaller so the tile's corners stay clear.
std::optional<Rgba> icon(Point p) {
  constexpr Rgba tile{0x28 / 255.0, 0x2b / 255.0, 0x30 / 255.0, 1};
  constexpr Rgba leaf{0x5c / 255.0, 0xc9 / 255.0, 0x7b / 255.0, 1};
  if (!in_rounded_square(p, 0.3)) return std::nullopt;
  Point mark{p.x / 0.92, p.y / 0.92};
  return in_leaf(mark) && !in_river(mark, 0.12) ? leaf : tile;
}

void append_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void append_chunk(std::string& png, std::string_view type, std::string_view data) {
  append_u32(png, static_cast<uint32_t>(data.size()));
  std::string body{type};
  body.append(data);
  png.append(body);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  append_u32(png, static_cast<uint32_t>(crc));
}

// 8-bit RGBA, not interlaced, every row unfiltered.
fw::Result<std::string> encode_png(const Image& image) {
  std::string rows;
  size_t stride = image.width * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    rows.push_back('\0');
    rows.append(reinterpret_cast<const char*>(&image.rgba[y * stride]), stride);
  }
  uLongf packed_size = compressBound(rows.size());
  std::string packed(packed_size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                     reinterpret_cast<const Bytef*>(rows.data()), rows.size(), Z_BEST_COMPRESSION);
  if (rc != Z_OK) return fw::error("zlib compress2 failed with code " + std::to_string(rc));
  packed.resize(packed_size);

  std::string header;
  append_u32(header, image.width);
  append_u32(header, image.height);
  header.append({'\x08', '\x06', '\0', '\0', '\0'});  // depth 8, RGBA, deflate, adaptive filters, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", packed);
  append_chunk(png, "IEND", "");
  return png;
}

std::string icon_source(const Image& image) {
  constexpr int bytes_per_line = 16;
  std::ostringstream out;
  out << "// Written by splash/tools/draw_images.cpp: the leaf mark of the loading page in colour.\n"
         "#include <array>\n#include <cstdint>\n\n#include \"config/context.hpp\"\n\n"
         "namespace config {\nnamespace {\n\n"
         "constexpr uint32_t icon_side = " << image.width << ";\n"
         "constexpr std::array<uint8_t, icon_side * icon_side * 4> icon_rgba = {\n";
  for (size_t i = 0; i < image.rgba.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x,", image.rgba[i]);
    out << (i % bytes_per_line == 0 ? "    " : " ") << hex << (i % bytes_per_line == bytes_per_line - 1 ? "\n" : "");
  }
  out << "};\n\n}  // namespace\n\n"
         "fw::RgbaIcon default_icon() { return {icon_rgba, icon_side, icon_side}; }\n\n"
         "}  // namespace config\n";
  return out.str();
}

fw::Status write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fw::error("cannot write " + path);
  return {};
}

fw::Status write_png(const std::string& path, uint32_t size, const Shader& shade) {
  auto png = encode_png(render(size, shade));
  if (!png) return png.error();
  return write_file(path, *png);
}

fw::Status draw_all(const std::string& splash_dir, const std::string& icon_cpp) {
  if (auto s = write_png(splash_dir + "/logo.png", 62, logo); !s) return s;
  if (auto s = write_png(splash_dir + "/spinner.png", 113, spinner); !s) return s;
  return write_file(icon_cpp, icon_source(render(16, icon)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fw::err_line("usage: selvarin_draw_images <splash folder> <icon.cpp>");
    return 2;
  }
  if (auto s = draw_all(argv[1], argv[2]); !s) {
    fw::err_line("selvarin_draw_images: " + s.error().message);
    return 1;
  }
  return 0;
}
