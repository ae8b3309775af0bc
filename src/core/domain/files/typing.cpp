#include "core/domain/files/typing.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "base/utf8.hpp"

namespace rux {
namespace {

// A signature: bytes expected at an offset of the head; the few signatures with a gap
// are written as two parts.
struct Part {
  std::size_t offset;
  std::string_view bytes;
};
struct Signature {
  std::string_view type;
  Part first;
  std::optional<Part> second = std::nullopt;
};

using namespace std::string_view_literals;

// Tried in order: applications (executables, certificates, disk images), books, images,
// video, audio, fonts, office documents, archives. HTML, XML and shell scripts are
// matched after the table, by their text.
const std::array kSignatures{
    // applications
    Signature{"application/wasm", {0, "\0asm"sv}},
    Signature{"application/x-executable", {0, "\x7f" "ELF"sv}},
    Signature{"application/vnd.microsoft.portable-executable", {0, "MZ"sv}},
    Signature{"application/x-mach-binary", {0, "\xcf\xfa\xed\xfe"sv}},
    Signature{"application/x-mach-binary", {0, "\xce\xfa\xed\xfe"sv}},
    Signature{"application/java-vm", {0, "\xca\xfe\xba\xbe"sv}},
    Signature{"application/x-x509-ca-cert", {0, "-----BEGIN CERTIFICATE-----"sv}},
    Signature{"application/x-apple-diskimage", {0, "koly"sv}},
    Signature{"application/x-iso9660-image", {32769, "CD001"sv}},
    Signature{"application/vnd.sqlite3", {0, "SQLite format 3\0"sv}},
    Signature{"application/pdf", {0, "%PDF-"sv}},
    Signature{"application/postscript", {0, "%!PS"sv}},
    // books
    Signature{"application/epub+zip", {0, "PK\x03\x04"sv}, Part{30, "mimetypeapplication/epub+zip"sv}},
    Signature{"application/x-mobipocket-ebook", {60, "BOOKMOBI"sv}},
    // images
    Signature{"image/png", {0, "\x89PNG\r\n\x1a\n"sv}},
    Signature{"image/jpeg", {0, "\xff\xd8\xff"sv}},
    Signature{"image/gif", {0, "GIF87a"sv}},
    Signature{"image/gif", {0, "GIF89a"sv}},
    Signature{"image/webp", {0, "RIFF"sv}, Part{8, "WEBP"sv}},
    Signature{"image/bmp", {0, "BM"sv}},
    Signature{"image/tiff", {0, "II*\0"sv}},
    Signature{"image/tiff", {0, "MM\0*"sv}},
    Signature{"image/x-icon", {0, "\0\0\1\0"sv}},
    Signature{"image/heif", {4, "ftypheic"sv}},
    Signature{"image/avif", {4, "ftypavif"sv}},
    Signature{"image/vnd.adobe.photoshop", {0, "8BPS"sv}},
    // video
    Signature{"video/mp4", {4, "ftypisom"sv}},
    Signature{"video/mp4", {4, "ftypmp42"sv}},
    Signature{"video/quicktime", {4, "ftypqt"sv}},
    Signature{"video/webm", {0, "\x1a\x45\xdf\xa3"sv}},
    Signature{"video/x-msvideo", {0, "RIFF"sv}, Part{8, "AVI "sv}},
    Signature{"video/mpeg", {0, "\0\0\1\xba"sv}},
    // audio
    Signature{"audio/mpeg", {0, "ID3"sv}},
    Signature{"audio/mpeg", {0, "\xff\xfb"sv}},
    Signature{"audio/x-m4a", {4, "ftypM4A"sv}},
    Signature{"audio/ogg", {0, "OggS"sv}},
    Signature{"audio/x-flac", {0, "fLaC"sv}},
    Signature{"audio/x-wav", {0, "RIFF"sv}, Part{8, "WAVE"sv}},
    Signature{"audio/midi", {0, "MThd"sv}},
    // fonts
    Signature{"font/woff", {0, "wOFF"sv}},
    Signature{"font/woff2", {0, "wOF2"sv}},
    Signature{"font/ttf", {0, "\0\1\0\0\0"sv}},
    Signature{"font/otf", {0, "OTTO"sv}},
    // office documents of the old compound format
    Signature{"application/x-ole-storage", {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv}},
    Signature{"application/rtf", {0, "{\\rtf"sv}},
    // archives
    Signature{"application/zip", {0, "PK\x03\x04"sv}},
    Signature{"application/zip", {0, "PK\x05\x06"sv}},
    Signature{"application/x-tar", {257, "ustar"sv}},
    Signature{"application/x-rar-compressed", {0, "Rar!\x1a\x07"sv}},
    Signature{"application/gzip", {0, "\x1f\x8b"sv}},
    Signature{"application/x-bzip2", {0, "BZh"sv}},
    Signature{"application/x-7z-compressed", {0, "7z\xbc\xaf\x27\x1c"sv}},
    Signature{"application/x-xz", {0, "\xfd" "7zXZ\0"sv}},
    Signature{"application/zstd", {0, "\x28\xb5\x2f\xfd"sv}},
};

bool part_matches(std::string_view head, const Part& part) {
  return head.size() >= part.offset + part.bytes.size() && head.substr(part.offset, part.bytes.size()) == part.bytes;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower_ascii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// HTML, XML and shell scripts, recognised by how their text begins (after blanks and a
// UTF-8 byte order mark).
std::optional<std::string_view> text_signature(std::string_view head) {
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' || head.front() == '\n')) {
    head.remove_prefix(1);
  }
  static constexpr std::array kHtmlStarts{"<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv, "<script"sv,
                                          "<iframe"sv,        "<title"sv, "<table"sv, "<!--"sv};
  for (auto start : kHtmlStarts) {
    if (starts_with_ignoring_case(head, start)) {
      std::string_view rest = head.substr(start.size());
      if (start == "<!--"sv || rest.empty() || rest.front() == '>' || rest.front() == ' ') return "text/html"sv;
    }
  }
  if (head.starts_with("<?xml")) return "text/xml"sv;
  if (head.starts_with("#!")) return "text/x-shellscript"sv;
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kTextTypes{{
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"json", "application/json"},
    {"ipynb", "application/x-ipynb+json"},
    {"xml", "application/xml"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"svg", "image/svg+xml"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"ts", "text/plain"},
    {"tsx", "text/plain"},
    {"jsx", "text/plain"},
    {"py", "text/x-python"},
    {"sql", "application/sql"},
    {"r", "text/plain"},
    {"go", "text/plain"},
    {"rs", "text/plain"},
    {"java", "text/plain"},
    {"sh", "text/plain"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"toml", "text/plain"},
    {"ini", "text/plain"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kOfficeTypes{{
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

std::optional<std::string_view> lookup(const auto& table, const std::optional<std::string>& extension) {
  if (!extension) return std::nullopt;
  for (const auto& [ext, type] : table) {
    if (ext == *extension) return type;
  }
  return std::nullopt;
}

// Valid UTF-8, allowing the head to end inside a character cut off within its last
// three bytes.
bool is_text_head(std::string_view head) {
  if (is_valid_utf8(head)) return true;
  for (std::size_t cut = 1; cut <= 3 && cut < head.size() + 1; ++cut) {
    std::string_view whole = head.substr(0, head.size() - cut);
    std::string_view tail = head.substr(head.size() - cut);
    auto lead = static_cast<unsigned char>(tail.front());
    std::size_t needed = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (needed > cut && is_valid_utf8(whole)) {
      bool continuations = true;
      for (char c : tail.substr(1)) continuations = continuations && (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (continuations) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> signature_content_type(std::string_view head) {
  for (const auto& signature : kSignatures) {
    if (part_matches(head, signature.first) && (!signature.second || part_matches(head, *signature.second))) {
      return signature.type;
    }
  }
  return text_signature(head);
}

std::optional<std::string> name_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = lower_ascii(c);
  return extension;
}

std::string sniff_content_type(std::string_view head, std::string_view name) {
  if (head.size() > kTypingHeadBytes) head = head.substr(0, kTypingHeadBytes);
  auto extension = name_extension(name);
  if (auto matched = signature_content_type(head)) {
    if (*matched == "application/zip" && head.starts_with("PK\x03\x04"sv)) {
      if (auto office = lookup(kOfficeTypes, extension)) return std::string(*office);
    }
    return std::string(*matched);
  }
  if (head.find('\0') != std::string_view::npos) return "application/octet-stream";
  if (!is_text_head(head)) return "application/octet-stream";
  if (auto text = lookup(kTextTypes, extension)) return std::string(*text);
  return head.empty() ? "application/octet-stream" : "text/plain";
}

}  // namespace rux
