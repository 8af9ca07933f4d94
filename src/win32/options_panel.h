// POptions: the options panel, a child of the main window over its own
// background picture, with the game's settings as edits, boxes, a radio pair
// and two combo boxes that also take typing, and the GRAVAR and SAIR buttons.
// It shows and reads what the controller asks (OptionsView) and tells it of
// the player's clicks and of the login box's focus.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/options_view.h"
#include "ui/dpi_scale.h"
#include "win32/image_button_control.h"
#include "win32/skin_label.h"
#include "win32/skin_surface.h"
#include "win32/window_object.h"

namespace win32 {

struct OptionsPanelEvents {
  std::function<void()> save;              // GRAVAR
  std::function<void()> exit;              // SAIR
  std::function<void()> loginEnter;        // the login box took the focus
  std::function<void()> loginExit;         // the login box lost it
  std::function<void(bool ticked)> savePasswordChanged;  // the player clicked "Salvar Senha"
};

class OptionsPanel : public platform::OptionsView, private WindowObject {
 public:
  // At 96 dpi, in the main window.
  static constexpr RECT kBounds = {6, 502, 6 + 647, 502 + 430};

  OptionsPanel(HWND mainWindow, const ui::DpiScale& scale, OptionsPanelEvents events);
  ~OptionsPanel() override;

  HWND handle() const { return window_; }
  // Hands a key message for one of the panel's controls to the dialog
  // manager, which moves the focus with Tab and Shift+Tab in the controls'
  // order; true when it took the message.
  bool preTranslate(const MSG& msg);
  // Places and draws the panel and its controls for a screen of `scale`.
  void setScale(const ui::DpiScale& scale);

  void showPanel(int top) override;
  void hidePanel() override;
  void fillPanel(const platform::OptionsPanelState& state) override;
  void setPasswordEnabled(bool enabled) override;
  platform::OptionsPanelState readPanel() override;
  void processPendingMessages() override;

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  // An input and where it goes at 96 dpi; `font` is one of the panel's fonts.
  struct Input {
    HWND handle;
    RECT bounds;
    HFONT* font;
  };
  void createFonts();
  void deleteFonts();
  void createBackground();
  void createLabels();
  void createInputs();
  HWND input(const wchar_t* cls, const std::string& text, DWORD style, const RECT& bounds, HFONT* font);
  void paintBackground(HDC dc, const RECT& area) const;
  void onCommand(HWND control, WORD code);

  OptionsPanelEvents events_;
  ui::DpiScale scale_;
  int top_ = kBounds.top;  // at 96 dpi
  std::unique_ptr<SkinSurface> background_;
  HFONT arial_ = nullptr, arialBold_ = nullptr, sansBold_ = nullptr, sans_ = nullptr;
  HBRUSH infoBrush_ = nullptr;
  std::vector<std::unique_ptr<SkinLabel>> labels_;
  std::vector<HFONT*> labelFonts_;  // each label's font, as labels_
  std::vector<Input> inputs_;
  std::unique_ptr<ImageButtonControl> save_, exit_;
  HWND login_ = nullptr, savePassword_ = nullptr, password_ = nullptr, resolution_ = nullptr, windowMode_ = nullptr,
       sound_ = nullptr, music_ = nullptr, minColour_ = nullptr, maxColour_ = nullptr, language_ = nullptr,
       downloadLimit_ = nullptr;
  HWND tooltip_ = nullptr;
  std::vector<std::string> resolutionItems_, languageItems_;  // as last put into the lists
};

}  // namespace win32
