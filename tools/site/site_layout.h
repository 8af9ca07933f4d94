// Where the server finds what it serves inside the site folder. The URL paths
// themselves are the launcher's (src/launcher/site_paths.h).
#pragma once

namespace site {

// The configuration record in plain text, one line, as the operator edits it.
inline constexpr char kConfigFile[] = "launcher/config.txt";
// The news page shown in the launcher's window.
inline constexpr char kNewsFile[] = "launcher/news.html";
// The update list and, below its Update folder, the update files: served as
// stored, under the URL path of the same name.
inline constexpr char kListTree[] = "Lista";

}  // namespace site
