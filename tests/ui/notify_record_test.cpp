// The notification-area record's texts and numbers.
#include "ui/notify_record.h"

#include <gtest/gtest.h>

namespace {

using platform::BalloonIcon;

TEST(NotifyRecord, TextsAreCutToTheirFields) {
  const std::string long300(300, 'x');
  const auto r = ui::balloonRecord(long300, long300, long300, BalloonIcon::warning, 255);
  EXPECT_EQ(r.tip.size(), 127u);
  EXPECT_EQ(r.info.size(), 255u);
  EXPECT_EQ(r.infoTitle.size(), 63u);
  EXPECT_EQ(r.timeoutMs, 255000u);
  EXPECT_EQ(r.flags, 0x17u);
  EXPECT_EQ(r.infoFlags, 2u);
}

TEST(NotifyRecord, BalloonIconsAndShortTextsAsGiven) {
  struct Case {
    BalloonIcon icon;
    std::uint32_t flags;
  };
  for (const Case c : {Case{BalloonIcon::none, 0}, Case{BalloonIcon::info, 1}, Case{BalloonIcon::warning, 2},
                       Case{BalloonIcon::error, 3}, Case{BalloonIcon::user, 4}}) {
    const auto r = ui::balloonRecord("dica", "Título", "linha 1\rlinha 2", c.icon, 10);
    EXPECT_EQ(r.infoFlags, c.flags);
    EXPECT_EQ(r.info, "linha 1\rlinha 2");
    EXPECT_EQ(r.infoTitle, "Título");
    EXPECT_EQ(r.timeoutMs, 10000u);
  }
}

TEST(NotifyRecord, HidingABalloonSendsAnEmptyText) {
  const auto r = ui::hideBalloonRecord("Launcher Veltrano V2.0");
  EXPECT_EQ(r.flags, ui::kNotifyBaseFlags | ui::kNifInfo);
  EXPECT_EQ(r.info, "");
  EXPECT_EQ(r.tip, "Launcher Veltrano V2.0");
}

TEST(NotifyRecord, TooltipOnlyWhenHintsShow) {
  EXPECT_EQ(ui::trayTip("Launcher Veltrano V2.0", true), "Launcher Veltrano V2.0");
  EXPECT_EQ(ui::trayTip("Launcher Veltrano V2.0", false), "");
}

}  // namespace
