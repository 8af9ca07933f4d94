// The FileVersion of a Windows program file's version resource (its
// VS_FIXEDFILEINFO), read from the file's bytes without the system's loader,
// so that the launcher and the operator's tools read a build's version alike.
// The bytes may come from anyone: every offset is checked against the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "update/build_version.h"

namespace update {

// The version of the PE image `image` (32- or 64-bit); nothing when it is no
// such image or carries no well-formed version resource.
std::optional<BuildVersion> fileVersionOf(std::string_view image);

// The same of the file at `path`; nothing also when it cannot be read.
std::optional<BuildVersion> readFileVersion(const std::filesystem::path& path);

}  // namespace update
