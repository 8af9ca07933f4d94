#include <gtest/gtest.h>

#include <fstream>

#include "launcher/client_folder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

enum class Holds { nothing, siteFile, folderOfThatName };

void lay(const fs::path& folder, Holds what) {
  fs::create_directories(folder);
  if (what == Holds::siteFile) std::ofstream(folder / "protect.dat") << "x";
  if (what == Holds::folderOfThatName) fs::create_directory(folder / "protect.dat");
}

TEST(ClientFolder, TheProgramsFolderOnlyWhenTheCurrentOneHasNoSiteFileAndItHas) {
  struct Case {
    const char* name;
    Holds current, program;
    bool programChosen;
  } cases[] = {
      {"both hold one: the current folder, as ever", Holds::siteFile, Holds::siteFile, false},
      {"started from a shortcut without Start in", Holds::nothing, Holds::siteFile, true},
      {"neither: the missing file is reported for the current folder", Holds::nothing, Holds::nothing, false},
      {"only the current folder", Holds::siteFile, Holds::nothing, false},
      {"a folder named like the site file is none", Holds::nothing, Holds::folderOfThatName, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const fs::path current = root.path() / "elsewhere";
    const fs::path program = root.path() / "Jogo";
    lay(current, c.current);
    lay(program, c.program);
    EXPECT_EQ(launcher::clientFolderFor(current, program), c.programChosen ? program : current);
  }
}

}  // namespace
