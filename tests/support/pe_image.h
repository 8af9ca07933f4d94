// The smallest Windows program files that carry what the version reader
// looks for: DOS and PE headers, one ".rsrc" section, and in it a resource
// tree with an icon type and, when asked, a version resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/build_version.h"

namespace testing_support {

// Where the parts lie in the file, for tests that damage one of them.
struct PeLayout {
  static constexpr std::size_t peHeader = 0x40;       // "PE\0\0"
  static constexpr std::size_t optionalHeader = 0x58;
  std::size_t sectionTable = 0;
  static constexpr std::size_t resources = 0x200;      // the section's raw data, at RVA 0x1000
  static constexpr std::size_t versionDirectory = 0x30;  // of the version type, relative to resources
  static constexpr std::size_t dataEntry = 0x60;       // relative to resources
  static constexpr std::size_t versionBlock = 0x70;    // VS_VERSIONINFO, relative to resources
  static constexpr std::size_t fixedInfo = versionBlock + 40;  // VS_FIXEDFILEINFO
};

inline PeLayout peLayout(bool pe32plus) { return {pe32plus ? 0x58u + 0xF0u : 0x58u + 0xE0u}; }

inline void putLittleEndian(std::string& image, std::size_t offset, std::uint64_t value, unsigned width) {
  if (image.size() < offset + width) image.resize(offset + width, '\0');
  for (unsigned i = 0; i < width; ++i) image[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

inline std::string peImage(std::optional<update::BuildVersion> version, bool pe32plus = false) {
  const PeLayout at = peLayout(pe32plus);
  constexpr std::uint32_t rva = 0x1000;
  constexpr std::size_t rawSize = 0x200;
  std::string image(PeLayout::resources + rawSize, '\0');
  const auto put = [&](std::size_t offset, std::uint64_t value, unsigned width) {
    putLittleEndian(image, offset, value, width);
  };
  image[0] = 'M';
  image[1] = 'Z';
  put(0x3C, PeLayout::peHeader, 4);
  image.replace(PeLayout::peHeader, 4, std::string("PE\0\0", 4));
  put(PeLayout::peHeader + 4, pe32plus ? 0x8664 : 0x14C, 2);  // machine
  put(PeLayout::peHeader + 6, 1, 2);                           // one section
  put(PeLayout::peHeader + 20, at.sectionTable - PeLayout::optionalHeader, 2);
  put(PeLayout::optionalHeader, pe32plus ? 0x20B : 0x10B, 2);
  const std::size_t directories = PeLayout::optionalHeader + (pe32plus ? 112 : 96);
  put(directories - 4, 16, 4);                  // data directories
  put(directories + 2 * 8, rva, 4);             // the resource directory
  put(directories + 2 * 8 + 4, rawSize, 4);
  image.replace(at.sectionTable, 8, std::string(".rsrc\0\0\0", 8));
  put(at.sectionTable + 8, rawSize, 4);
  put(at.sectionTable + 12, rva, 4);
  put(at.sectionTable + 16, rawSize, 4);
  put(at.sectionTable + 20, PeLayout::resources, 4);
  const auto directory = [&](std::size_t offset, std::uint32_t id, std::uint32_t target) {
    put(PeLayout::resources + offset + 14, 1, 2);  // one entry, by id
    put(PeLayout::resources + offset + 16, id, 4);
    put(PeLayout::resources + offset + 20, target, 4);
  };
  // The root: an icon type (an empty directory) and then, when asked, the version type.
  put(PeLayout::resources + 14, version ? 2 : 1, 2);
  put(PeLayout::resources + 16, 3, 4);
  put(PeLayout::resources + 20, 0x80000000u | 0x20, 4);
  put(PeLayout::resources + 24, 16, 4);
  put(PeLayout::resources + 28, 0x80000000u | PeLayout::versionDirectory, 4);
  if (!version) return image;
  directory(PeLayout::versionDirectory, 1, 0x80000000u | 0x48);  // VS_VERSION_INFO is name 1
  directory(0x48, 0x0416, PeLayout::dataEntry);                 // in one language
  constexpr std::size_t blockSize = 40 + 52;
  put(PeLayout::resources + PeLayout::dataEntry, rva + PeLayout::versionBlock, 4);
  put(PeLayout::resources + PeLayout::dataEntry + 4, blockSize, 4);
  const std::size_t block = PeLayout::resources + PeLayout::versionBlock;
  put(block, blockSize, 2);
  put(block + 2, 52, 2);
  const std::u16string key = u"VS_VERSION_INFO";
  for (std::size_t i = 0; i < key.size(); ++i) put(block + 6 + 2 * i, key[i], 2);
  const std::size_t fixed = PeLayout::resources + PeLayout::fixedInfo;
  put(fixed, 0xFEEF04BD, 4);
  put(fixed + 4, 0x10000, 4);
  put(fixed + 8, std::uint32_t{version->parts[0]} << 16 | version->parts[1], 4);
  put(fixed + 12, std::uint32_t{version->parts[2]} << 16 | version->parts[3], 4);
  // The product version says otherwise: only the file version counts.
  put(fixed + 16, 0x00090009, 4);
  put(fixed + 20, 0x00090009, 4);
  return image;
}

}  // namespace testing_support
