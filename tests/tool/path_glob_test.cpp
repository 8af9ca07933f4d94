#include <gtest/gtest.h>

#include "tool/path_glob.h"

namespace {

TEST(PathGlob, MatchesWholeTexts) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  } cases[] = {
      {"*.log", "error.log", true},
      {"*.log", "error.log.old", false},
      {"*.LOG", "Error.log", true},  // letters without regard to case
      {"*", "a/b", false},           // "*" stays within a folder
      {"**", "a/b", true},
      {"a/**/z.txt", "a/z.txt", true},  // "**/" may stand for no folder
      {"a/**/z.txt", "a/b/c/z.txt", true},
      {"a/**/z.txt", "ab/z.txt", false},
      {"**/cache", "cache", true},
      {"**/cache", "x/y/cache", true},
      {"file?.dat", "file1.dat", true},
      {"file?.dat", "file/.dat", false},
      {"file?.dat", "file12.dat", false},
      {"[a-c]x", "Bx", true},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[abc", "[abc", true},  // an unclosed class stands for itself
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool::globMatches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(PathGlob, ExcludesByNameAnywhereOrByPathFromTheRoot) {
  struct Case {
    std::string_view pattern, path;
    bool isFolder, excluded;
  } cases[] = {
      {"*.log", "logs/today.log", false, true},  // no "/": the name, in any folder
      {"*.log", "today.log", false, true},
      {"logs", "logs", true, true},
      {"logs", "data/logs", true, true},
      {"/launcher.exe", "launcher.exe", false, true},  // "/": from the root only
      {"/launcher.exe", "bin/launcher.exe", false, false},
      {"/LAUNCHER.EXE", "Launcher.exe", false, true},
      {"data/*.tmp", "data/x.tmp", false, true},
      {"data/*.tmp", "other/data/x.tmp", false, false},
      {"cache/", "cache", true, true},  // a final "/": folders only
      {"cache/", "cache", false, false},
      {"**/cache/", "a/cache", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool::globExcludes(c.pattern, c.path, c.isFolder), c.excluded)
        << c.pattern << " on " << c.path << (c.isFolder ? " (folder)" : "");
  }
}

}  // namespace
