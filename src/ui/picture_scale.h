// Which drawing of a picture suits a screen: the artwork is drawn at 100%,
// 150% and 200%, and a screen takes the nearest drawing at or above its
// scale (200% beyond), so that pictures are only ever shrunk, never blown up.
#pragma once

namespace ui {

// The pictures' resource ids: a 100% picture's id plus this step once for
// its 150% drawing, twice for its 200% drawing.
inline constexpr int kScaledPictureStep = 1000;

// The percentage of the drawing for a screen of `dpi` (96: 100%).
constexpr int pictureScaleFor(unsigned dpi) { return dpi <= 96 ? 100 : dpi <= 144 ? 150 : 200; }

// The resource id of picture `id`'s drawing for a screen of `dpi`.
constexpr int scaledPictureId(int id, unsigned dpi) {
  return id + kScaledPictureStep * (pictureScaleFor(dpi) == 100 ? 0 : pictureScaleFor(dpi) == 150 ? 1 : 2);
}

}  // namespace ui
