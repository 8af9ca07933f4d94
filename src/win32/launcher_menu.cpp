/*
 * Builds one popup menu from the kItems table, with a separator for each entry that has no
 * handler, and gives each item the command id of its index plus 1. popup adds a pause item and a
 * separator at the top for that one call and tracks the menu with TPM_RETURNCMD, so the choice
 * comes back as the return value. It then removes the two added entries and calls the chosen
 * handler through its member pointer.
 */
#include "win32/launcher_menu.h"

#include "launcher/tflauncher.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

struct Item {
  const char* caption;  // "-" for a separator
  void (Tflauncher::*handler)();
};

// The order here is the menu's order; an entry at index 2 gets command 3, and separators get no
// command.
constexpr Item kItems[] = {
    {"&Mostrar Launcher", &Tflauncher::MostrarLauncher1Click},
    {"-", nullptr},
    {"&Esconder Launcher", &Tflauncher::AbrirVendrix1Click},
    {"-", nullptr},
    {"&Configurações", &Tflauncher::Sair2Click},
    {"-", nullptr},
    {"&Vendrix", &Tflauncher::Vendrix1Click},
    {"-", nullptr},
    {"S&obre o sistema", &Tflauncher::Sobreosistema1Click},
    {"-", nullptr},
    {"&Barra de Tarefas", &Tflauncher::BarradeTarefas1Click},
    {"-", nullptr},
    {"Abrir &pasta do jogo", &Tflauncher::AbrirPastadoJogo1Click},
    {"-", nullptr},
    {"&Fechar", &Tflauncher::Fechar1Click},
};

// Command identifiers are 1 + the item's index; 0 means nothing was chosen.
constexpr UINT_PTR commandOf(std::size_t index) { return index + 1; }
// The pause item, at the top only while an update runs; its caption follows the pause.
constexpr UINT_PTR kPauseCommand = 1000;

}  // namespace

LauncherMenu::LauncherMenu() : menu_(CreatePopupMenu()) {
  for (std::size_t i = 0; i < std::size(kItems); ++i) {
    if (kItems[i].handler == nullptr) {
      AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu_, MF_STRING, commandOf(i), widen(kItems[i].caption).c_str());
    }
  }
}

LauncherMenu::~LauncherMenu() {
  if (menu_ != nullptr) DestroyMenu(menu_);
}

void LauncherMenu::popup(POINT at, HWND owner, Tflauncher* controller) const {
  const auto pause = controller != nullptr ? controller->pauseItemCaption() : std::nullopt;
  if (pause) {
    InsertMenuW(menu_, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    InsertMenuW(menu_, 0, MF_BYPOSITION | MF_STRING, kPauseCommand, widen(*pause).c_str());
  }
  // TPM_NONOTIFY sends the owner no command message; the call returns 0 when the menu is
  // dismissed.
  const auto chosen = static_cast<UINT_PTR>(TrackPopupMenu(
      menu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner,
      nullptr));
  if (pause) {
    // Position 0 is deleted twice: first the pause item, then its separator, which leaves the
    // table's items where they were.
    DeleteMenu(menu_, 0, MF_BYPOSITION);
    DeleteMenu(menu_, 0, MF_BYPOSITION);
  }
  // The pause command exists only when pauseItemCaption gave a caption, and that happens only with
  // a controller.
  if (chosen == kPauseCommand) {
    controller->PausarAtualizacao1Click();
    return;
  }
  // A returned command of 3 runs kItems[2]'s handler.
  if (chosen == 0 || chosen > std::size(kItems) || controller == nullptr) return;
  (controller->*kItems[chosen - 1].handler)();
}

}  // namespace win32
