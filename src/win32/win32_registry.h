// The current user's registry through the wide registry API.
#pragma once

#include "platform/registry.h"

namespace win32 {

class Win32Registry : public platform::Registry {
 public:
  std::unique_ptr<platform::RegistryKey> openKey(const std::string& path, platform::RegistryAccess access,
                                                 bool create) override;
};

}  // namespace win32
