// TImageButton: the skinned window's push button. This is its behaviour,
// apart from any window system: the up/down/disabled state with MouseInside,
// the choice of picture, and where picture and caption stand. A platform
// control feeds it the pointer and draws what paint() describes.
#pragma once

#include <functional>
#include <string>

#include "ui/png_image.h"

namespace ui {

enum class ButtonLayout { iblImageAbove, iblImageBelow, iblImageLeft, iblImageRight };
enum class ButtonStyle { ibsDefault, ibsFlat, ibsNoFrame };
enum class ButtonState { up, down, disabled };
enum class MouseButton { left, right, middle };

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The frame drawn over the client rectangle.
enum class ButtonFrame {
  none,
  raised,            // flat style: highlight top and left, shadow bottom and right
  sunken,            // flat style: shadow top and left, highlight bottom and right
  pushButton,        // default style: the platform's push-button face
  pushButtonPressed  // default style, sunken
};

// Where picture and caption go for a button of `button` size, a picture of
// `image` size and a caption of `caption` size ({0, 0} when there is none),
// with the pressed look's shift when `pressed`.
struct ButtonGeometry {
  Point imageAt;
  Point textAt;
  bool operator==(const ButtonGeometry&) const = default;
};
ButtonGeometry layoutButton(Size button, Size image, Size caption, ButtonLayout layout, bool pressed);

// What one paint of the button draws, in the button's client coordinates.
struct ButtonPaint {
  const PngImage* image = nullptr;  // never null; may be an empty picture
  ButtonGeometry at;
  ButtonFrame frame = ButtonFrame::none;
  int captionInset = 0;      // pixels the frame takes off each side of the caption's clip rectangle
  bool captionGrey = false;  // disabled: the platform's grey-text colour
};

class TImageButton {
 public:
  // 23 x 23, up, pointer outside, enabled, iblImageAbove, ibsDefault, no caption.
  TImageButton();

  // Setters store and repaint at once; ImageNormal also rebuilds the disabled picture.
  void setImageNormal(const PngImage& image);
  void setImageDown(const PngImage& image);
  void setImageOver(const PngImage& image);
  void setButtonLayout(ButtonLayout layout);
  void setButtonStyle(ButtonStyle style);
  void setCaption(const std::string& caption);
  void setSize(Size size);
  // The control's enabled-changed reaction.
  void setEnabled(bool enabled);

  const PngImage& ImageNormal() const { return imageNormal_; }
  const PngImage& ImageDown() const { return imageDown_; }
  const PngImage& ImageOver() const { return imageOver_; }
  const PngImage& ImageDisabled() const { return imageDisabled_; }
  ButtonLayout layout() const { return layout_; }
  ButtonStyle style() const { return style_; }
  const std::string& caption() const { return caption_; }
  Size size() const { return size_; }
  bool enabled() const { return enabled_; }
  // ButtonState and MouseInside.
  ui::ButtonState buttonState() const { return state_; }
  bool mouseInside() const { return mouseInside_; }
  // Down while the pointer is inside: the pressed picture, shifted by 2.
  bool pressedLook() const;

  // The control's reactions, each before its event runs. Coordinates are in
  // the button's client area.
  void mouseDown(MouseButton button, int x, int y);
  void mouseMove(int x, int y);
  void mouseUp(MouseButton button, int x, int y);
  // The left button, pressed on the button, was released over it (before mouseUp).
  void click();
  void mouseEnter();
  void mouseLeave();

  // What to draw now; `captionExtent` is the caption's size in the caption font.
  ButtonPaint paint(Size captionExtent) const;

  // Events.
  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseExit;
  // Redraws the button at once (the platform control's repaint).
  std::function<void()> repaint;

 private:
  void setState(ui::ButtonState state);
  void redraw() const;

  PngImage imageNormal_, imageDown_, imageOver_, imageDisabled_;
  ButtonLayout layout_ = ButtonLayout::iblImageAbove;
  ButtonStyle style_ = ButtonStyle::ibsDefault;
  std::string caption_;
  Size size_{23, 23};
  bool enabled_ = true;
  ui::ButtonState state_ = ui::ButtonState::up;
  bool mouseInside_ = false;
};

}  // namespace ui
