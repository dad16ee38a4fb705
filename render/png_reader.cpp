/*
 * Turns the bytes of a PNG file into palette indices and colours, or into a PngRefusal that says
 * why not. ReadIndexedPng loads the file for ReadIndexedPngBytes, which checks the signature and
 * the palette's length itself, sizes the buffers and lets Decode run libpng over them.
 * ReadFromMemory feeds libpng, and OnPngError leaves it by a jump into Decode. Decode therefore
 * reports through its return value and plain structs, and the refusals are thrown outside it.
 * Last, the indices are held against the palette.
 */
#include "render/png_reader.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/error_text.h"

namespace vgashow {
namespace {

constexpr std::size_t kMaxPaletteEntries = 256;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Widening each byte to 32 bits before the shift keeps a top byte of 0x80 or more out of the sign
// bit of an int. The bytes 00 00 03 00 give 768.
std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// libpng takes a palette of more than 256 entries for a damaged file and
// says only that; the chunk's length tells the user what is wrong. Returns
// the entries of the first PLTE chunk, or 0 when there is none before the
// image data (or the file ends first: libpng then gives its own reason).
std::size_t PaletteEntriesInFile(const std::vector<std::uint8_t>& file) {
  std::size_t at = kPngSignature.size();
  // A chunk starts with four bytes of length and four of type, so both must lie inside the file
  // before they are read.
  while (at + 8 <= file.size()) {
    const std::uint32_t length = BigEndian32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    // Three bytes make an entry: a length of 768 gives 256, which passes, and 771 gives 257, which
    // the caller refuses.
    if (type == "PLTE") return length / 3;
    if (type == "IDAT" || type == "IEND") return 0;
    // The 12 bytes are the length, the type and the checksum around the data. An IHDR chunk at 8
    // with 13 bytes of data puts the next chunk at 33.
    const std::size_t next = at + 12 + std::size_t{length};
    // Where std::size_t has 32 bits, a huge length can wrap the sum around; going backwards could
    // then loop for ever.
    if (next < at) return 0;
    at = next;
  }
  return 0;
}

struct PngFailure {
  char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  // The text is copied through "%s", so a percent sign in it is harmless, and is cut to fit the
  // array with its closing zero.
  std::snprintf(failure->message, sizeof failure->message, "%s",
                message != nullptr ? message : "libpng error");
  // libpng requires that an error handler does not return to it. The jump lands at the setjmp in
  // Decode.
  png_longjmp(png, 1);
}

// Without a handler of its own, libpng prints warnings to stderr; this one drops them, and
// decoding goes on.
void OnPngWarning(png_structp, png_const_charp) {}

// The bytes still to be handed to libpng.
struct MemoryInput {
  const std::vector<std::uint8_t>* bytes = nullptr;
  // Never past bytes->size(), which the subtraction in ReadFromMemory relies on.
  std::size_t next = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // Comparing with what is left avoids adding a large count to next. With 100 bytes and next at
  // 98, a request for 4 is more than the 2 left, and png_error does not return, so nothing is
  // copied.
  if (count > input->bytes->size() - input->next) png_error(png, "the file ends early");
  std::memcpy(out, input->bytes->data() + input->next, count);
  input->next += count;
}

// What the decoder found besides the pixels; plain data, so that it lives
// across libpng's longjmp.
struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colour_type = 0;
  int bit_depth = 0;
  bool wrong_size = false;
};

const char* ColourTypeName(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return "greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "greyscale with alpha";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGBA";
    default:
      return "of an unknown colour type";
  }
}

// Decodes the file; libpng reports errors by a longjmp back into this
// function, so nothing here has a destructor to skip. Returns false with
// `failure.message` set, or with `header` telling a file of the wrong kind
// (not indexed, wrong size) whose pixels were left unread.
// `picture` comes with its indices sized and `rows` pointing into them.
bool Decode(const std::vector<std::uint8_t>& file, int width, int height, Header& header,
            IndexedPng& picture, std::vector<png_bytep>& rows, PngFailure& failure) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "libpng could not start");
    return false;
  }
  MemoryInput input{&file, 0};
  // Errors raised from here on come back to this line with a value other than 0. png and info are
  // set before it and not assigned again in between, so both still hold their pointers for the
  // clean-up.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &input, ReadFromMemory);
  // libpng raises an error for a side above 16384 while it reads the header, so such a file is
  // refused with libpng's message and not with the size message below.
  png_set_user_limits(png, 16384, 16384);
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.colour_type = png_get_color_type(png, info);
  header.bit_depth = png_get_bit_depth(png, info);
  // Returning with failure.message still empty is how the caller knows to look in `header` for the
  // reason.
  if (header.colour_type != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (header.width != static_cast<png_uint_32>(width) ||
      header.height != static_cast<png_uint_32>(height)) {
    header.wrong_size = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_colorp colours = nullptr;
  int colour_count = 0;
  if (png_get_PLTE(png, info, &colours, &colour_count) == 0) colour_count = 0;
  picture.rgb_palette.clear();
  for (int n = 0; n < colour_count; ++n) {
    picture.rgb_palette.push_back(colours[n].red);
    picture.rgb_palette.push_back(colours[n].green);
    picture.rgb_palette.push_back(colours[n].blue);
  }
  // Shallower pixels come several to a byte, for example two at 4 bits. Packing spreads them to
  // one byte each, so a row fills exactly the `width` bytes that `rows` allows for it.
  if (header.bit_depth < 8) png_set_packing(png);
  // Lets png_read_image run all the passes of an interlaced file. Like the packing, it must be
  // asked for before png_read_update_info.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels is refused as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

IndexedPng ReadIndexedPng(const std::filesystem::path& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PngRefusal(std::string("cannot be read: ") + ErrorText(errno));
  // The extra parentheses keep this from being parsed as the declaration of a function.
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (in.bad()) throw PngRefusal("cannot be read");
  return ReadIndexedPngBytes(file, width, height);
}

IndexedPng ReadIndexedPngBytes(const std::vector<std::uint8_t>& file, int width, int height) {
  if (file.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin())) {
    throw PngRefusal("is not a PNG file");
  }
  // Done before Decode, since libpng would stop at such a palette with a less helpful message.
  const std::size_t entries = PaletteEntriesInFile(file);
  if (entries > kMaxPaletteEntries) {
    throw PngRefusal("has " + std::to_string(entries) + " colours, more than 256");
  }
  Header header;
  IndexedPng picture;
  picture.width = width;
  picture.height = height;
  picture.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // The rows point into picture.indices, which must not be resized from here until Decode is
    // done.
    rows[y] = picture.indices.data() + y * static_cast<std::size_t>(width);
  }
  PngFailure failure;
  if (!Decode(file, width, height, header, picture, rows, failure)) {
    // The message comes first: after an early libpng error the header may still hold its zeros,
    // and colour type 0 would read as greyscale.
    if (failure.message[0] != '\0') throw PngRefusal(std::string("is damaged: ") + failure.message);
    if (header.colour_type != PNG_COLOR_TYPE_PALETTE) {
      throw PngRefusal(std::string("is not indexed (it is ") + ColourTypeName(header.colour_type) +
                       "); save it as an indexed PNG of at most 256 colours");
    }
    throw PngRefusal("is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                     ", not " + std::to_string(width) + "x" + std::to_string(height));
  }
  const std::size_t colours = picture.rgb_palette.size() / 3;
  for (std::size_t n = 0; n < picture.indices.size(); ++n) {
    // A file can hold any index its bit depth allows, even with a shorter palette. At a width of
    // 640, a bad index at n = 650 is told as pixel (10, 1).
    if (picture.indices[n] >= colours) {
      const std::size_t x = n % static_cast<std::size_t>(width);
      const std::size_t y = n / static_cast<std::size_t>(width);
      throw PngRefusal("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is colour " +
                       std::to_string(picture.indices[n]) + ", past the palette's " +
                       std::to_string(colours) + " colours");
    }
  }
  return picture;
}

}  // namespace vgashow
