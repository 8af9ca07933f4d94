// TImageButton's states, picture choice and layout; the platform control only
// forwards the pointer and draws the ButtonPaint.
#include "ui/image_button.h"

namespace ui {
namespace {

// Rounds toward zero, also for a picture larger than the button.
int half(int v) { return v / 2; }

constexpr int kCaptionGap = 4;
constexpr int kSideGap = 5;
constexpr int kPressedShift = 2;

}  // namespace

ButtonGeometry layoutButton(Size button, Size image, Size caption, ButtonLayout layout, bool pressed) {
  const int iw = image.width;
  const int ih = image.height + (caption == Size{} ? 0 : kCaptionGap);
  const int tw = caption.width;
  const int th = caption.height;
  const int s = pressed ? kPressedShift : 0;
  const int w = button.width;
  const int h = button.height;

  ButtonGeometry g;
  g.imageAt = {half(w - iw) + s, half(h - ih)};
  g.textAt = {half(w - tw) + s, half(h - th)};
  switch (layout) {
    case ButtonLayout::iblImageAbove:
      g.imageAt.y = half(h - ih - th);
      g.textAt.y = g.imageAt.y + ih;
      break;
    case ButtonLayout::iblImageBelow:
      g.textAt.y = half(h - ih - th);
      g.imageAt.y = g.textAt.y + th;
      break;
    case ButtonLayout::iblImageLeft:
      g.imageAt.x = half(w - iw - tw);
      g.textAt.x = g.imageAt.x + iw + kSideGap;
      break;
    case ButtonLayout::iblImageRight:
      g.textAt.x = half(w - iw - tw);
      g.imageAt.x = g.textAt.x + tw + kSideGap;
      break;
  }
  g.imageAt.y += s;
  g.textAt.y += s;
  return g;
}

TImageButton::TImageButton() = default;

void TImageButton::setImageNormal(const PngImage& image) {
  imageNormal_ = image;
  imageDisabled_ = disabledImage(imageNormal_);
  redraw();
}

void TImageButton::setImageDown(const PngImage& image) {
  imageDown_ = image;
  redraw();
}

void TImageButton::setImageOver(const PngImage& image) {
  imageOver_ = image;
  redraw();
}

void TImageButton::setButtonLayout(ButtonLayout layout) {
  layout_ = layout;
  redraw();
}

void TImageButton::setButtonStyle(ButtonStyle style) {
  style_ = style;
  redraw();
}

void TImageButton::setCaption(const std::string& caption) {
  caption_ = caption;
  redraw();
}

void TImageButton::setSize(Size size) {
  size_ = size;
  redraw();
}

void TImageButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) imageDisabled_ = disabledImage(imageNormal_);
  setState(enabled_ ? ButtonState::up : ButtonState::disabled);
}

bool TImageButton::pressedLook() const { return state_ == ButtonState::down && mouseInside_; }

void TImageButton::mouseDown(MouseButton button, int, int) {
  if (state_ == ButtonState::up && button == MouseButton::left) setState(ButtonState::down);
}

void TImageButton::mouseMove(int x, int y) {
  const bool over = x >= 0 && x < size_.width && y >= 0 && y < size_.height;
  if (over && !mouseInside_ && state_ != ButtonState::down) {
    mouseInside_ = true;
    redraw();
  }
}

void TImageButton::mouseUp(MouseButton, int, int) {
  if (state_ == ButtonState::down) setState(ButtonState::up);
}

void TImageButton::click() {
  if (state_ == ButtonState::down) setState(ButtonState::up);
  if (OnClick) OnClick();
}

void TImageButton::mouseEnter() {
  if (!enabled_) return;
  if (OnMouseEnter) OnMouseEnter();
  mouseInside_ = true;
  redraw();
}

void TImageButton::mouseLeave() {
  if (!enabled_) return;
  if (OnMouseExit) OnMouseExit();
  mouseInside_ = false;
  redraw();
}

ButtonPaint TImageButton::paint(Size captionExtent) const {
  const bool pressed = pressedLook();
  ButtonPaint p;
  if (pressed && !imageDown_.empty()) {
    p.image = &imageDown_;
  } else if (mouseInside_ && !imageOver_.empty() && enabled_) {
    p.image = &imageOver_;
  } else if (state_ == ButtonState::disabled && !imageDisabled_.empty()) {
    p.image = &imageDisabled_;
  } else {
    p.image = &imageNormal_;
  }

  const Size caption = caption_.empty() ? Size{} : captionExtent;
  p.at = layoutButton(size_, {p.image->width(), p.image->height()}, caption, layout_, pressed);

  const bool disabled = state_ == ButtonState::disabled;
  switch (style_) {
    case ButtonStyle::ibsFlat:
      if (!disabled) {
        if (pressed) {
          p.frame = ButtonFrame::sunken;
        } else if (mouseInside_ || state_ == ButtonState::down) {
          p.frame = ButtonFrame::raised;
        }
      }
      p.captionInset = p.frame == ButtonFrame::none ? 0 : 1;
      break;
    case ButtonStyle::ibsDefault:
      p.frame = pressed ? ButtonFrame::pushButtonPressed : ButtonFrame::pushButton;
      break;
    case ButtonStyle::ibsNoFrame:
      break;
  }
  p.captionGrey = disabled;
  return p;
}

void TImageButton::setState(ButtonState state) {
  if (state == state_) return;
  state_ = state;
  redraw();
}

void TImageButton::redraw() const {
  if (repaint) repaint();
}

}  // namespace ui
