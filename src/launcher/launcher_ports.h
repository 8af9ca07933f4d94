// The set of ports the controller works through; the front-end composes it
// from adapters (Win32 in launcher.exe, fakes in the tests).
#pragma once

#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/event_log.h"
#include "platform/hotkeys.h"
#include "platform/http_client.h"
#include "platform/instance.h"
#include "platform/locale.h"
#include "platform/options_view.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/timers.h"
#include "platform/tray.h"
#include "platform/ui_thread.h"
#include "platform/view.h"
#include "platform/window_system.h"

struct LauncherPorts {
  platform::Dialogs& dialogs;
  platform::Instance& instance;
  platform::Hotkeys& hotkeys;
  platform::Registry& registry;
  platform::HttpClient& http;
  platform::Browser& browser;
  platform::Timers& timers;
  platform::View& view;
  platform::UiThread& uiThread;
  platform::Locale& locale;
  platform::Tray& tray;
  platform::WindowSystem& windows;
  platform::Processes& processes;
  platform::OptionsView& options;
  platform::EventLog& log;
};
