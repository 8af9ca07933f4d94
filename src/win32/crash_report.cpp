#include "win32/crash_report.h"

#include <windows.h>
#include <dbghelp.h>

#include <atomic>
#include <csignal>
#include <cwchar>
#include <exception>

#include "win32/wide_text.h"

namespace win32 {

namespace {

// One report per process, set up before any thread can crash: the handler
// finds everything here and only fills fixed buffers.
constexpr std::size_t kPathRoom = 32768;
wchar_t gFolder[kPathRoom];       // the client folder, ending in '\'
std::size_t gFolderLength = 0;
wchar_t gPattern[kPathRoom];      // its dumps' search pattern
wchar_t gLogPath[kPathRoom];      // its launcher.log
wchar_t gCaption[512];
wchar_t gMessage[kPathRoom];      // the message up to the file's name
wchar_t gDumpPath[kPathRoom];     // static, not on a stack that may be what overflowed
wchar_t gOldestPath[kPathRoom];
std::size_t gMessageLength = 0;
std::atomic<bool> gReporting{false};
std::atomic<bool> gInMessage{false};

constexpr wchar_t kDumpPrefix[] = L"launcher-crash-";
// The player's message around the dump's path (code page 1252).
constexpr char kMessageStart[] = "O launcher encontrou um erro e foi fechado. Um relatório foi salvo em ";

bool copyWide(wchar_t* to, std::size_t room, std::size_t& length, std::wstring_view from) {
  if (length + from.size() + 1 > room) return false;
  for (const wchar_t c : from) to[length++] = c;
  to[length] = L'\0';
  return true;
}

void putDigits(wchar_t*& at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  }
  at += width;
}

void putDigits(char*& at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  at += width;
}

// "launcher-crash-YYYYMMDD-HHMMSS.dmp"
void dumpName(const SYSTEMTIME& t, wchar_t (&name)[64]) {
  wchar_t* at = name;
  for (const wchar_t* p = kDumpPrefix; *p; ++p) *at++ = *p;
  putDigits(at, t.wYear, 4);
  putDigits(at, t.wMonth, 2);
  putDigits(at, t.wDay, 2);
  *at++ = L'-';
  putDigits(at, t.wHour, 2);
  putDigits(at, t.wMinute, 2);
  putDigits(at, t.wSecond, 2);
  for (const wchar_t* p = L".dmp"; *p; ++p) *at++ = *p;
  *at = L'\0';
}

// The support log's line, stamped like the others; the name is plain ASCII.
void appendLogLine(const SYSTEMTIME& t, const wchar_t* name) {
  char line[160];
  char* at = line;
  putDigits(at, t.wYear, 4);
  *at++ = '-';
  putDigits(at, t.wMonth, 2);
  *at++ = '-';
  putDigits(at, t.wDay, 2);
  *at++ = ' ';
  putDigits(at, t.wHour, 2);
  *at++ = ':';
  putDigits(at, t.wMinute, 2);
  *at++ = ':';
  putDigits(at, t.wSecond, 2);
  *at++ = '.';
  putDigits(at, t.wMilliseconds, 3);
  for (const char* p = " crash: minidump written to "; *p; ++p) *at++ = *p;
  for (const wchar_t* p = name; *p; ++p) *at++ = static_cast<char>(*p);
  *at++ = '\r';
  *at++ = '\n';
  HANDLE log = CreateFileW(gLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(log, line, static_cast<DWORD>(at - line), &written, nullptr);
  CloseHandle(log);
}

bool writeDump(const wchar_t* path, EXCEPTION_POINTERS* info) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), info, FALSE};
  const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                         info ? &exception : nullptr, nullptr, nullptr);
  CloseHandle(file);
  return written != FALSE;
}

[[noreturn]] void report(EXCEPTION_POINTERS* info) {
  // A crash inside the message itself, or while another thread reports: no second report.
  if (gInMessage.load() || gReporting.exchange(true)) {
    if (gInMessage.load()) TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    Sleep(INFINITE);
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t name[64];
  dumpName(now, name);
  std::size_t length = 0;
  copyWide(gDumpPath, kPathRoom, length, std::wstring_view(gFolder, gFolderLength));
  copyWide(gDumpPath, kPathRoom, length, name);
  if (writeDump(gDumpPath, info)) {
    appendLogLine(now, name);
    pruneCrashDumps();
    std::size_t messageLength = gMessageLength;
    copyWide(gMessage, std::size(gMessage), messageLength, gDumpPath);
    copyWide(gMessage, std::size(gMessage), messageLength, L".");
    gInMessage = true;
    MessageBoxW(nullptr, gMessage, gCaption, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
  }
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  for (;;) Sleep(INFINITE);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) { report(info); }

void onTerminate() { report(nullptr); }

void onSignal(int) { report(nullptr); }

}  // namespace

void installCrashReport(const std::filesystem::path& clientFolder, std::string_view caption) {
  std::wstring folder = clientFolder.wstring();
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  gFolderLength = 0;
  if (!copyWide(gFolder, kPathRoom, gFolderLength, folder)) return;
  std::size_t length = 0;
  copyWide(gPattern, kPathRoom, length, folder + kDumpPrefix + L"*.dmp");
  length = 0;
  copyWide(gLogPath, kPathRoom, length, folder + L"launcher.log");
  length = 0;
  copyWide(gCaption, std::size(gCaption), length, widen(caption));
  gMessageLength = 0;
  copyWide(gMessage, std::size(gMessage), gMessageLength, widen(kMessageStart));
  pruneCrashDumps();
  SetUnhandledExceptionFilter(onUnhandledException);
  std::set_terminate(onTerminate);
  std::signal(SIGABRT, onSignal);
  std::signal(SIGSEGV, onSignal);
  std::signal(SIGILL, onSignal);
  std::signal(SIGFPE, onSignal);
}

void pruneCrashDumps() {
  // The names hold their time: the smallest is the oldest.
  for (;;) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(gPattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    int count = 0;
    wchar_t oldest[MAX_PATH] = L"";
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      ++count;
      if (oldest[0] == L'\0' || std::wcscmp(found.cFileName, oldest) < 0) {
        std::wcsncpy(oldest, found.cFileName, MAX_PATH - 1);
        oldest[MAX_PATH - 1] = L'\0';
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (count <= kKeptCrashDumps) return;
    std::size_t length = 0;
    copyWide(gOldestPath, kPathRoom, length, std::wstring_view(gFolder, gFolderLength));
    if (!copyWide(gOldestPath, kPathRoom, length, oldest) || !DeleteFileW(gOldestPath)) return;
  }
}

}  // namespace win32
