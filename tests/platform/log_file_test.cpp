// The support log's file: stamped UTF-8 lines, the turn-over to ".1", lines
// whole from many threads, and a file that cannot be written left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/log_file.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogFile, EachEventIsOneUtf8LineStampedToTheMillisecond) {
  EXPECT_EQ(platform::logLine({2026, 3, 4, 5, 6, 7, 8}, "Relatório\r\nsalvo"),
            "2026-03-04 05:06:07.008 Relat\xC3\xB3rio  salvo\r\n");
  TempFolder folder;
  {
    platform::LogFile log(folder.path() / "launcher.log");
    log.write("first");
    log.write("second");
  }
  platform::LogFile again(folder.path() / "launcher.log");
  again.write("after a restart");
  const auto lines = linesOf(folder.path() / "launcher.log");
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)\r)");
  const char* events[] = {"first", "second", "after a restart"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, stamped)) << lines[i];
    EXPECT_EQ(m[1], events[i]);
  }
}

TEST(LogFile, PastItsSizeTheFileBecomesTheOldOneAndANewOneBegins) {
  TempFolder folder;
  const auto path = folder.path() / "launcher.log";
  const auto old = folder.path() / "launcher.log.1";
  const std::string event(70, 'x');  // a line of 96 bytes with its stamp and end
  platform::LogFile log(path, 1000);
  for (int i = 0; i < 10; ++i) log.write(event);
  EXPECT_FALSE(std::filesystem::exists(old)) << "ten lines fit in 1000 bytes";
  log.write(event + " eleventh");
  EXPECT_EQ(linesOf(old).size(), 10u);
  ASSERT_EQ(linesOf(path).size(), 1u);
  EXPECT_NE(linesOf(path)[0].find("eleventh"), std::string::npos);
  for (int i = 0; i < 30; ++i) log.write("second round");
  // The second turn-over replaced the first old file: one old file is kept.
  EXPECT_NE(linesOf(old)[0].find("eleventh"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
  EXPECT_LE(std::filesystem::file_size(path), 1000u);
}

TEST(LogFile, LinesFromManyThreadsStayWhole) {
  TempFolder folder;
  const auto path = folder.path() / "launcher.log";
  {
    platform::LogFile log(path);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 250; ++i) log.write("thread " + std::to_string(t) + " line " + std::to_string(i));
      });
    }
  }
  const auto lines = linesOf(path);
  ASSERT_EQ(lines.size(), 2000u);
  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} thread \d line \d+\r)");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(LogFile, AFileThatCannotBeWrittenIsLeftAloneAndTheCallerGoesOn) {
  TempFolder folder;
  platform::LogFile log(folder.path() / "no such folder" / "launcher.log");
  log.write("lost");
  folder.write("launcher.log/inside", "a folder where the log would be");
  platform::LogFile blocked(folder.path() / "launcher.log");
  blocked.write("lost too");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "no such folder"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "launcher.log"));
}

}  // namespace
