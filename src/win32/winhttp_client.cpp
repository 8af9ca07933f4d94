#include "win32/winhttp_client.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <thread>

#include "platform/sequential_file.h"
#include "win32/message_pump.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

struct InternetDeleter {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

struct HandleDeleter {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

std::string errorText(DWORD code) {
  // WinHTTP's own codes have their texts in winhttp.dll.
  wchar_t* wide = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                 : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&wide),
                                 0, nullptr);
  std::string text = n > 0 && wide != nullptr ? narrow(std::wstring_view(wide, n)) : std::string();
  if (wide != nullptr) LocalFree(wide);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

[[noreturn]] void fail(const std::string& what, const std::string& url) {
  const DWORD code = GetLastError();
  throw platform::HttpError(what + " " + url + ": " + errorText(code));
}

std::string formEncode(const platform::FormFields& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string body;
  auto encode = [&body](const std::string& s) {
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        body += static_cast<char>(c);
      } else {
        body += '%';
        body += kHex[c >> 4];
        body += kHex[c & 0xF];
      }
    }
  };
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    encode(name);
    body += '=';
    encode(value);
  }
  return body;
}

std::string post(const std::string& url, const std::string& body) {
  const std::wstring wideUrl = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) fail("Invalid address", url);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // A session of its own for this one request; WinHTTP keeps the session's
  // cookies and follows redirects by default.
  Internet session(WinHttpOpen(L"Mozilla/3.0 (compatible; Launcher HTTP client)", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) fail("Could not start a request to", url);
  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) fail("Could not connect to", url);
  // No accept types: no Accept header. The request line says HTTP/1.0.
  Internet request(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), L"HTTP/1.0", WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) fail("Could not open a request to", url);
  const wchar_t* headers = L"Content-Type: application/x-www-form-urlencoded\r\n";
  if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1L), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
    fail("Could not send the request to", url);
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) fail("No reply from", url);

  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status < 200 || status > 299) {
    throw platform::HttpError("HTTP error " + std::to_string(status) + " from " + url);
  }
  std::string reply;
  for (;;) {
    char block[16384];
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), block, sizeof block, &got)) fail("The transfer broke off from", url);
    if (got == 0) break;
    reply.append(block, got);
  }
  return reply;
}

}  // namespace

std::string WinHttpClient::postForm(const std::string& url, const platform::FormFields& fields) {
  // The request runs on a worker while this (user-interface) thread keeps
  // dispatching the window's messages.
  const std::string body = formEncode(fields);
  Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::string reply;
  std::exception_ptr error;
  std::thread worker([&] {
    nameThisThread(L"configuration request");
    try {
      reply = post(url, body);
    } catch (...) {
      error = std::current_exception();
    }
    SetEvent(done.get());
  });
  waitPumpingMessages(done.get());
  worker.join();
  if (error) std::rethrow_exception(error);
  return reply;
}

}  // namespace win32
