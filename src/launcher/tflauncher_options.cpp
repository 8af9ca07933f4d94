// Tflauncher's options panel and shop button.
#include <exception>

#include "launcher/tflauncher.h"
#include "platform/file_text.h"
#include "shop/shop_parameter.h"
#include "shop/shop_target.h"

namespace {

constexpr char kLoginPlaceholder[] = "Digite Aqui seu Login";

}  // namespace

void Tflauncher::optionsClick() { openOptions(15); }

void Tflauncher::openOptions(int top) {
  POptions.visible = true;
  ports_.options.showPanel(top);
  try {
    BuscaRegistro();
  } catch (const std::exception& e) {
    // The panel stays as it was, and open.
    ports_.dialogs.showErrorReport(e.what(), ApplicationTitle);
  }
}

void Tflauncher::ImageButton6Click() {
  GravaRegistro();
  POptions.visible = false;
  ports_.options.hidePanel();
}

void Tflauncher::ImageButton7Click() {
  POptions.visible = false;
  ports_.options.hidePanel();
}

void Tflauncher::editwloginEnter() {
  POptions = ports_.options.readPanel();
  if (POptions.editwlogin != kLoginPlaceholder) return;
  POptions.editwlogin.clear();
  ports_.options.fillPanel(POptions);
}

void Tflauncher::editwloginExit() {
  POptions = ports_.options.readPanel();
  if (!POptions.editwlogin.empty()) return;
  POptions.editwlogin = kLoginPlaceholder;
  ports_.options.fillPanel(POptions);
}

void Tflauncher::setPwD(bool ticked) {
  if (POptions.PwD == ticked) return;
  POptions.PwD = ticked;
  PwDClick();
}

void Tflauncher::PwDClick() {
  // Only the password box follows: whatever else the player has typed or
  // ticked since the panel was filled stays as it is.
  POptions.editwsenhaEnabled = POptions.PwD;
  ports_.options.setPasswordEnabled(POptions.editwsenhaEnabled);
}

void Tflauncher::ImageButton4Click() {
  if (platform::isRegularFile(clientFolder_ / shop::kShopProgram)) {
    f_abre_shop();
    return;
  }
  // The target comes from the network: only a web address goes to the shell,
  // and one that is not opened is treated like one the shell cannot open.
  if (shop::isWebAddress(Config.ShopTarget)) ports_.processes.openAddress(Config.ShopTarget);
}

bool Tflauncher::f_abre_shop() {
  if (ports_.processes.openFile(ports_.processes.programFolder() / shop::kShopProgram, shop::kShopParameter)) {
    return true;
  }
  ports_.dialogs.showMessage("Erro ao executar o Programa Vendrix", ApplicationTitle);
  return false;
}
