#include "tool/file_compressor.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "checksum/crc32.h"
#include "platform/sequential_file.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

// Owns a deflate stream from deflateInit2 to deflateEnd.
class Deflater {
 public:
  explicit Deflater(int level) {
    if (deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw ToolError("cannot start zlib compression at level " + std::to_string(level));
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

CompressedFile compressFile(const std::filesystem::path& source, OutputFile& target, int level,
                            const std::function<void(std::uint64_t)>& onBlock) {
  platform::SequentialFile file;
  if (const platform::SystemError e = file.open(source)) {
    throw ToolError("cannot open " + quotedUtf8(source.string()) + ": " + platform::systemErrorText(e));
  }
  Deflater deflater(level);
  z_stream& z = deflater.stream();
  std::vector<unsigned char> in(kBlockSize);
  std::vector<unsigned char> out(kBlockSize);
  CompressedFile result;
  std::uint32_t crc = 0xFFFFFFFFu;
  checksum::ContentHasher hasher;
  int flush = Z_NO_FLUSH;
  int rc = Z_OK;
  while (flush != Z_FINISH) {
    std::size_t got = 0;
    if (const platform::SystemError e = file.read(in.data(), in.size(), got)) {
      throw ToolError("cannot read " + quotedUtf8(source.string()) + ": " + platform::systemErrorText(e));
    }
    crc = checksum::crc32Update(crc, in.data(), got);
    hasher.update(in.data(), got);
    result.bytesIn += got;
    if (got == 0) flush = Z_FINISH;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw ToolError("zlib failed while compressing " + quotedUtf8(source.string()));
      const std::size_t produced = out.size() - z.avail_out;
      target.write(out.data(), produced);
      result.bytesOut += produced;
    } while (z.avail_out == 0);
    if (onBlock && got > 0) onBlock(got);
  }
  if (rc != Z_STREAM_END) throw ToolError("zlib did not finish the stream of " + quotedUtf8(source.string()));
  result.crc = ~crc;
  result.hash = hasher.finish().hash;
  target.close();
  return result;
}

}  // namespace tool
