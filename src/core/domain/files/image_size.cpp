#include "core/domain/files/image_size.hpp"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/app_state.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/files/download.hpp"

namespace rux {
namespace {

std::optional<ImageDimensions> sized(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return std::nullopt;
  return ImageDimensions{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// --- PNG: the header chunk, read through libpng from memory.
struct PngSource {
  std::string_view bytes;
  std::size_t at = 0;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) png_error(png, "truncated");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

void png_quiet(png_structp, png_const_charp) {}

std::optional<ImageDimensions> png_size(std::string_view head) {
  if (head.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(head.data()), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_quiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  PngSource source{head};
  std::optional<ImageDimensions> out;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, png_read_memory);
    png_read_info(png, info);
    out = sized(png_get_image_width(png, info), png_get_image_height(png, info));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// --- JPEG: the frame header, read through libjpeg from memory.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

std::optional<ImageDimensions> jpeg_size(std::string_view head) {
  if (head.size() < 4 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xD8)
    return std::nullopt;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpeg_fail;
  errors.base.output_message = jpeg_quiet;
  std::optional<ImageDimensions> out;
  if (setjmp(errors.jump) == 0) {
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(head.data()), static_cast<unsigned long>(head.size()));
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) out = sized(info.image_width, info.image_height);
  }
  jpeg_destroy_decompress(&info);
  return out;
}

std::optional<ImageDimensions> webp_size(std::string_view head) {
  int width = 0;
  int height = 0;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), &width, &height))
    return std::nullopt;
  return sized(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

// GIF: the logical screen size follows the six-byte signature, little-endian.
std::optional<ImageDimensions> gif_size(std::string_view head) {
  if (head.size() < 10 || (head.substr(0, 6) != "GIF87a" && head.substr(0, 6) != "GIF89a")) return std::nullopt;
  auto at = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(head[i])); };
  return sized(at(6) | at(7) << 8, at(8) | at(9) << 8);
}

}  // namespace

std::optional<ImageDimensions> decode_image_dimensions(std::string_view content_type, std::string_view head) {
  if (content_type == "image/png") return png_size(head);
  if (content_type == "image/jpeg") return jpeg_size(head);
  if (content_type == "image/webp") return webp_size(head);
  if (content_type == "image/gif") return gif_size(head);
  return std::nullopt;
}

Result<std::optional<ImageDimensions>> read_image_dimensions(const AppState& state, const FileVersionRecord& version) {
  const std::string_view type = version.content_type;
  if (type != "image/png" && type != "image/jpeg" && type != "image/webp" && type != "image/gif")
    return std::optional<ImageDimensions>();
  if (!state.blobs) return std::unexpected(AppError::internal());
  auto object = state.blobs->get(version.object_key, blob::BlobRange{0, kImageHeadBytes - 1});
  if (!object) {
    if (object.error().kind() == blob::BlobError::Kind::NotFound) return std::optional<ImageDimensions>();
    return std::unexpected(
        storage_unavailable_error());
  }
  std::string head;
  while (auto chunk = object->body->next()) {
    if (!*chunk) {
      return std::unexpected(
          storage_unavailable_error());
    }
    head.append((*chunk)->view());
    if (head.size() >= kImageHeadBytes) break;
  }
  if (head.size() > kImageHeadBytes) head.resize(kImageHeadBytes);
  return decode_image_dimensions(type, head);
}

}  // namespace rux
