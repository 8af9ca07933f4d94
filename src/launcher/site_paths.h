// Where things live on the game's site. The launcher builds its addresses from
// these, and the site server and the publisher lay the site out by them.
#pragma once

namespace launcher::site {

inline constexpr char kSiteFileName[] = "protect.dat";
inline constexpr char kConfigPath[] = "/launcher/launcher.php";
inline constexpr char kNewsPath[] = "/launcher/meio.php";
inline constexpr char kListFolder[] = "/Lista/";
inline constexpr char kListName[] = "Lista.rar";
// The signed manifest of the list and the client files, beside the list.
inline constexpr char kManifestName[] = "Manifesto.txt";
// The same publish's manifest in format 2, which also signs the configuration
// record; launchers that read only format 1 never ask for it.
inline constexpr char kManifest2Name[] = "Manifesto2.txt";
// The chain of key rotation statements, beside the manifest; read only when
// the manifest is signed by another key than the one trusted.
inline constexpr char kKeyChainName[] = "Chaves.txt";
inline constexpr char kUpdateFolder[] = "Update/";
// The launcher build the format 2 manifest names, one zlib stream, beside the
// list; only a launcher that checks signatures takes it.
inline constexpr char kLauncherBuildName[] = "Launcher.rar";

}  // namespace launcher::site
