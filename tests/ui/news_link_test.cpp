#include <gtest/gtest.h>

#include <string>

#include "ui/news_link.h"

namespace {

constexpr char kPage[] = "http://site.example/launcher/news.html";

TEST(NewsLink, ResolvesAgainstThePageAndEncodes) {
  struct Case {
    std::string href, target;
  } cases[] = {
      {"http://other.example/a", "http://other.example/a"},
      {"HTTPS://x.example", "HTTPS://x.example"},
      {"/top.html", "http://site.example/top.html"},
      {"item.html?id=2", "http://site.example/launcher/item.html?id=2"},
      {"//cdn.example/p", "http://cdn.example/p"},
      {"#part", "http://site.example/launcher/news.html#part"},
      {"  spaced name.html ", "http://site.example/launcher/spaced%20name.html"},
      {"a\xC3\xA7.html", "http://site.example/launcher/a%C3%A7.html"},
      {"java\tscript:alert(1)", "javascript:alert(1)"},
      {"file:///C:/Windows/system32/calc.exe", "file:///C:/Windows/system32/calc.exe"},
      {"mailto:a@b.example", "mailto:a@b.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::resolveNewsLink(kPage, c.href), c.target) << c.href;
}

}  // namespace
