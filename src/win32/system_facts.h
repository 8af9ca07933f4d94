// What the support log's first line tells of the system: Windows' version (as
// the system reports it, not as the program's manifest sees it) and the proxy taken.
#pragma once

#include "launcher/support_log.h"
#include "platform/proxy_choice.h"

namespace win32 {

launcher::events::SystemFacts systemFacts(const platform::ProxyChoice& proxy);

}  // namespace win32
