#include "core/domain/exports/zip_writer.hpp"

#include <array>
#include <chrono>

namespace rux::exports {

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::size_t kMaxEntries = 65'535;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8Names = 0x0800;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::unexpected<std::string> zip64_error() { return std::unexpected(std::string(kZip64Error)); }

}  // namespace

DosTimeDate dos_time_date(Timestamp at) {
  using namespace std::chrono;
  const sys_seconds instant{seconds{at.seconds}};
  const sys_days day = floor<days>(instant);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{instant - day};
  int year = static_cast<int>(ymd.year());
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  DosTimeDate out;
  out.time = static_cast<std::uint16_t>(tod.hours().count() * 2048 + tod.minutes().count() * 32 +
                                        tod.seconds().count() / 2);
  out.date = static_cast<std::uint16_t>((year - 1980) * 512 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 32 +
                                        static_cast<int>(static_cast<unsigned>(ymd.day())));
  return out;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

ZipArchiveWriter::ZipArchiveWriter(ZipSink sink, Timestamp now) : sink_(std::move(sink)), stamp_(dos_time_date(now)) {}

std::expected<void, std::string> ZipArchiveWriter::write(std::string_view bytes) {
  if (auto written = sink_(bytes); !written) return written;
  offset_ += bytes.size();
  return {};
}

std::expected<void, std::string> ZipArchiveWriter::add_file(std::string_view name, std::string_view bytes) {
  if (offset_ >= kFourGiB || bytes.size() >= kFourGiB) return zip64_error();
  // The 16-bit length fields cannot hold a longer name.
  if (name.size() > 0xFFFF) return std::unexpected("a ZIP member name is limited to 65535 bytes");
  CentralEntry entry{std::string(name), crc32(bytes), static_cast<std::uint32_t>(bytes.size()),
                     static_cast<std::uint32_t>(offset_)};
  std::string header;
  header.reserve(30 + name.size());
  put32(header, 0x04034B50);
  put16(header, kVersion);
  put16(header, kUtf8Names);
  put16(header, 0);  // stored
  put16(header, stamp_.time);
  put16(header, stamp_.date);
  put32(header, entry.crc32);
  put32(header, entry.size);
  put32(header, entry.size);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);
  header += name;
  if (auto written = write(header); !written) return written;
  if (auto written = write(bytes); !written) return written;
  entries_.push_back(std::move(entry));
  return {};
}

std::expected<void, std::string> ZipArchiveWriter::finish() {
  if (offset_ >= kFourGiB) return zip64_error();
  const std::uint64_t cd_start = offset_;
  const std::vector<CentralEntry> entries = std::move(entries_);
  entries_.clear();
  for (const CentralEntry& entry : entries) {
    std::string header;
    header.reserve(46 + entry.name.size());
    put32(header, 0x02014B50);
    put16(header, kVersion);  // made by: MS-DOS attributes
    put16(header, kVersion);
    put16(header, kUtf8Names);
    put16(header, 0);
    put16(header, stamp_.time);
    put16(header, stamp_.date);
    put32(header, entry.crc32);
    put32(header, entry.size);
    put32(header, entry.size);
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, 0);  // extra field
    put16(header, 0);  // comment
    put16(header, 0);  // disk
    put16(header, 0);  // internal attributes
    put32(header, 0);  // external attributes
    put32(header, entry.local_header_offset);
    header += entry.name;
    if (auto written = write(header); !written) return written;
  }
  if (offset_ >= kFourGiB || entries.size() > kMaxEntries) return zip64_error();
  std::string end;
  end.reserve(22);
  put32(end, 0x06054B50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint16_t>(entries.size()));
  put16(end, static_cast<std::uint16_t>(entries.size()));
  put32(end, static_cast<std::uint32_t>(offset_ - cd_start));
  put32(end, static_cast<std::uint32_t>(cd_start));
  put16(end, 0);
  return write(end);
}

}  // namespace rux::exports
