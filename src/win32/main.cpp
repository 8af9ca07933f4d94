// launcher.exe: composes the controller with the Win32 adapters and runs the
// main window's event loop.
#include <windows.h>
#include <ole2.h>

#include <filesystem>
#include <string_view>

#include "launcher/application_title.h"
#include "launcher/client_folder.h"
#include "launcher/tflauncher.h"
#include "platform/log_file.h"
#include "trust/signing_key.h"
#include "win32/application_window.h"
#include "win32/crash_report.h"
#include "win32/main_window.h"
#include "win32/tray_icon.h"
#include "win32/ui_dispatcher.h"
#include "win32/web_browser.h"
#include "win32/wide_text.h"
#include "win32/win32_dialogs.h"
#include "win32/win32_hotkeys.h"
#include "win32/win32_instance.h"
#include "win32/win32_locale.h"
#include "win32/win32_own_build.h"
#include "win32/win32_processes.h"
#include "win32/win32_registry.h"
#include "win32/system_facts.h"
#include "win32/win32_window_system.h"
#include "win32/winhttp_client.h"

namespace {

constexpr char kTrayHint[] = "Launcher Veltrano V2.0";
// A build setting (UPDATE_PUBLIC_KEY): the key the site's signed manifest must carry.
constexpr std::string_view kUpdatePublicKey = LAUNCHER_UPDATE_PUBLIC_KEY;
// A build setting (LAUNCHER_ALLOW_MANIFEST_FORMAT1) for operators of sites without format 2.
constexpr bool kAllowManifestFormat1 = LAUNCHER_ALLOW_MANIFEST_FORMAT1;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // A successor of a hand-over takes the program file's place only once it is up.
  win32::Win32OwnBuild ownBuild;
  // The news browser is a COM control and needs OLE on this thread.
  OleInitialize(nullptr);
  int exitCode = 0;
  {
    const std::string title =
        launcher::defaultApplicationTitle(win32::narrow(ownBuild.file().filename().wstring()));
    // The two windows go with the process, never destroyed: destroying a
    // shown window hides it first, and under Wine hiding waits for the
    // window manager's answer (two seconds each when there is none). All
    // that must end in order (the tray icon, hotkeys, mutexes, threads) is
    // declared after them and ends before the process does.
    win32::ApplicationWindow& application = *new win32::ApplicationWindow(instance);
    application.setTitle(title);
    win32::MainWindow& window = *new win32::MainWindow(instance, application);
    window.create();
    ownBuild.setWindow(window.handle());
    // The icon is in the tray before start-up can show a message.
    win32::TrayIcon tray(application, window.handle(), kTrayHint, [&window](POINT at, HWND owner) {
      window.menu().popup(at, owner, window.controller());
    });

    win32::Win32Dialogs dialogs;
    win32::Win32Instance process;
    win32::Win32Hotkeys hotkeys(window.handle());
    win32::Win32Registry registry;
    // Keys reach the controller also while a request keeps the messages flowing.
    win32::WinHttpClient http([&window](const MSG& msg) { return window.preTranslate(msg); });
    win32::UiDispatcher uiThread;
    win32::Win32Locale locale;
    win32::Win32WindowSystem windows;
    win32::Win32Processes processes(window.handle());
    // After the dispatcher and the processes: a news fetch under way ends
    // before they go.
    win32::WebBrowser browser(
        window.handle(), win32::MainWindow::kNewsArea, window.scale(),
        {http, uiThread, [&window](HDC dc, const RECT& area) { window.paintBackground(dc, area); },
         [&processes](const std::string& address) { processes.openAddress(address); }});
    window.setScaleListener([&browser](const ui::DpiScale& scale) { browser.setScale(scale); });
    // Started away from its folder (a pinned icon, a search result), the
    // launcher works in its own folder: the game, the shop and a successor
    // of a hand-over then start there too.
    const std::filesystem::path clientFolder =
        launcher::clientFolderFor(std::filesystem::current_path(), ownBuild.file().parent_path());
    if (clientFolder != std::filesystem::current_path()) SetCurrentDirectoryW(clientFolder.wstring().c_str());
    win32::installCrashReport(clientFolder, title);
    platform::LogFile log(clientFolder / "launcher.log");
    LauncherPorts ports{dialogs, process, hotkeys, registry, http, browser, window,
                        window, uiThread, locale, tray, windows, processes, window.options(), log};

    // Declared last, so destroyed first: its destructor stops a running
    // download worker and waits for it while every port is still there.
    Tflauncher flauncher(clientFolder, ports, title);
    flauncher.systemFacts = win32::systemFacts(http.proxy());
    if (!kUpdatePublicKey.empty()) flauncher.trustedKey = trust::parsePublicKey(kUpdatePublicKey);
    flauncher.allowManifestFormat1 = kAllowManifestFormat1;
    flauncher.ownBuild = &ownBuild;
    window.setController(&flauncher);
    flauncher.FormCreate();
    // A fatal start-up condition ends the loop before the window is ever shown.
    if (!process.exitRequested()) window.show();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (window.preTranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // What workers post from now on would find the controller gone.
    uiThread.shutdown();
    flauncher.FormDestroy();
    window.setController(nullptr);
    window.setScaleListener(nullptr);
    exitCode = process.exitCode();
  }
  OleUninitialize();
  return exitCode;
}
