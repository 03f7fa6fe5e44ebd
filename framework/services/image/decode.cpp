#include "framework/services/image/decode.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fw::image {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

std::string take_message(GError* e, std::string_view fallback) {
  std::string text = e ? e->message : std::string(fallback);
  if (e) g_error_free(e);
  return text;
}

// Straight RGBA rows without the pixbuf's row padding; a picture without alpha becomes opaque.
// Copied straight from the decoder's pixbuf, so that no third copy of the pixels exists at once.
Image to_rgba(GdkPixbuf* pixbuf) {
  const auto width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  auto rgba = std::make_shared<std::vector<uint8_t>>(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const guint8* from = pixels + y * stride;
    uint8_t* to = rgba->data() + size_t{y} * width * 4;
    if (has_alpha) {
      std::memcpy(to, from, size_t{width} * 4);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x, from += 3, to += 4) {
      std::memcpy(to, from, 3);
      to[3] = 255;
    }
  }
  return Image{width, height, std::move(rgba)};
}

}  // namespace

Result<Image> decode(std::span<const uint8_t> bytes, const Limits& limits) {
  FW_TRY(auto header, read_header(bytes, limits));
  // Only the decoder of the recognised format runs, never one guessed from the content.
  const std::string format(format_name(header.format));
  GError* e = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(format.c_str(), &e));
  if (!loader) return error("cannot decode " + format + ": " + take_message(e, "no decoder"));
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &e);
  // Closing is needed either way; its error only matters when writing went well.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &e : nullptr);
  if (!written || !closed) return error("cannot decode the image: " + take_message(e, "broken data"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_n_channels(pixbuf) != (gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3))
    return error("cannot decode the image: no picture in the data");
  FW_CHECK(check_size(static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                      static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf)), limits));
  return to_rgba(pixbuf);
}

uint64_t decoding_bytes(const Header& header) {
  const uint64_t pixels = uint64_t{header.width} * header.height;
  // The decoder's pixbuf and the straight copy made of it, four bytes a pixel each at most: libpng
  // brings 16-bit samples down to 8 bits row by row. A progressive JPEG keeps every coefficient of
  // the whole picture besides, two bytes per sample of up to four full-size components.
  const uint64_t per_pixel = header.format == Format::Jpeg ? 4 + 4 + 8 : 4 + 4;
  return pixels * per_pixel;
}

Result<std::vector<uint8_t>> read_file(const std::string& path, const Limits& limits) {
  // Non-blocking, so that a FIFO cannot hold the caller; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int failure = errno;
    return error(failure == ENOENT ? ErrorKind::NotFound : ErrorKind::Internal,
                 "cannot open " + path + ": " + std::strerror(failure));
  }
  const FileCloser closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return error("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return error("cannot read " + path + ": not a regular file");
  FW_CHECK(check_bytes(static_cast<uint64_t>(st.st_size), limits));
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Result<Image> from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, const Limits& limits) {
  FW_CHECK(check_size(width, height, limits));
  if (rgba.size() != uint64_t{width} * height * 4)
    return error(ErrorKind::InvalidArguments,
                 "RGBA data of " + std::to_string(rgba.size()) + " bytes does not match " + std::to_string(width) +
                     " x " + std::to_string(height) + " pixels (" + std::to_string(uint64_t{width} * height * 4) +
                     " bytes expected)");
  return Image{width, height, std::make_shared<const std::vector<uint8_t>>(std::move(rgba))};
}

}  // namespace fw::image
