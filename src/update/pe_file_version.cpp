#include "update/pe_file_version.h"

#include <cstdint>
#include <exception>

#include "platform/file_text.h"

namespace update {

namespace {

constexpr std::uint32_t kResourceDirectory = 2;  // index among the optional header's data directories
constexpr std::uint32_t kVersionType = 16;       // RT_VERSION
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kFixedInfoSize = 52;
constexpr std::u16string_view kVersionKey = u"VS_VERSION_INFO";

// Little-endian reads that fail, instead of reading past the end, on a short image.
class Image {
 public:
  explicit Image(std::string_view bytes) : bytes_(bytes) {}
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::uint32_t> read(std::uint64_t offset, unsigned width) const {
    if (!has(offset, width)) return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes_[offset + i]);
    return value;
  }
  std::optional<std::uint32_t> u16(std::uint64_t offset) const { return read(offset, 2); }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const { return read(offset, 4); }

 private:
  std::string_view bytes_;
};

struct Sections {
  std::uint64_t table = 0;  // file offset of the first section header
  std::uint32_t count = 0;
};

// The file offset of `length` bytes at the relative virtual address `rva`,
// when one section's raw data holds all of them.
std::optional<std::uint64_t> fileOffset(const Image& image, const Sections& sections, std::uint64_t rva,
                                        std::uint64_t length) {
  for (std::uint32_t i = 0; i < sections.count; ++i) {
    const std::uint64_t header = sections.table + i * kSectionHeaderSize;
    const auto address = image.u32(header + 12);
    const auto rawSize = image.u32(header + 16);
    const auto rawOffset = image.u32(header + 20);
    if (!address || !rawSize || !rawOffset) return std::nullopt;
    if (rva < *address || rva - *address > *rawSize || length > *rawSize - (rva - *address)) continue;
    const std::uint64_t offset = std::uint64_t{*rawOffset} + (rva - *address);
    if (!image.has(offset, length)) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

// The entry's target (relative to the resource section) of the resource
// directory at `directory`: the one of id `id`, or the first when none is
// asked; nothing when it is missing or not of the kind `subdirectory` says.
std::optional<std::uint64_t> entryOf(const Image& image, std::uint64_t resources, std::uint64_t directory,
                                     std::optional<std::uint32_t> id, bool subdirectory) {
  const auto named = image.u16(resources + directory + 12);
  const auto ids = image.u16(resources + directory + 14);
  if (!named || !ids) return std::nullopt;
  const std::uint64_t first = resources + directory + 16;
  for (std::uint32_t i = 0; i < *named + *ids; ++i) {
    const auto name = image.u32(first + 8 * std::uint64_t{i});
    const auto target = image.u32(first + 8 * std::uint64_t{i} + 4);
    if (!name || !target) return std::nullopt;
    if (id && (i < *named || *name != *id)) continue;
    if (((*target & kSubdirectoryBit) != 0) != subdirectory) return std::nullopt;
    return *target & ~kSubdirectoryBit;
  }
  return std::nullopt;
}

// The version in a VS_VERSIONINFO block of `size` bytes at `offset`.
std::optional<BuildVersion> fixedFileVersion(const Image& image, std::uint64_t offset, std::uint64_t size) {
  const auto length = image.u16(offset);
  const auto valueLength = image.u16(offset + 2);
  if (!length || !valueLength || *length > size || *valueLength < kFixedInfoSize) return std::nullopt;
  std::uint64_t at = offset + 6;
  for (const char16_t c : kVersionKey) {
    if (image.u16(at) != std::optional<std::uint32_t>(c)) return std::nullopt;
    at += 2;
  }
  if (image.u16(at) != std::optional<std::uint32_t>(0)) return std::nullopt;
  at = (at + 2 + 3) & ~std::uint64_t{3};  // the value starts on a 32-bit boundary
  if (at + kFixedInfoSize > offset + *length) return std::nullopt;
  const auto signature = image.u32(at);
  const auto high = image.u32(at + 8);
  const auto low = image.u32(at + 12);
  if (signature != std::optional<std::uint32_t>(kFixedInfoSignature) || !high || !low) return std::nullopt;
  return BuildVersion{{static_cast<std::uint16_t>(*high >> 16), static_cast<std::uint16_t>(*high),
                       static_cast<std::uint16_t>(*low >> 16), static_cast<std::uint16_t>(*low)}};
}

}  // namespace

std::optional<BuildVersion> fileVersionOf(std::string_view bytes) {
  const Image image(bytes);
  if (!bytes.starts_with("MZ")) return std::nullopt;
  const auto pe = image.u32(0x3C);
  if (!pe || !image.has(*pe, 4) || bytes.substr(*pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  const std::uint64_t coff = std::uint64_t{*pe} + 4;
  const auto sectionCount = image.u16(coff + 2);
  const auto optionalSize = image.u16(coff + 16);
  const std::uint64_t optional = coff + 20;
  const auto magic = image.u16(optional);
  if (!sectionCount || !optionalSize || !magic) return std::nullopt;
  // PE32 and PE32+ differ in where their data directories begin.
  const std::uint64_t countAt = *magic == 0x10B ? 92 : *magic == 0x20B ? 108 : 0;
  if (countAt == 0) return std::nullopt;
  const auto directoryCount = image.u32(optional + countAt);
  const std::uint64_t resourceEntry = countAt + 4 + 8 * kResourceDirectory;
  if (!directoryCount || *directoryCount <= kResourceDirectory || resourceEntry + 8 > *optionalSize) {
    return std::nullopt;
  }
  const auto resourceRva = image.u32(optional + resourceEntry);
  const Sections sections{optional + *optionalSize, *sectionCount};
  if (!resourceRva || *resourceRva == 0) return std::nullopt;
  const auto resources = fileOffset(image, sections, *resourceRva, 16);
  if (!resources) return std::nullopt;
  // Type, then name, then language: the first version resource of any name and language.
  const auto names = entryOf(image, *resources, 0, kVersionType, true);
  const auto languages = names ? entryOf(image, *resources, *names, std::nullopt, true) : std::nullopt;
  const auto data = languages ? entryOf(image, *resources, *languages, std::nullopt, false) : std::nullopt;
  if (!data) return std::nullopt;
  const auto dataRva = image.u32(*resources + *data);
  const auto dataSize = image.u32(*resources + *data + 4);
  if (!dataRva || !dataSize) return std::nullopt;
  const auto block = fileOffset(image, sections, *dataRva, *dataSize);
  if (!block) return std::nullopt;
  return fixedFileVersion(image, *block, *dataSize);
}

std::optional<BuildVersion> readFileVersion(const std::filesystem::path& path) {
  try {
    return fileVersionOf(platform::readWholeFile(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace update
