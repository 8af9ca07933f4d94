/*
 * Builds the options panel as a child of the main window: a skin picture behind everything, labels
 * drawn over it, two image buttons, and standard edit, check box, radio and combo box controls,
 * all placed from 96-dpi design rectangles. The constructor's order matters: fonts and the
 * background exist before the window and its children, since the children take those fonts and
 * paint from that background. fillPanel pushes the controller's state into the controls, touching
 * only what differs, and readPanel reads it back, taking the combo lists from what was last put
 * in. setScale rebuilds fonts and background, moves every child from its design rectangle, and
 * only then deletes the old fonts. Button clicks, the login box's focus and the password box's
 * tick reach the controller through the OptionsPanelEvents callbacks.
 */
#include "win32/options_panel.h"

#include <commctrl.h>

#include "win32/dpi.h"
#include "win32/message_pump.h"
#include "win32/resource_ids.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

// The window class name the panel registers and creates its own window with.
constexpr wchar_t kClassName[] = L"TPanel";
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
// Tooltip text attached to the password box in createInputs.
constexpr char kPasswordHint[] = "Serve para Abrir o Shop ja logado no sistema!";

// Height at 96 dpi given to scaledFont for each of the four fonts.
constexpr int kFontHeight = 11;
// In pixels at 96 dpi, so it is scaled again on every setScale.
constexpr int kItemHeight = 14;  // the combo boxes' list items

// Turns left, top, width and height into a RECT: bounds(41, 45, 81, 46) gives {41, 45, 122, 91}.
RECT bounds(int left, int top, int width, int height) { return RECT{left, top, left + width, top + height}; }

// Reads through the wide API and narrows the result; the buffer has one extra character for the
// terminator GetWindowTextW writes, then is cut back to the length, so the string holds no
// trailing null and an empty control gives an empty string.
std::string textOf(HWND control) {
  const int n = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(control, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return narrow(text);
}

// Writes only when the text differs, so refilling the panel with the same state leaves the control
// untouched.
void setTextIfOther(HWND control, const std::string& text) {
  if (textOf(control) != text) SetWindowTextW(control, widen(text).c_str());
}

// Only BST_CHECKED counts; any other state reads as not ticked.
bool ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Sends BM_SETCHECK only when the state actually changes.
void setTicked(HWND box, bool on) {
  if (ticked(box) != on) SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The combo box's list, replaced only when it changes; the typed text stays apart.
void setItems(HWND combo, std::vector<std::string>& shown, const std::vector<std::string>& items) {
  // An equal list leaves the combo box as it is, so each fill does not re-send every item.
  if (shown == items) return;
  // The list is emptied and refilled in order, and `shown` is updated last so it mirrors what the
  // combo now holds.
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const auto& item : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
  shown = items;
}

}  // namespace

OptionsPanel::OptionsPanel(HWND mainWindow, const ui::DpiScale& scale, OptionsPanelEvents events)
    : events_(std::move(events)), scale_(scale) {
  registerClass(kClassName);
  createFonts();
  // Returned from WM_CTLCOLORSTATIC and WM_CTLCOLORBTN for the boxes and radios; kept for the
  // panel's life and deleted in the destructor.
  infoBrush_ = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  // Must exist before createWindow, since WM_PAINT and every child paint from background_.
  createBackground();
  // WS_EX_CONTROLPARENT lets the dialog manager used in preTranslate step into the panel's
  // children with Tab.
  createWindow(WS_EX_CONTROLPARENT, kClassName, L"POptions", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
               scaled(scale_, kBounds), mainWindow);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(sans_), FALSE);

  // One painter shared by both buttons; it captures this, so the buttons must be destroyed before
  // the panel's background, as the destructor does.
  const BackgroundPainter behind = [this](HDC dc, const RECT& area) { paintBackground(dc, area); };
  save_ = std::make_unique<ImageButtonControl>(window_, bounds(41, 45, 81, 46), scale_, "GRAVAR",
                                               ImageButtonPictures{IDR_SAVE_NORMAL, IDR_SAVE_OVER, IDR_SAVE_DOWN},
                                               behind, [this] {
                                                 if (events_.save) events_.save();
                                               });
  exit_ = std::make_unique<ImageButtonControl>(window_, bounds(558, 41, 75, 56), scale_, "SAIR",
                                               ImageButtonPictures{IDR_EXIT_NORMAL, IDR_EXIT_OVER, IDR_EXIT_DOWN},
                                               behind, [this] {
                                                 if (events_.exit) events_.exit();
                                               });
  createLabels();
  createInputs();
}

// Children go first, while the fonts and brush they draw with still exist; the panel's window is
// destroyed before its fonts are deleted.
OptionsPanel::~OptionsPanel() {
  labels_.clear();
  save_.reset();
  exit_.reset();
  // The tooltip is a popup owned by the panel, so it is destroyed explicitly before the panel.
  if (tooltip_ != nullptr) DestroyWindow(tooltip_);
  destroyWindow();
  deleteFonts();
  if (infoBrush_ != nullptr) DeleteObject(infoBrush_);
}

// Two faces, normal and bold, at kFontHeight scaled to the current dpi; labels and inputs hold
// pointers to these members, so replacing them here reaches every control on setScale.
void OptionsPanel::createFonts() {
  arial_ = scaledFont(scale_, L"Arial", kFontHeight, FW_NORMAL);
  arialBold_ = scaledFont(scale_, L"Arial", kFontHeight, FW_BOLD);
  sansBold_ = scaledFont(scale_, L"MS Sans Serif", kFontHeight, FW_BOLD);
  sans_ = scaledFont(scale_, L"MS Sans Serif", kFontHeight, FW_NORMAL);
}

// Deletes whichever of the four fonts were made.
void OptionsPanel::deleteFonts() {
  for (HFONT f : {arial_, arialBold_, sansBold_, sans_}) {
    if (f != nullptr) DeleteObject(f);
  }
}

void OptionsPanel::createBackground() {
  // Image2: the background picture at (-1, 4), as drawn (never stretched to
  // the panel), over the panel's own colour, the window-text colour, which
  // shows in the strips it leaves.
  background_ = std::make_unique<SkinSurface>(
      scale_.px(kBounds.right - kBounds.left), scale_.px(kBounds.bottom - kBounds.top), GetSysColor(COLOR_WINDOWTEXT),
      loadPngResource(IDR_PANEL, scale_.dpi()), POINT{scale_.px(-1), scale_.px(4)});
}

// A scale equal to the current one does nothing.
void OptionsPanel::setScale(const ui::DpiScale& scale) {
  if (scale == scale_) return;
  scale_ = scale;
  // The old handles are kept until every control has been given a new font, so no control is left
  // drawing with a deleted one.
  const HFONT oldFonts[] = {arial_, arialBold_, sansBold_, sans_};
  createFonts();
  createBackground();
  // The top comes from top_, as showPanel last set it, not kBounds.top, so a rescale keeps the
  // panel where it was shown; the height stays kBounds's 430.
  const RECT r = scaled(scale_, RECT{kBounds.left, top_, kBounds.right, top_ + kBounds.bottom - kBounds.top});
  SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(sans_), FALSE);
  save_->setScale(scale_);
  exit_->setScale(scale_);
  // labelFonts_ runs in step with labels_, so each label gets the new font of the face it was made
  // with.
  for (std::size_t i = 0; i < labels_.size(); ++i) labels_[i]->setScale(scale_, *labelFonts_[i]);
  // Each input is moved from its design rectangle and given the current value behind its font
  // pointer, which createFonts just replaced.
  for (const Input& in : inputs_) {
    const RECT b = scaled(scale_, in.bounds);
    SetWindowPos(in.handle, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(in.handle, WM_SETFONT, reinterpret_cast<WPARAM>(*in.font), FALSE);
  }
  // Item heights are pixels, so they are set again for the new dpi.
  for (HWND combo : {resolution_, language_}) SendMessageW(combo, CB_SETITEMHEIGHT, 0, scale_.px(kItemHeight));
  // Only now, with no control still using them, are the old fonts deleted.
  for (HFONT f : oldFonts) DeleteObject(f);
  // RDW_ALLCHILDREN repaints the children too, over the new background.
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Each entry gives a 96-dpi position, a text, a font member and a colour; its width of 0 grows to
// fit the text once setText sizes the label.
void OptionsPanel::createLabels() {
  struct Text {
    int left, top;
    const char* text;
    HFONT* font;
    COLORREF colour;
  };
  const Text texts[] = {
      {43, 104, "Funções", &arialBold_, kBlack},
      {72, 116, "Auto Clique Esquerdo", &arial_, kBlack},
      {73, 130, "Auto Clique Direito", &arial_, kBlack},
      {73, 144, "Minimizar e Maximizar o jogo", &arial_, kBlack},
      {42, 116, "F7 - ", &arialBold_, kRed},
      {42, 130, "F8 - ", &arialBold_, kRed},
      {42, 144, "F11 - ", &arialBold_, kRed},
      {16, 168, "Sistema de Login:", &sansBold_, kRed},
      {19, 186, "Login:", &arial_, kBlack},
      {193, 166, "Salvar Senha", &arial_, kRed},
      {307, 165, "Selecione a Resolução:", &sansBold_, kRed},
      {516, 181, "Ativar modo Janela", &sansBold_, kRed},
      {16, 224, "Musicas:", &sansBold_, kRed},
      {35, 242, "Efeitos Sonoros", &sans_, kBlack},
      {36, 263, "Musicas Temas", &sans_, kBlack},
      {200, 227, "Profundidade de Cores:", &sansBold_, kRed},
      {218, 243, "Min Cor (16 Bits)", &sans_, kBlack},
      {219, 262, "Max Cor (32 Bits)", &sans_, kBlack},
      {432, 227, "Seleção de Idioma:", &sansBold_, kRed},
      {16, 296, "Limite de download (KB/s)", &sansBold_, kRed},
  };
  for (const Text& t : texts) {
    // Each label paints the panel's background behind its text.
    auto label = std::make_unique<SkinLabel>(window_, bounds(t.left, t.top, 0, 14), scale_, *t.font, t.colour, true,
                                             [this](HDC dc, const RECT& area) { paintBackground(dc, area); });
    label->setText(t.text);
    labels_.push_back(std::move(label));
    // A pointer to the font member, not the handle, so setScale can hand the label the font that
    // replaced it.
    labelFonts_.push_back(t.font);
  }
}

// Creates a visible tab-stop child at the scaled design rectangle and records its design rectangle
// and font pointer, so setScale can place and restyle it later.
HWND OptionsPanel::input(const wchar_t* cls, const std::string& text, DWORD style, const RECT& design, HFONT* font) {
  const RECT r = scaled(scale_, design);
  // No control ID is given, so onCommand tells the controls apart by handle.
  HWND h = CreateWindowExW(0, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | style,
                           r.left, r.top, r.right - r.left, r.bottom - r.top, window_, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(*font), FALSE);
  inputs_.push_back(Input{h, design, font});
  return h;
}

void OptionsPanel::createInputs() {
  // Made in the keyboard's tab order.
  login_ = input(WC_EDITW, "Digite Aqui seu Login", WS_BORDER | ES_AUTOHSCROLL, bounds(53, 182, 116, 20), &arial_);
  savePassword_ = input(WC_BUTTONW, "", BS_AUTOCHECKBOX, bounds(174, 165, 13, 15), &sans_);
  password_ = input(WC_EDITW, "", WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, bounds(173, 182, 95, 20), &arial_);
  // Shows '*' for each typed character.
  SendMessageW(password_, EM_SETPASSWORDCHAR, L'*', 0);
  // The 22 is the edit part; the extra 120 at 96 dpi is room for the dropped-down list.
  resolution_ = input(WC_COMBOBOXW, "Selecione a Resolucao", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL,
                      bounds(306, 180, 141, 22 + 120), &arial_);
  windowMode_ = input(WC_BUTTONW, "", BS_AUTOCHECKBOX, bounds(496, 180, 13, 15), &sans_);
  sound_ = input(WC_BUTTONW, "", BS_AUTOCHECKBOX, bounds(17, 241, 14, 15), &sans_);
  music_ = input(WC_BUTTONW, "", BS_AUTOCHECKBOX, bounds(17, 261, 14, 17), &sans_);
  // WS_GROUP starts the radio group here and language_'s WS_GROUP ends it, so the auto radio
  // buttons switch only between min and max.
  minColour_ = input(WC_BUTTONW, "", BS_AUTORADIOBUTTON | WS_GROUP, bounds(201, 244, 13, 12), &sans_);
  maxColour_ = input(WC_BUTTONW, "", BS_AUTORADIOBUTTON, bounds(201, 263, 13, 13), &sans_);
  language_ = input(WC_COMBOBOXW, "Selecione", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_GROUP,
                    bounds(432, 244, 145, 22 + 120), &arial_);
  // Digits only, up to 1000000 (the controller keeps a larger number at that).
  downloadLimit_ = input(WC_EDITW, "0", WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER | WS_GROUP, bounds(190, 292, 80, 20),
                         &arial_);
  // Seven characters at most, so 9999999 is the largest number that can be typed; ES_NUMBER keeps
  // them digits.
  SendMessageW(downloadLimit_, EM_LIMITTEXT, 7, 0);
  for (HWND combo : {resolution_, language_}) SendMessageW(combo, CB_SETITEMHEIGHT, 0, scale_.px(kItemHeight));
  setTextIfOther(resolution_, "Selecione a Resolucao");
  setTextIfOther(language_, "Selecione");

  // A topmost popup owned by the panel; TTS_ALWAYSTIP shows the tip even when the panel's window
  // is not active.
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
  std::wstring hint = widen(kPasswordHint);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId the password box's handle, and TTF_SUBCLASS lets the tooltip watch that
  // box's mouse messages itself, so nothing has to relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(password_);
  tool.lpszText = hint.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Copies the background at area's own place in the panel to the DC's origin; labels and buttons
// pass their bounds in panel coordinates, and their DCs start at their own top-left.
void OptionsPanel::paintBackground(HDC dc, const RECT& area) const { background_->paint(dc, area, 0, 0); }

// top is at 96 dpi and is kept in top_ for setScale; HWND_TOP brings the panel above its siblings.
void OptionsPanel::showPanel(int top) {
  top_ = top;
  ShowWindow(window_, SW_SHOW);
  SetWindowPos(window_, HWND_TOP, scale_.px(kBounds.left), scale_.px(top), 0, 0, SWP_NOSIZE);
}

void OptionsPanel::hidePanel() { ShowWindow(window_, SW_HIDE); }

// Each setter writes only a differing value, so a refill with the same state sends nothing to the
// controls. Each combo's list goes in before its typed text, because resetting the list also
// empties the combo's edit part.
void OptionsPanel::fillPanel(const platform::OptionsPanelState& s) {
  setTextIfOther(login_, s.editwlogin);
  setTicked(savePassword_, s.PwD);
  setTextIfOther(password_, s.editwsenha);
  setPasswordEnabled(s.editwsenhaEnabled);
  setItems(resolution_, resolutionItems_, s.resolucaoItems);
  setTextIfOther(resolution_, s.resolucao);
  setTicked(windowMode_, s.modojanela);
  setTicked(sound_, s.SomEfeitos);
  setTicked(music_, s.SomTemas);
  // Both radios are set from the one choice, so None unticks both.
  setTicked(minColour_, s.colour == platform::ColourChoice::Min);
  setTicked(maxColour_, s.colour == platform::ColourChoice::Max);
  setItems(language_, languageItems_, s.LinguagemItems);
  setTextIfOther(language_, s.Linguagem);
  setTextIfOther(downloadLimit_, s.LimiteDownload);
}

// IsWindowEnabled's BOOL is compared with FALSE to get a bool; EnableWindow runs only on a change.
void OptionsPanel::setPasswordEnabled(bool enabled) {
  if ((IsWindowEnabled(password_) != FALSE) != enabled) EnableWindow(password_, enabled);
}

// The lists come from the copies kept by setItems, not from the combo boxes; the texts and ticks
// are read live.
platform::OptionsPanelState OptionsPanel::readPanel() {
  platform::OptionsPanelState s;
  s.visible = IsWindowVisible(window_) != FALSE;
  s.editwlogin = textOf(login_);
  s.PwD = ticked(savePassword_);
  s.editwsenha = textOf(password_);
  s.editwsenhaEnabled = IsWindowEnabled(password_) != FALSE;
  s.resolucaoItems = resolutionItems_;
  s.resolucao = textOf(resolution_);
  s.modojanela = ticked(windowMode_);
  s.SomEfeitos = ticked(sound_);
  s.SomTemas = ticked(music_);
  // Max is checked first, so if both read ticked the choice is Max; neither ticked gives None.
  s.colour = ticked(maxColour_)   ? platform::ColourChoice::Max
             : ticked(minColour_) ? platform::ColourChoice::Min
                                  : platform::ColourChoice::None;
  s.LinguagemItems = languageItems_;
  s.Linguagem = textOf(language_);
  s.LimiteDownload = textOf(downloadLimit_);
  return s;
}

// Only keyboard messages for the panel or one of its descendants, while it is visible, go to
// IsDialogMessageW; anything else returns false so the caller dispatches it normally.
bool OptionsPanel::preTranslate(const MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
  if (!IsWindowVisible(window_) || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
  // IsDialogMessageW takes a non-const MSG, hence the copy.
  MSG copy = msg;
  return IsDialogMessageW(window_, &copy) != FALSE;
}

// Forwards to the shared message pump's processPendingMessages.
void OptionsPanel::processPendingMessages() { win32::processPendingMessages(); }

// The controls have no IDs, so the sender is matched by handle; each event fires only when its
// callback is set.
void OptionsPanel::onCommand(HWND control, WORD code) {
  if (control == login_ && code == EN_SETFOCUS && events_.loginEnter) events_.loginEnter();
  if (control == login_ && code == EN_KILLFOCUS && events_.loginExit) events_.loginExit();
  if (control == savePassword_ && code == BN_CLICKED && events_.savePasswordChanged) {
    // Passes the state after the click, as BS_AUTOCHECKBOX has already toggled it.
    events_.savePasswordChanged(ticked(savePassword_));
  }
}

LRESULT OptionsPanel::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Erasing is skipped because WM_PAINT covers the whole invalid area from the background.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      // Here the picture goes to area's own place, since this DC is the panel's own.
      paintWindow([this](HDC dc, const RECT& area) { background_->paint(dc, area, area.left, area.top); });
      return 0;
    case WM_GETFONT:
      // Reports sans_, the font the panel was given with WM_SETFONT.
      return reinterpret_cast<LRESULT>(sans_);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // A disabled edit asks as a static control would: it keeps the
      // system's look of a disabled box.
      const HWND control = reinterpret_cast<HWND>(lParam);
      if (control == login_ || control == password_) return DefWindowProcW(window_, message, wParam, lParam);
      // The boxes and the radio pair stand on the info-background colour.
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Black text on the info-background colour, with infoBrush_ filling the rest of the control.
      SetBkColor(dc, GetSysColor(COLOR_INFOBK));
      SetTextColor(dc, kBlack);
      return reinterpret_cast<LRESULT>(infoBrush_);
    }
    case WM_COMMAND:
      // The notification code is the high word of wParam and the control's handle is in lParam.
      onCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace win32
