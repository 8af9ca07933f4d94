// Dragging the borderless window by its background: a press with any button
// keeps the grip point, each move shifts the window by how far the pointer
// has gone from it, a release ends the drag.
#pragma once

#include <cstdint>
#include <optional>

namespace ui {

struct Offset {
  std::int32_t dx = 0, dy = 0;
  bool operator==(const Offset&) const = default;
};

class WindowDrag {
 public:
  // X, Y in the pressed surface's client coordinates.
  void mouseDown(std::int32_t x, std::int32_t y) {
    DragOriginX = x;
    DragOriginY = y;
    Dragging = true;
  }
  // How far to move the window's left and top edges, while dragging.
  std::optional<Offset> mouseMove(std::int32_t x, std::int32_t y) const {
    if (!Dragging) return std::nullopt;
    return Offset{x - DragOriginX, y - DragOriginY};
  }
  void mouseUp() { Dragging = false; }

  std::int32_t DragOriginX = 0;
  std::int32_t DragOriginY = 0;
  bool Dragging = false;
};

}  // namespace ui
