// Tflauncher's support log: the events whose lines need more than one call.
#include "checksum/file_digest.h"
#include "launcher/scramble.h"
#include "launcher/tflauncher.h"
#include "update/build_version.h"
#include "update/entry_names.h"
#include "update/pe_file_version.h"

void Tflauncher::noteStart() {
  std::string version = "unknown";
  std::string build = "unknown";
  if (ownBuild) {
    try {
      const auto program = ownBuild->file();
      if (const auto v = update::readFileVersion(program)) version = update::versionText(*v);
      // The build by its content: two builds of one version differ here.
      build = checksum::hashHex(checksum::fileDigest(program).hash).substr(0, 16);
    } catch (const std::exception&) {
      // An unreadable program file leaves the figures unknown.
    }
  }
  note(launcher::events::start(version, build, systemFacts, clientFolder_, SiteHost));
}

void Tflauncher::noteTurnBegun() {
  turnOutcome_ = {update::clientFileName(ListUpBaixar.front()), launcher::events::FileWay::whole, 0, 0};
  turnStart_ = std::chrono::steady_clock::now();
}

void Tflauncher::noteFileDone() {
  const auto at = static_cast<std::size_t>(DownloadIndex - 1);
  // Whether a whole file went on from an earlier run is known once its turn was awaited.
  if (turnOutcome_.way == launcher::events::FileWay::whole && fetchAhead_ && fetchAhead_->resumed(at)) {
    turnOutcome_.way = launcher::events::FileWay::resumed;
  }
  turnOutcome_.milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - turnStart_).count();
  note(launcher::events::fileDone(turnOutcome_));
}

std::vector<std::string> Tflauncher::passwordForms() {
  std::vector<std::string> forms{POptions.editwsenha, launcher::scramble(POptions.editwsenha), GameSettings.PwD,
                                 launcher::scramble(GameSettings.PwD)};
  // As the registry keeps it, whether or not the panel was opened in this run.
  const auto key = ports_.registry.openKey(settings::gameRegistryKey(), platform::RegistryAccess::Read, false);
  std::string stored;
  if (key && key->readText("PwD", stored) == platform::ValueRead::Ok && !stored.empty()) {
    forms.push_back(stored);
    forms.push_back(launcher::descramble(stored));
  }
  return forms;
}

update::RetryPolicy Tflauncher::loggedRetries() {
  update::RetryPolicy policy = transferRetries;
  policy.onRetry = [this](const std::string& url, int attempt, const std::string& reason) {
    note(launcher::events::retry(url, attempt, reason));
  };
  return policy;
}
