// TImageButton: where picture and caption stand, which picture shows, the
// frame, and the up/down/disabled state machine driven by the pointer.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/image_button.h"

namespace ui {
void PrintTo(const ButtonGeometry& g, std::ostream* os) {
  *os << "image (" << g.imageAt.x << ", " << g.imageAt.y << "), text (" << g.textAt.x << ", " << g.textAt.y << ")";
}
}  // namespace ui

namespace {

using ui::ButtonFrame;
using ui::ButtonGeometry;
using ui::ButtonLayout;
using ui::ButtonState;
using ui::ButtonStyle;
using ui::MouseButton;
using ui::PngColourType;
using ui::PngImage;
using ui::Size;
using ui::TImageButton;

PngImage picture(int width, int height) {
  return PngImage(width, height, PngColourType::Truecolour,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3), 0x40));
}

constexpr Size kNoCaption{};

TEST(ImageButtonLayout, PlacesPictureAndCaption) {
  using enum ButtonLayout;
  struct Case {
    Size button, image, caption;
    ButtonLayout layout;
    bool pressed;
    ButtonGeometry expected;
  };
  const Case cases[] = {
      // The caption's 4-pixel gap counts in the picture's height in every layout.
      {{75, 50}, {16, 16}, {40, 13}, iblImageAbove, false, {{29, 8}, {17, 28}}},
      {{75, 50}, {16, 16}, {40, 13}, iblImageAbove, true, {{31, 10}, {19, 30}}},
      {{75, 50}, {16, 16}, {40, 13}, iblImageBelow, false, {{29, 21}, {17, 8}}},
      {{75, 50}, {16, 16}, {40, 13}, iblImageBelow, true, {{31, 23}, {19, 10}}},
      // Side by side, 5 pixels apart; the pressed shift moves only down.
      {{75, 50}, {16, 16}, {40, 13}, iblImageLeft, false, {{9, 15}, {30, 18}}},
      {{75, 50}, {16, 16}, {40, 13}, iblImageLeft, true, {{9, 17}, {30, 20}}},
      {{75, 50}, {16, 16}, {40, 13}, iblImageRight, false, {{54, 15}, {9, 18}}},
      {{75, 50}, {16, 16}, {40, 13}, iblImageRight, true, {{54, 17}, {9, 20}}},
      // No caption: no gap; odd sizes round down.
      {{23, 23}, {16, 16}, kNoCaption, iblImageAbove, false, {{3, 3}, {11, 19}}},
      {{23, 23}, {16, 16}, kNoCaption, iblImageBelow, true, {{5, 5}, {13, 5}}},
      {{23, 23}, {16, 16}, kNoCaption, iblImageLeft, false, {{3, 3}, {24, 11}}},
      {{23, 23}, {16, 16}, kNoCaption, iblImageRight, true, {{8, 5}, {3, 13}}},
      // A picture larger than the button: halves round toward zero (-5 / 2 is -2).
      {{42, 30}, {39, 31}, kNoCaption, iblImageAbove, false, {{1, 0}, {21, 31}}},
      {{42, 30}, {47, 35}, kNoCaption, iblImageAbove, false, {{-2, -2}, {21, 33}}},
      {{42, 30}, {47, 35}, kNoCaption, iblImageAbove, true, {{0, 0}, {23, 35}}},
      {{20, 20}, {30, 10}, {10, 8}, iblImageLeft, false, {{-10, 3}, {25, 6}}},
      {{20, 20}, {30, 10}, {10, 8}, iblImageRight, true, {{5, 5}, {-10, 8}}},
      {{20, 21}, {9, 30}, {7, 8}, iblImageBelow, false, {{5, -2}, {6, -10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button.width << "x" << c.button.height << ", image "
                                    << c.image.width << "x" << c.image.height << ", caption " << c.caption.width
                                    << "x" << c.caption.height << ", layout " << static_cast<int>(c.layout)
                                    << (c.pressed ? ", pressed" : ""));
    EXPECT_EQ(ui::layoutButton(c.button, c.image, c.caption, c.layout, c.pressed), c.expected);
  }
}

TEST(ImageButton, StartsAsAnEnabledDefaultButton) {
  const TImageButton button;
  EXPECT_EQ(button.size(), (Size{23, 23}));
  EXPECT_EQ(button.buttonState(), ButtonState::up);
  EXPECT_FALSE(button.mouseInside());
  EXPECT_TRUE(button.enabled());
  EXPECT_EQ(button.layout(), ButtonLayout::iblImageAbove);
  EXPECT_EQ(button.style(), ButtonStyle::ibsDefault);
  EXPECT_EQ(button.caption(), "");
  for (const PngImage* image : {&button.ImageNormal(), &button.ImageDown(), &button.ImageOver(),
                                &button.ImageDisabled()}) {
    EXPECT_TRUE(image->empty());
  }
}

TEST(ImageButton, PaintUsesTheCaptionExtentOnlyWithACaption) {
  TImageButton button;
  button.setSize({60, 40});
  button.setImageNormal(picture(20, 10));
  EXPECT_EQ(button.paint({30, 12}).at, (ButtonGeometry{{20, 15}, {30, 25}}));
  button.setCaption("OK");
  EXPECT_EQ(button.paint({30, 12}).at, (ButtonGeometry{{20, 7}, {15, 21}}));
}

enum class Shown { normal, down, over, disabled };

const PngImage* pictureOf(const TImageButton& button, Shown shown) {
  switch (shown) {
    case Shown::normal:
      return &button.ImageNormal();
    case Shown::down:
      return &button.ImageDown();
    case Shown::over:
      return &button.ImageOver();
    case Shown::disabled:
      return &button.ImageDisabled();
  }
  return nullptr;
}

TEST(ImageButton, ChoosesThePicture) {
  struct Case {
    ButtonState state;
    bool inside;
    bool withNormal, withDown, withOver;
    Shown expected;
  };
  const Case cases[] = {
      {ButtonState::up, false, true, true, true, Shown::normal},
      {ButtonState::up, true, true, true, true, Shown::over},
      {ButtonState::up, true, true, true, false, Shown::normal},
      {ButtonState::down, true, true, true, true, Shown::down},
      {ButtonState::down, true, true, false, true, Shown::over},
      {ButtonState::down, true, true, false, false, Shown::normal},
      {ButtonState::down, false, true, true, true, Shown::normal},
      {ButtonState::disabled, false, true, true, true, Shown::disabled},
      // The pointer can be inside a disabled button (moves still count); no over picture then.
      {ButtonState::disabled, true, true, true, true, Shown::disabled},
      {ButtonState::disabled, false, false, true, true, Shown::normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << (c.inside ? ", inside" : "")
                                    << (c.withNormal ? ", normal" : "") << (c.withDown ? ", down" : "")
                                    << (c.withOver ? ", over" : ""));
    TImageButton button;
    if (c.withNormal) button.setImageNormal(picture(10, 10));
    if (c.withDown) button.setImageDown(picture(11, 11));
    if (c.withOver) button.setImageOver(picture(12, 12));
    if (c.state == ButtonState::disabled) {
      button.setEnabled(false);
      if (c.inside) button.mouseMove(1, 1);
    } else {
      if (c.inside) button.mouseEnter();
      if (c.state == ButtonState::down) button.mouseDown(MouseButton::left, 1, 1);
    }
    ASSERT_EQ(button.buttonState(), c.state);
    ASSERT_EQ(button.mouseInside(), c.inside);
    EXPECT_EQ(button.paint(kNoCaption).image, pictureOf(button, c.expected));
  }
}

TEST(ImageButton, FrameAndCaptionColourFollowStyleAndState) {
  struct Case {
    ButtonStyle style;
    ButtonState state;
    bool inside;
    ButtonFrame frame;
    int captionInset;
    bool captionGrey;
  };
  const Case cases[] = {
      {ButtonStyle::ibsFlat, ButtonState::up, false, ButtonFrame::none, 0, false},
      {ButtonStyle::ibsFlat, ButtonState::up, true, ButtonFrame::raised, 1, false},
      {ButtonStyle::ibsFlat, ButtonState::down, false, ButtonFrame::raised, 1, false},
      {ButtonStyle::ibsFlat, ButtonState::down, true, ButtonFrame::sunken, 1, false},
      {ButtonStyle::ibsFlat, ButtonState::disabled, true, ButtonFrame::none, 0, true},
      {ButtonStyle::ibsDefault, ButtonState::up, true, ButtonFrame::pushButton, 0, false},
      {ButtonStyle::ibsDefault, ButtonState::down, false, ButtonFrame::pushButton, 0, false},
      {ButtonStyle::ibsDefault, ButtonState::down, true, ButtonFrame::pushButtonPressed, 0, false},
      {ButtonStyle::ibsDefault, ButtonState::disabled, false, ButtonFrame::pushButton, 0, true},
      {ButtonStyle::ibsNoFrame, ButtonState::down, true, ButtonFrame::none, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(c.style) << ", state "
                                    << static_cast<int>(c.state) << (c.inside ? ", inside" : ""));
    TImageButton button;
    button.setButtonStyle(c.style);
    if (c.state == ButtonState::disabled) {
      button.setEnabled(false);
      if (c.inside) button.mouseMove(1, 1);
    } else {
      if (c.inside) button.mouseEnter();
      if (c.state == ButtonState::down) button.mouseDown(MouseButton::left, 1, 1);
    }
    const ui::ButtonPaint paint = button.paint(kNoCaption);
    EXPECT_EQ(paint.frame, c.frame);
    EXPECT_EQ(paint.captionInset, c.captionInset);
    EXPECT_EQ(paint.captionGrey, c.captionGrey);
  }
}

// A 23 x 23 button whose three pictures tell apart by size.
struct ImageButtonWithPictures : testing::Test {
  ImageButtonWithPictures() {
    button.setImageNormal(picture(15, 15));
    button.setImageDown(picture(13, 13));
    button.setImageOver(picture(17, 17));
    button.OnClick = [this] { clicks.push_back(button.buttonState()); };
  }
  const PngImage* shown() const { return button.paint(kNoCaption).image; }
  ui::Point imageAt() const { return button.paint(kNoCaption).at.imageAt; }

  TImageButton button;
  std::vector<ButtonState> clicks;
};

TEST_F(ImageButtonWithPictures, PressedLookFollowsThePointerWhileHeld) {
  button.mouseEnter();
  button.mouseDown(MouseButton::left, 5, 5);
  EXPECT_EQ(shown(), &button.ImageDown());
  EXPECT_EQ(imageAt(), (ui::Point{7, 7}));

  button.mouseLeave();
  EXPECT_EQ(button.buttonState(), ButtonState::down);
  EXPECT_EQ(shown(), &button.ImageNormal());
  EXPECT_EQ(imageAt(), (ui::Point{4, 4}));

  button.mouseEnter();
  EXPECT_EQ(shown(), &button.ImageDown());
  EXPECT_EQ(imageAt(), (ui::Point{7, 7}));

  // Released outside: the platform sends no click.
  button.mouseLeave();
  button.mouseUp(MouseButton::left, 40, 5);
  EXPECT_EQ(button.buttonState(), ButtonState::up);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(shown(), &button.ImageNormal());
}

TEST_F(ImageButtonWithPictures, OnClickRunsWithTheButtonAlreadyUp) {
  button.mouseEnter();
  button.mouseDown(MouseButton::left, 5, 5);
  button.click();
  button.mouseUp(MouseButton::left, 5, 5);
  EXPECT_EQ(clicks, std::vector<ButtonState>{ButtonState::up});
  EXPECT_EQ(shown(), &button.ImageOver());
}

TEST_F(ImageButtonWithPictures, OnlyTheLeftButtonPresses) {
  for (const MouseButton other : {MouseButton::right, MouseButton::middle}) {
    button.mouseDown(other, 5, 5);
    EXPECT_EQ(button.buttonState(), ButtonState::up);
  }
  button.mouseDown(MouseButton::left, 5, 5);
  EXPECT_EQ(button.buttonState(), ButtonState::down);
}

TEST_F(ImageButtonWithPictures, MoveInsideMarksThePointerUnlessHeld) {
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{0, 0, true}, {22, 22, true}, {23, 5, false}, {5, 23, false}, {-1, 5, false}, {5, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    TImageButton fresh;
    fresh.mouseMove(c.x, c.y);
    EXPECT_EQ(fresh.mouseInside(), c.inside);
  }
  button.mouseDown(MouseButton::left, 5, 5);
  button.mouseMove(5, 5);
  EXPECT_FALSE(button.mouseInside());
}

TEST_F(ImageButtonWithPictures, DisabledShowsItsPictureAndIgnoresEnterAndLeave) {
  int enters = 0, exits = 0;
  button.OnMouseEnter = [&enters] { ++enters; };
  button.OnMouseExit = [&exits] { ++exits; };
  button.setEnabled(false);
  EXPECT_EQ(button.buttonState(), ButtonState::disabled);
  button.mouseEnter();
  EXPECT_FALSE(button.mouseInside());
  EXPECT_EQ(shown(), &button.ImageDisabled());
  EXPECT_EQ(button.ImageDisabled().samples()[3], 85);
  EXPECT_EQ(imageAt(), (ui::Point{4, 4}));
  button.mouseDown(MouseButton::left, 5, 5);
  EXPECT_EQ(button.buttonState(), ButtonState::disabled);
  button.mouseLeave();
  EXPECT_EQ(enters + exits, 0);

  button.setEnabled(true);
  EXPECT_EQ(button.buttonState(), ButtonState::up);
  EXPECT_EQ(shown(), &button.ImageNormal());
}

TEST_F(ImageButtonWithPictures, EnterAndLeaveEventsRunBeforeMouseInsideChanges) {
  std::vector<bool> seen;
  button.OnMouseEnter = [this, &seen] { seen.push_back(button.mouseInside()); };
  button.OnMouseExit = [this, &seen] { seen.push_back(button.mouseInside()); };
  button.mouseEnter();
  EXPECT_TRUE(button.mouseInside());
  button.mouseLeave();
  EXPECT_FALSE(button.mouseInside());
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST(ImageButton, DisabledPictureIsRebuiltFromTheNormalOne) {
  TImageButton button;
  button.setImageNormal(PngImage(1, 1, PngColourType::Grey, {200}));
  EXPECT_EQ(button.ImageDisabled().colourType(), PngColourType::GreyAlpha);
  EXPECT_EQ(button.ImageDisabled().samples(), (std::vector<std::uint8_t>{200, 85}));
  button.setImageNormal(PngImage(1, 1, PngColourType::TruecolourAlpha, {1, 2, 3, 90}));
  EXPECT_EQ(button.ImageDisabled().samples(), (std::vector<std::uint8_t>{1, 2, 3, 30}));
}

// The close button: no pressed picture, an over picture larger than the normal one.
TEST(ImageButton, HeldWithoutADownPictureShowsTheOverPictureShifted) {
  TImageButton button;
  button.setSize({42, 30});
  button.setImageNormal(picture(36, 26));
  button.setImageOver(picture(39, 31));
  EXPECT_EQ(button.paint(kNoCaption).at.imageAt, (ui::Point{3, 2}));

  button.mouseEnter();
  EXPECT_EQ(button.paint(kNoCaption).image, &button.ImageOver());
  EXPECT_EQ(button.paint(kNoCaption).at.imageAt, (ui::Point{1, 0}));

  button.mouseDown(MouseButton::left, 10, 10);
  EXPECT_EQ(button.paint(kNoCaption).image, &button.ImageOver());
  EXPECT_EQ(button.paint(kNoCaption).at.imageAt, (ui::Point{3, 2}));

  button.mouseLeave();
  EXPECT_EQ(button.paint(kNoCaption).image, &button.ImageNormal());
  EXPECT_EQ(button.paint(kNoCaption).at.imageAt, (ui::Point{3, 2}));
}

TEST(ImageButton, RepaintsOnEachSetterAndStateChange) {
  struct Case {
    std::string name;
    std::function<void(TImageButton&)> before;
    std::function<void(TImageButton&)> act;
    int repaints;
  };
  const auto nothing = [](TImageButton&) {};
  const auto pressed = [](TImageButton& b) { b.mouseDown(MouseButton::left, 1, 1); };
  const Case cases[] = {
      {"setImageNormal", nothing, [](TImageButton& b) { b.setImageNormal(picture(2, 2)); }, 1},
      {"setImageDown", nothing, [](TImageButton& b) { b.setImageDown(picture(2, 2)); }, 1},
      {"setImageOver", nothing, [](TImageButton& b) { b.setImageOver(picture(2, 2)); }, 1},
      {"setButtonLayout", nothing, [](TImageButton& b) { b.setButtonLayout(ButtonLayout::iblImageLeft); }, 1},
      {"setButtonStyle", nothing, [](TImageButton& b) { b.setButtonStyle(ButtonStyle::ibsFlat); }, 1},
      {"setCaption", nothing, [](TImageButton& b) { b.setCaption("Jogar"); }, 1},
      {"left press", nothing, pressed, 1},
      {"right press", nothing, [](TImageButton& b) { b.mouseDown(MouseButton::right, 1, 1); }, 0},
      {"release after a press", pressed, [](TImageButton& b) { b.mouseUp(MouseButton::left, 1, 1); }, 1},
      {"release without a press", nothing, [](TImageButton& b) { b.mouseUp(MouseButton::left, 1, 1); }, 0},
      {"click after a press", pressed, [](TImageButton& b) { b.click(); }, 1},
      {"move in", nothing, [](TImageButton& b) { b.mouseMove(1, 1); }, 1},
      {"move while inside", [](TImageButton& b) { b.mouseMove(1, 1); }, [](TImageButton& b) { b.mouseMove(2, 2); }, 0},
      {"enter", nothing, [](TImageButton& b) { b.mouseEnter(); }, 1},
      {"leave", nothing, [](TImageButton& b) { b.mouseLeave(); }, 1},
      {"disable", nothing, [](TImageButton& b) { b.setEnabled(false); }, 1},
      {"enable again", [](TImageButton& b) { b.setEnabled(false); }, [](TImageButton& b) { b.setEnabled(true); }, 1},
      {"enable when enabled", nothing, [](TImageButton& b) { b.setEnabled(true); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageButton button;
    c.before(button);
    int repaints = 0;
    button.repaint = [&repaints] { ++repaints; };
    c.act(button);
    EXPECT_EQ(repaints, c.repaints);
  }
}

}  // namespace
