// PNG decoding through libpng's low-level reader, pixel resolution for each
// colour type and the disabled picture of a button.
#include "ui/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace ui {
namespace {

// Enough for any skin; a hostile header can't make us allocate gigabytes.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Palette pictures hold one index byte per pixel. The return after the switch covers values
// outside the enum.
int channelCount(PngColourType type) {
  switch (type) {
    case PngColourType::Grey:
    case PngColourType::Palette:
      return 1;
    case PngColourType::GreyAlpha:
      return 2;
    case PngColourType::Truecolour:
      return 3;
    case PngColourType::TruecolourAlpha:
      return 4;
  }
  return 4;
}

// libpng reports errors by longjmp to the setjmp of readHeader or readRows.
// Everything those two can reach is trivially destructible (this struct, libpng's
// C frames, the callbacks below), so the jump skips no destructor.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // How far readData has consumed `data`; it never exceeds `size`.
  std::size_t offset = 0;
  // Filled by onError before it jumps back, then thrown by decode as the PngError's text.
  char error[200] = {};
};

// The unique_ptr deleter in decode: it frees only libpng's structs, not the Reader, which lives on
// decode's stack. It runs on every exit from decode once the read struct exists, including the
// throws.
struct ReaderCleanup {
  void operator()(Reader* reader) const { png_destroy_read_struct(&reader->png, &reader->info, nullptr); }
};

// Copies the message into the reader so that decode can throw it after setjmp has returned false;
// snprintf cuts it to 199 characters.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->error, sizeof reader->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are about chunks libpng skipped or repaired; the picture still
// decodes, and the default handler would write to the stderr of a GUI program.
void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep out, std::size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // Written as a subtraction because offset <= size always holds, so this cannot wrap, whereas
  // offset + length could overflow.
  if (length > reader->size - reader->offset) png_error(png, "PNG file is truncated");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

// The picture's shape once the transformations are set.
struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colourType = 0;
  std::size_t rowBytes = 0;
};

bool readHeader(Reader& reader, Header& header) {
  // setjmp returns nonzero when onError jumps back, so any libpng failure below ends here with
  // false and the reason in reader.error.
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_structp png = reader.png;
  png_infop info = reader.info;
  // A broken ancillary chunk would otherwise be dropped with a warning, and a
  // dropped tRNS changes what the picture looks like.
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Multiplied in 64 bits: 10000 x 10000 is 100,000,000 pixels, above the limit of 67,108,864, and
  // is refused before any sample buffer is allocated.
  if (std::uint64_t{width} * height > kMaxPixels) {
    char message[80];
    std::snprintf(message, sizeof message, "PNG picture too large: %lu x %lu pixels",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height));
    png_error(png, message);
  }

  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Together these transformations leave every sample 8 bits wide: 16-bit samples are cut, packed
  // palette indices are spread to one byte each, and low-depth grey is widened.
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    if (depth < 8) png_set_packing(png);
  } else {
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Only here: on a palette picture this would expand it to truecolour.
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  }
  // Lets png_read_image run every interlace pass itself, so the rows come out fully deinterlaced.
  png_set_interlace_handling(png);
  // Must follow the transformations so that the colour type and row size read next describe the
  // decoded rows; grey with tRNS, for example, now reports grey with alpha.
  png_read_update_info(png, info);

  header.width = width;
  header.height = height;
  header.colourType = png_get_color_type(png, info);
  header.rowBytes = png_get_rowbytes(png, info);
  // Rows must be exactly width x channels bytes; a truecolour-with-alpha row 10 pixels wide is 40
  // bytes.
  if (png_get_bit_depth(png, info) != 8 ||
      header.rowBytes != std::size_t{width} * png_get_channels(png, info)) {
    png_error(png, "PNG samples did not decode to 8 bits");
  }
  return true;
}

// Kept apart from decode so that the jump only leaves this frame, never one holding decode's
// vectors.
bool readRows(Reader& reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_image(reader.png, rows);
  // Reads up to IEND, so a file cut after its pixel data is still refused.
  png_read_end(reader.png, nullptr);
  return true;
}

// Takes the type after the transformations; any other value becomes a PngError.
PngColourType colourTypeOf(int pngType) {
  switch (pngType) {
    case PNG_COLOR_TYPE_GRAY:
      return PngColourType::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return PngColourType::GreyAlpha;
    case PNG_COLOR_TYPE_PALETTE:
      return PngColourType::Palette;
    case PNG_COLOR_TYPE_RGB:
      return PngColourType::Truecolour;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return PngColourType::TruecolourAlpha;
  }
  throw PngError("PNG colour type unknown");
}

// Rounds to nearest: colour 200 at alpha 100 gives (20000 + 127) / 255 = 78.
std::uint8_t premultiply(std::uint8_t colour, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((colour * alpha + 127) / 255);
}

}  // namespace

PngImage::PngImage(int width, int height, PngColourType type, std::vector<std::uint8_t> samples,
                   std::vector<Rgba> palette, std::vector<std::uint8_t> transparency)
    : width_(width),
      height_(height),
      type_(type),
      samples_(std::move(samples)),
      palette_(std::move(palette)),
      transparency_(std::move(transparency)) {
  // A negative size is refused before the casts, which would otherwise turn it into a huge
  // unsigned size.
  if (width < 0 || height < 0 ||
      samples_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(channelCount(type))) {
    throw std::invalid_argument("PngImage: samples do not match the size and colour type");
  }
}

PngImage PngImage::decode(std::span<const std::uint8_t> file) {
  Reader reader;
  reader.data = file.data();
  reader.size = file.size();
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
  if (reader.png == nullptr) throw PngError("libpng could not start reading");
  // Declared only after the read struct exists, so a failing png_create_info_struct below still
  // frees that struct.
  const std::unique_ptr<Reader, ReaderCleanup> owner(&reader);
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) throw PngError("libpng could not start reading");
  png_set_read_fn(reader.png, &reader, readData);

  Header header;
  if (!readHeader(reader, header)) throw PngError(reader.error);
  // One contiguous buffer, allocated only after readHeader has checked the pixel count; rows
  // points libpng at each row's start within it.
  std::vector<std::uint8_t> samples(header.rowBytes * header.height);
  std::vector<png_bytep> rows(header.height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = samples.data() + y * header.rowBytes;
  if (!readRows(reader, rows.data())) throw PngError(reader.error);

  const PngColourType type = colourTypeOf(header.colourType);
  std::vector<Rgba> palette;
  std::vector<std::uint8_t> transparency;
  if (type == PngColourType::Palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(reader.png, reader.info, &entries, &count) != 0) {
      for (int i = 0; i < count; ++i) palette.push_back({entries[i].red, entries[i].green, entries[i].blue, 255});
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // The palette's tRNS table is kept as stored; it may be shorter than the palette, and pixel
    // treats the entries past its end as opaque.
    if (png_get_tRNS(reader.png, reader.info, &alpha, &alphaCount, nullptr) != 0) {
      transparency.assign(alpha, alpha + alphaCount);
    }
  }
  return PngImage(static_cast<int>(header.width), static_cast<int>(header.height), type, std::move(samples),
                  std::move(palette), std::move(transparency));
}

// A palette picture counts as having alpha only when it has a transparency table, whatever that
// table holds.
bool PngImage::hasAlpha() const {
  switch (type_) {
    case PngColourType::GreyAlpha:
    case PngColourType::TruecolourAlpha:
      return true;
    case PngColourType::Palette:
      return !transparency_.empty();
    case PngColourType::Grey:
    case PngColourType::Truecolour:
      return false;
  }
  return false;
}

Rgba PngImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("PngImage::pixel outside the picture");
  const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  // Each pixel's samples are found by stepping over channelCount bytes per pixel, so a palette
  // pixel is a single index byte.
  const std::uint8_t* s = samples_.data() + index * static_cast<std::size_t>(channelCount(type_));
  switch (type_) {
    case PngColourType::Grey:
      return {s[0], s[0], s[0], 255};
    case PngColourType::GreyAlpha:
      return {s[0], s[0], s[0], s[1]};
    case PngColourType::Truecolour:
      return {s[0], s[1], s[2], 255};
    case PngColourType::TruecolourAlpha:
      return {s[0], s[1], s[2], s[3]};
    case PngColourType::Palette:
      break;
  }
  // An index past the palette is opaque black, as libpng's own expansion has it.
  const std::uint8_t i = s[0];
  Rgba colour{0, 0, 0, 255};
  if (i < palette_.size()) colour = palette_[i];
  // The palette entry's own alpha is always replaced, by its transparency entry or by 255.
  colour.a = i < transparency_.size() ? transparency_[i] : 255;
  return colour;
}

std::vector<std::uint32_t> PngImage::premultipliedBgra() const {
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Rgba p = pixel(x, y);
      // Blue in the low byte, alpha in the top: opaque-ish red (255, 0, 0, 128) becomes
      // 0x80800000.
      out.push_back(std::uint32_t{premultiply(p.b, p.a)} | std::uint32_t{premultiply(p.g, p.a)} << 8 |
                    std::uint32_t{premultiply(p.r, p.a)} << 16 | std::uint32_t{p.a} << 24);
    }
  }
  return out;
}

// Follows the colour type's rule from the header: palette pictures are kept opaque, and all others
// get their alpha divided by 3.
PngImage disabledImage(const PngImage& normal) {
  if (normal.empty()) return normal;
  const PngColourType type = normal.colourType();
  if (type == PngColourType::Palette) {
    // 256 entries cover every possible 8-bit index, so every pixel of the copy is opaque even
    // where the normal picture was transparent.
    return PngImage(normal.width(), normal.height(), type, normal.samples(), normal.palette(),
                    std::vector<std::uint8_t>(256, 255));
  }

  const std::vector<std::uint8_t>& in = normal.samples();
  // The palette case has returned above, so only grey and truecolour types reach this point, and
  // hasAlpha below is decided by the type alone.
  const bool grey = type == PngColourType::Grey || type == PngColourType::GreyAlpha;
  const std::size_t colours = grey ? 1 : 3;
  const std::size_t inStride = static_cast<std::size_t>(channelCount(type));
  const std::size_t pixels = in.size() / inStride;
  const bool hasAlpha = normal.hasAlpha();
  std::vector<std::uint8_t> out;
  out.reserve(pixels * (colours + 1));
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* s = in.data() + p * inStride;
    out.insert(out.end(), s, s + colours);
    // Alpha is the byte right after the colours when the type has one; otherwise the pixel is
    // treated as opaque, so Grey becomes GreyAlpha at alpha 85.
    const std::uint8_t alpha = hasAlpha ? s[colours] : 255;
    // Rounded down: 255 becomes 85, 128 becomes 42, 2 becomes 0.
    out.push_back(static_cast<std::uint8_t>(alpha / 3));
  }
  return PngImage(normal.width(), normal.height(), grey ? PngColourType::GreyAlpha : PngColourType::TruecolourAlpha,
                  std::move(out));
}

}  // namespace ui
