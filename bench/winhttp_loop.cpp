// The plainest WinHTTP download loop, as a baseline for launcher.exe: GETs a
// list of URLs one after another over one WinHTTP session (its connection kept
// alive from one request to the next) and writes each body to a file.
//
//   winhttp_loop.exe LIST_FILE
//
// LIST_FILE holds one "URL<TAB>OUTPUT_FILE" a line, in UTF-8; OUTPUT_FILE is
// relative to the current folder ("/" or "\" between folders, made as needed).
// Prints the count, the bytes and the seconds on standard output; exits 1 on
// the first failure (a status other than 200 included), with the reason.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

int fail(const std::string& what, const std::string& url) {
  std::fprintf(stderr, "winhttp_loop: %s %s (error %lu)\n", what.c_str(), url.c_str(), GetLastError());
  return 1;
}

// Makes every folder above `path` ("\" between folders).
void makeFolders(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    if (at > 0) CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

struct Internet {
  HINTERNET handle = nullptr;
  explicit Internet(HINTERNET h) : handle(h) {}
  ~Internet() {
    if (handle) WinHttpCloseHandle(handle);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: winhttp_loop.exe LIST_FILE\n");
    return 2;
  }
  std::ifstream list(argv[1], std::ios::binary);
  if (!list) {
    std::fprintf(stderr, "winhttp_loop: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }

  const auto started = std::chrono::steady_clock::now();
  Internet session(WinHttpOpen(L"winhttp_loop", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.handle) return fail("WinHttpOpen failed", "");
  std::unique_ptr<Internet> connection;
  std::wstring connectedHost;
  INTERNET_PORT connectedPort = 0;
  std::vector<char> block(256 * 1024);
  unsigned long long total = 0;

  for (const auto& [url, output] : entries) {
    const std::wstring wideUrl = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) return fail("bad URL", url);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (!connection || host != connectedHost || parts.nPort != connectedPort) {
      connection = std::make_unique<Internet>(WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
      if (!connection->handle) return fail("WinHttpConnect failed for", url);
      connectedHost = host;
      connectedPort = parts.nPort;
    }
    Internet request(WinHttpOpenRequest(connection->handle, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request.handle) return fail("WinHttpOpenRequest failed for", url);
    if (!WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return fail("WinHttpSendRequest failed for", url);
    }
    if (!WinHttpReceiveResponse(request.handle, nullptr)) return fail("no reply from", url);
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status != 200) {
      std::fprintf(stderr, "winhttp_loop: HTTP %lu from %s\n", status, url.c_str());
      return 1;
    }

    std::wstring file = widen(output);
    for (auto& c : file) {
      if (c == L'/') c = L'\\';
    }
    makeFolders(file);
    const HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (out == INVALID_HANDLE_VALUE) return fail("cannot create the file for", url);
    bool ok = true;
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request.handle, block.data(), static_cast<DWORD>(block.size()), &got)) {
        ok = false;
        break;
      }
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(out, block.data(), got, &written, nullptr) || written != got) {
        ok = false;
        break;
      }
      total += got;
    }
    CloseHandle(out);
    if (!ok) return fail("the transfer or the file failed for", url);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu files, %llu bytes, %.3f s\n", entries.size(), total, seconds);
  return 0;
}
