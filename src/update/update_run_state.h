// What one update run holds: the list as read, the queue it leaves, the file
// in transfer, and the checksum of the client file looked at last.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "update/update_selection.h"

namespace update {

struct UpdateRunState {
  // The list's bytes, read from its file once after the download, until they are read into the lists.
  std::optional<std::string> ListBytes;
  std::vector<std::string> ListBox1;      // size|CRC half of each update list line
  std::vector<std::string> ListBox2;      // path half of each update list line
  std::vector<std::string> ListUp;        // queued list lines
  std::vector<std::string> ListUpBaixar;  // the download queue: path fields, head first
  // List entries left out because their path would leave the client folder.
  std::vector<RefusedEntry> RefusedEntries;

  std::string ExpectedCrc;
  double TotalBytes = 0;
  std::int32_t DownloadIndex = 0;
  std::chrono::steady_clock::time_point TransferStart;
  std::int64_t TransferElapsedMs = 0;
  std::string CurrentFileName;
  // The free space beyond what replacing the queue needs: the room files
  // fetched ahead of their turn may take.
  std::uint64_t RoomAhead = std::numeric_limits<std::uint64_t>::max();

  // FileChecksum of the client file looked at last.
  std::uint32_t CrcValue = 0;
  std::uint16_t CrcError = 0;
  std::int64_t CrcByteCount = 0;
  std::string CrcHex;
};

}  // namespace update
