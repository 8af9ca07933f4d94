// The part of a file a GET's Range header asks for (RFC 9110, section 14),
// answered the way the site serves files: one byte range, or the whole file.
#pragma once

#include <cstdint>
#include <string_view>

namespace site {

struct RangeAnswer {
  enum class Kind {
    Whole,           // 200 with the whole file: no range asked, or one the site ignores
    Part,            // 206 with bytes first .. first + length - 1
    NotSatisfiable,  // 416 (Content-Range: bytes */SIZE)
  };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// The answer to one Range header `value` for a file of `size` bytes:
// - "bytes=A-B", "bytes=A-" and "bytes=-N" (the unit in any case, blanks at
//   either end and around commas, empty list elements skipped) ask for one
//   range: Part, with B past the end cut to the end and N past the size taking
//   the whole file; NotSatisfiable when A is at or past the end or N is 0.
//   A file of 0 bytes has no part to send: "-N" (N > 0) gets it Whole.
// - Several ranges, another unit or anything malformed (B < A included) is
//   ignored, as RFC 9110 allows: Whole. Numbers too large for 64 bits count
//   as the largest.
RangeAnswer answerRange(std::string_view value, std::uint64_t size);

}  // namespace site
