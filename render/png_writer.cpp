/*
 * Encodes a picture held in memory as an 8-bit PNG file, either indexed or RGB. Both public
 * writers only describe their picture in a PngImage; WritePng checks it, opens the file, has
 * EncodePng run libpng and then flushes and closes. libpng's errors jump back into EncodePng,
 * which returns false with the message in a PngFailure, so the exception is thrown only after
 * libpng has been left. After a failed write the file is closed first, then removed, then
 * reported. WidenDac prepares a palette in the form WriteIndexedPng takes.
 */
#include "render/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/error_text.h"

namespace vgashow {
namespace {

struct FileCloser {
  // Serves the early exits, where the result of closing no longer matters; the successful path
  // closes by hand to see it.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What libpng said when it gave up; plain data, so it may live across the
// setjmp below.
struct PngFailure {
  char message[256] = {};
};

// libpng's own words, and the system's reason when a write failed.
void OnPngError(png_structp png, png_const_charp message) {
  // Taken first, before another call can change errno.
  const int error = errno;
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  // The temporaries from ErrorText are gone at the end of this statement, so the jump below skips
  // no destructor.
  std::snprintf(failure->message, sizeof failure->message, "%s%s%s%s",
                message != nullptr ? message : "libpng error", error != 0 ? " (" : "",
                error != 0 ? ErrorText(error).c_str() : "", error != 0 ? ")" : "");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// One image to encode: rows of `row_bytes` bytes, and for an indexed image
// its palette.
struct PngImage {
  int width = 0;
  int height = 0;
  int colour_type = 0;
  const std::uint8_t* pixels = nullptr;
  std::size_t row_bytes = 0;
  const std::array<std::uint8_t, 768>* palette = nullptr;
};

// Encodes `image` into `file`. libpng reports errors by a longjmp back into
// this function, so nothing here has a destructor to skip and nothing read
// after the jump is changed after the setjmp. Returns false with
// `failure.message` set on an error.
bool EncodePng(std::FILE* file, const PngImage& image, PngFailure& failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "libpng could not start");
    return false;
  }
  // Errors after this point return here. png and info keep the values they had before it, so both
  // can be freed.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, image.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.palette != nullptr) {
    png_color colours[256];
    for (int n = 0; n < 256; ++n) {
      colours[n].red = (*image.palette)[static_cast<std::size_t>(n) * 3];
      colours[n].green = (*image.palette)[static_cast<std::size_t>(n) * 3 + 1];
      colours[n].blue = (*image.palette)[static_cast<std::size_t>(n) * 3 + 2];
    }
    // libpng keeps a copy of its own, so `colours` may go out of scope before the palette is
    // written.
    png_set_PLTE(png, info, colours, 256);
  }
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels + static_cast<std::size_t>(y) * image.row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& reason) {
  throw std::runtime_error("cannot write PNG file \"" + path.string() + "\": " + reason);
}

// Removes what a failed write left, when it is a plain file.
void RemovePartial(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link or a device named as the output is left in
  // place.
  if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular) {
    std::filesystem::remove(path, error);
  }
}

void WritePng(const std::filesystem::path& path, const PngImage& image) {
  if (image.width < 1 || image.height < 1 || image.pixels == nullptr) {
    throw std::invalid_argument("cannot write PNG file \"" + path.string() +
                                "\": the picture is empty");
  }
  FileHandle file(std::fopen(path.c_str(), "wb"));
  if (!file) Fail(path, ErrorText(errno));
  PngFailure failure;
  // Cleared so that an error libpng finds by itself is not reported with the reason of some
  // earlier, unrelated failure.
  errno = 0;
  if (!EncodePng(file.get(), image, failure)) {
    file.reset();
    RemovePartial(path);
    Fail(path, failure.message);
  }
  errno = 0;
  // Buffered bytes may reach the disk only now, so a full disk can show up here although the
  // encoding succeeded.
  const bool flushed = std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
  const int flush_errno = errno;
  // release() gives up ownership, so FileCloser does not close the file a second time.
  const bool closed = std::fclose(file.release()) == 0;
  if (!flushed || !closed) {
    // A failed flush is the first cause, so its saved reason wins over whatever the close left in
    // errno.
    const int error = flushed ? errno : flush_errno;
    RemovePartial(path);
    Fail(path, error != 0 ? ErrorText(error) : std::string("write error"));
  }
}

}  // namespace

void WriteIndexedPng(const std::filesystem::path& path, int width, int height,
                     const std::uint8_t* indices,
                     const std::array<std::uint8_t, 768>& rgb_palette) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colour_type = PNG_COLOR_TYPE_PALETTE;
  image.pixels = indices;
  // A negative width would turn into a huge unsigned number; 0 stands in for it, and WritePng
  // refuses the picture before using it.
  image.row_bytes = width > 0 ? static_cast<std::size_t>(width) : 0;
  image.palette = &rgb_palette;
  WritePng(path, image);
}

void WriteRgbPng(const std::filesystem::path& path, int width, int height,
                 const std::uint8_t* rgb) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colour_type = PNG_COLOR_TYPE_RGB;
  image.pixels = rgb;
  // Three bytes a pixel: a width of 640 gives rows of 1920 bytes.
  image.row_bytes = width > 0 ? static_cast<std::size_t>(width) * 3 : 0;
  WritePng(path, image);
}

std::array<std::uint8_t, 768> WidenDac(const DacLevels& dac) {
  std::array<std::uint8_t, 768> rgb{};
  for (std::size_t n = 0; n < rgb.size(); ++n) rgb[n] = WidenDacLevel(dac[n]);
  return rgb;
}

}  // namespace vgashow
