// Tflauncher's download budget: the cap the player or the front-end set, and
// pausing and continuing the running update from the menu.
#include "launcher/tflauncher.h"

using platform::Label;

namespace {

constexpr char kPausedStatus[] = "Atualização pausada";
constexpr char kPauseItem[] = "Pausar atualização";
constexpr char kContinueItem[] = "Continuar atualização";

}  // namespace

void Tflauncher::applyDownloadLimit() {
  downloadBudget_.setRate(downloadLimit ? *downloadLimit
                                        : settings::downloadLimitBytes(settings::readDownloadLimit(ports_.registry)));
}

std::optional<std::string> Tflauncher::pauseItemCaption() const {
  if (!downloadActive()) return std::nullopt;
  return downloadBudget_.paused() ? kContinueItem : kPauseItem;
}

void Tflauncher::PausarAtualizacao1Click() {
  if (!downloadActive()) return;
  if (downloadBudget_.paused()) {
    downloadBudget_.resume();
    note(launcher::events::updateContinued());
    // The next bytes bring the file's line back; until then, the last one.
    if (!fileStatus_.empty()) setCaption(Label::wsituacao, fileStatus_);
    return;
  }
  // What arrived stays in the download files and the chunk cache; the
  // transfers wait before their next bytes, and a close ends them as ever.
  downloadBudget_.pause();
  note(launcher::events::updatePaused());
  setCaption(Label::wsituacao, kPausedStatus);
}

void Tflauncher::showFileStatus(const std::string& line) {
  fileStatus_ = line;
  if (!downloadBudget_.paused()) setCaption(Label::wsituacao, line);
}
