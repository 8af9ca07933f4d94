// What a headless front-end is told of an update run that the window does not
// show; each is optional.
#pragma once

#include <functional>
#include <string>

namespace launcher {

struct UpdateReports {
  // On the user-interface thread when a download worker ends with an error,
  // which stops the chain. The launcher shows nothing then.
  std::function<void(const std::string& reason)> onChainStopped;
  // With the HTTP error's text when the list download fails, just before the
  // launcher's message.
  std::function<void(const std::string& reason)> onListFailed;
  // On the worker when a file's delta update gives up, just before the file
  // is fetched whole.
  std::function<void(const std::string& file, const std::string& reason)> onDeltaFallback;
};

}  // namespace launcher
