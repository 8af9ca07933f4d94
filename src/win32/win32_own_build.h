// launcher.exe's own program file under Windows. The predecessor starts the
// successor with its process id and the name of an unguessable event in the
// successor's environment, and waits for the event: the successor sets it
// once it is up, then waits for the predecessor to end and moves itself over
// the predecessor's file (a running program can be renamed, not overwritten;
// once the predecessor is gone its file can be replaced in one step). No
// other program can tell the predecessor a build came up.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/own_build.h"

namespace win32 {

class Win32OwnBuild : public platform::OwnBuild {
 public:
  // In a successor: notes the predecessor; nothing else waits here.
  Win32OwnBuild();
  ~Win32OwnBuild() override;
  Win32OwnBuild(const Win32OwnBuild&) = delete;
  Win32OwnBuild& operator=(const Win32OwnBuild&) = delete;
  // The main window, hidden while a successor is awaited.
  void setWindow(HWND window) { window_ = window; }

  std::filesystem::path file() override { return file_; }
  bool handedOver() override { return handedOver_; }
  bool startSuccessor(const std::filesystem::path& build) override;
  // Waits at most 30 seconds.
  bool awaitSuccessor() override;
  // Waits at most 20 seconds for the predecessor to end.
  void cameUp() override;

 private:
  void endSuccessor();

  std::filesystem::path file_;
  std::filesystem::path runningFrom_;  // a successor's own file, until it took file_'s place
  HWND window_ = nullptr;
  bool handedOver_ = false;
  bool cameUp_ = false;
  // In a successor, until it came up: the predecessor and its event's name.
  HANDLE predecessor_ = nullptr;
  std::wstring upEventName_;
  // In a predecessor, while a successor is awaited.
  HANDLE successor_ = nullptr;
  HANDLE upEvent_ = nullptr;
};

}  // namespace win32
