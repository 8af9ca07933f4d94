#include "update/pe_file_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/pe_image.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace {

using testing_support::PeLayout;
using testing_support::peImage;
using testing_support::putLittleEndian;
using update::BuildVersion;

constexpr BuildVersion kNext{{2, 0, 99, 0}};

TEST(PeFileVersion, TheFileVersionOfBothImageKindsIsRead) {
  for (const bool pe32plus : {false, true}) {
    for (const BuildVersion version : {kNext, BuildVersion{{65535, 1, 0, 65535}}}) {
      SCOPED_TRACE(update::versionText(version) + (pe32plus ? " PE32+" : " PE32"));
      EXPECT_EQ(update::fileVersionOf(peImage(version, pe32plus)), version);
    }
  }
}

TEST(PeFileVersion, AFileWithoutAWellFormedVersionResourceHasNoVersion) {
  const PeLayout at = testing_support::peLayout(false);
  const std::size_t resources = PeLayout::resources;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"no version resource", [](std::string& image) { image = peImage(std::nullopt); }},
      {"not a program file", [](std::string& image) { image = "MZ old launcher build"; }},
      {"nothing", [](std::string& image) { image.clear(); }},
      {"the PE header past the end", [](std::string& image) { putLittleEndian(image, 0x3C, 0xFFFFFFF0, 4); }},
      {"no PE signature", [](std::string& image) { image[PeLayout::peHeader + 1] = 'X'; }},
      {"neither PE32 nor PE32+",
       [](std::string& image) { putLittleEndian(image, PeLayout::optionalHeader, 0x107, 2); }},
      {"no resource directory among the data directories",
       [](std::string& image) { putLittleEndian(image, PeLayout::optionalHeader + 92, 2, 4); }},
      {"the resources in no section",
       [&](std::string& image) { putLittleEndian(image, PeLayout::optionalHeader + 112, 0x5000, 4); }},
      {"the section's data past the end",
       [&](std::string& image) { putLittleEndian(image, at.sectionTable + 20, 0xFFFFFF00, 4); }},
      {"the section table past the end",
       [](std::string& image) { putLittleEndian(image, PeLayout::peHeader + 20, 0xFFFF, 2); }},
      {"the version type's directory past the end",
       [&](std::string& image) { putLittleEndian(image, resources + 28, 0x80000000u | 0x7FFFFFF0, 4); }},
      {"the version type pointing at data, not a directory",
       [&](std::string& image) { putLittleEndian(image, resources + 28, PeLayout::dataEntry, 4); }},
      {"the language pointing at a directory, not data",
       [&](std::string& image) { putLittleEndian(image, resources + 0x48 + 20, 0x80000000u | 0x30, 4); }},
      {"the version data larger than its section",
       [&](std::string& image) { putLittleEndian(image, resources + PeLayout::dataEntry + 4, 0x10000, 4); }},
      {"the version data at an address in no section",
       [&](std::string& image) { putLittleEndian(image, resources + PeLayout::dataEntry, 0xFFFFFFFF, 4); }},
      {"a block longer than its data",
       [&](std::string& image) { putLittleEndian(image, resources + PeLayout::versionBlock, 0x1000, 2); }},
      {"a fixed part too short",
       [&](std::string& image) { putLittleEndian(image, resources + PeLayout::versionBlock + 2, 51, 2); }},
      {"another key", [&](std::string& image) { image[resources + PeLayout::versionBlock + 6] = 'W'; }},
      {"no fixed part signature",
       [&](std::string& image) { putLittleEndian(image, resources + PeLayout::fixedInfo, 0xFEEF04BC, 4); }},
      {"cut in the fixed part", [&](std::string& image) { image.resize(resources + PeLayout::fixedInfo + 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = peImage(kNext);
    c.damage(image);
    EXPECT_EQ(update::fileVersionOf(image), std::nullopt);
  }
}

// The offered build comes from the site: no bytes make the reader read
// outside them (run under a sanitizer, this shows it) or loop.
TEST(PeFileVersion, DamagedImagesAreReadWithinTheirBytes) {
  for (const bool pe32plus : {false, true}) {
    const std::string image = peImage(kNext, pe32plus);
    for (std::size_t size = 0; size < image.size(); ++size) {
      const auto version = update::fileVersionOf(image.substr(0, size));
      if (size < PeLayout::resources + PeLayout::fixedInfo + 16) {
        EXPECT_EQ(version, std::nullopt) << size;
      }
    }
    // Two bytes changed at a time; where no byte the reader needs is hit, the version stays.
    const std::string noise = testing_support::randomBytes(image.size() * 8, 5);
    std::size_t unchanged = 0;
    for (std::size_t i = 0; i < noise.size(); ++i) {
      std::string damaged = image;
      damaged[i % image.size()] = noise[i];
      damaged[(i * 7919) % image.size()] = noise[(i * 31) % noise.size()];
      if (update::fileVersionOf(damaged) == kNext) ++unchanged;
    }
    EXPECT_GT(unchanged, noise.size() / 2);
  }
}

TEST(PeFileVersion, AFileIsReadFromDiskAndAMissingOneHasNoVersion) {
  testing_support::TempFolder folder;
  const auto path = folder.path() / "launcher.exe";
  EXPECT_EQ(update::readFileVersion(path), std::nullopt);
  folder.write("launcher.exe", peImage(kNext));
  EXPECT_EQ(update::readFileVersion(path), kNext);
}

}  // namespace
