// Tflauncher's handlers of the window itself: dragging it, minimising it, and
// the menu shared by the tray icon and the skin.
#include "launcher/tflauncher.h"

namespace {

constexpr char kAboutTitle[] = "Sobre o Sistema";
constexpr char kAboutText[] = "Launcher Desenvolvido por Quarvik.\rCom Auto Update e Integrado o Vendrix V2.0";
constexpr std::uint8_t kAboutSeconds = 10;
constexpr char kReadyBalloon[] = "Cliente atualizado — pronto para jogar";
constexpr std::uint8_t kReadySeconds = 10;

}  // namespace

void Tflauncher::FormMouseDown(ui::MouseButton, std::int32_t x, std::int32_t y) { Drag.mouseDown(x, y); }

void Tflauncher::FormMouseMove(std::int32_t x, std::int32_t y) {
  if (const auto by = Drag.mouseMove(x, y)) ports_.view.moveWindowBy(by->dx, by->dy);
}

void Tflauncher::FormMouseUp(ui::MouseButton, std::int32_t, std::int32_t) { Drag.mouseUp(); }

void Tflauncher::Image1MouseDown(ui::MouseButton button, std::int32_t x, std::int32_t y) {
  FormMouseDown(button, x, y);
}

void Tflauncher::Image1MouseMove(std::int32_t x, std::int32_t y) { FormMouseMove(x, y); }

void Tflauncher::Image1MouseUp(ui::MouseButton button, std::int32_t x, std::int32_t y) { FormMouseUp(button, x, y); }

void Tflauncher::ImageButton2Click() { ports_.view.minimizeApplication(); }

void Tflauncher::ImageButton3Click() {
  ports_.view.minimizeApplication();
  ports_.tray.HideMainWindow();
}

void Tflauncher::MostrarLauncher1Click() { ports_.tray.ShowMainWindow(); }

void Tflauncher::AbrirVendrix1Click() { ImageButton3Click(); }

void Tflauncher::Sair2Click() {
  ports_.tray.ShowMainWindow();
  openOptions(44);
}

void Tflauncher::Vendrix1Click() {}

void Tflauncher::Sobreosistema1Click() {
  ports_.tray.ShowBalloon(kAboutTitle, kAboutText, platform::BalloonIcon::info, kAboutSeconds);
}

void Tflauncher::tellReadyWhenHidden() {
  if (ports_.tray.mainWindowHidden()) {
    ports_.tray.ShowBalloon(ApplicationTitle, kReadyBalloon, platform::BalloonIcon::info, kReadySeconds);
  }
}

void Tflauncher::AbrirPastadoJogo1Click() {
  // The shell opens a folder in the file manager; a player's file manager
  // that does not come up is no error of the launcher's.
  ports_.processes.openFile(clientFolder_, "");
}

void Tflauncher::BarradeTarefas1Click() {
  if (ports_.tray.taskbarButtonVisible()) {
    ports_.tray.HideTaskbarButton();
  } else {
    ports_.tray.ShowTaskbarButton();
  }
}
