// ZipArchiveWriter: a ZIP archive of whole members, each stored uncompressed with UTF-8
// names, written in one pass into a sink.
//
// Members come whole, so their CRC-32 and sizes are known before the local header is
// written and no data descriptor is needed. There is no extra field, no comment and no
// ZIP64: an archive that would need ZIP64 (an offset or a member of 4 GiB or more, or
// 65,536 members or more) is refused with kZip64Error. After any error the archive is
// incomplete and the writer is not to be used again.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace rux::exports {

inline constexpr std::string_view kZip64Error = "ZIP64 is not supported: the archive exceeds 4 GiB";

// Takes every byte of the archive in order; an error text stops the archive. A sink
// that must hold its caller back (a bounded pipe) waits inside the call.
using ZipSink = std::function<std::expected<void, std::string>(std::string_view bytes)>;

// The MS-DOS time and date words of an instant (UTC), the year clamped to 1980..2107.
struct DosTimeDate {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  friend bool operator==(const DosTimeDate&, const DosTimeDate&) = default;
};
[[nodiscard]] DosTimeDate dos_time_date(Timestamp at);

// The ZIP CRC-32 (reflected 0xEDB88320, initial value and final XOR all ones).
[[nodiscard]] std::uint32_t crc32(std::string_view bytes);

class ZipArchiveWriter {
 public:
  // Every member carries the time stamp `now`. Nothing is written yet.
  ZipArchiveWriter(ZipSink sink, Timestamp now);

  // Writes the member's local header and bytes. Adding a name twice writes two members;
  // a name is written byte for byte ("a/b" places b in a folder for unpacking tools).
  [[nodiscard]] std::expected<void, std::string> add_file(std::string_view name, std::string_view bytes);
  // Writes the central directory and the end record.
  [[nodiscard]] std::expected<void, std::string> finish();

  // Bytes handed to the sink so far.
  [[nodiscard]] std::uint64_t offset() const { return offset_; }

 private:
  struct CentralEntry {
    std::string name;
    std::uint32_t crc32 = 0;
    std::uint32_t size = 0;
    std::uint32_t local_header_offset = 0;
  };
  [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);

  ZipSink sink_;
  std::vector<CentralEntry> entries_;
  std::uint64_t offset_ = 0;
  DosTimeDate stamp_;
};

}  // namespace rux::exports
