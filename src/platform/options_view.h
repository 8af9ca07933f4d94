// The options panel's controls as the controller sees them: shown at a height
// of the main window or hidden, filled from and read into one state.
#pragma once

#include "platform/options_panel_state.h"

namespace platform {

class OptionsView {
 public:
  virtual ~OptionsView() = default;
  // Makes the panel visible, then moves its top edge to `top`.
  virtual void showPanel(int top) = 0;
  virtual void hidePanel() = 0;
  // Puts the state into the controls; controls already showing it are left alone.
  virtual void fillPanel(const OptionsPanelState& state) = 0;
  // Enables or disables the password box alone; nothing else is touched.
  virtual void setPasswordEnabled(bool enabled) = 0;
  // What the controls hold now (texts typed, boxes ticked, lists).
  virtual OptionsPanelState readPanel() = 0;
  // Handles the window messages already waiting (a click or keys still queued).
  virtual void processPendingMessages() = 0;
};

}  // namespace platform
