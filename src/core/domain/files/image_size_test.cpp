#include "core/domain/files/image_size.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <vector>

#include "core/domain/files/testing/image_samples.hpp"

namespace rux {
namespace {

std::string jpeg_sample(std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width, 0x80);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

std::string webp_sample(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3), 0x80);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

TEST(ImageSize, ReadsTheHeadsOfTheFourImageKinds) {
  const std::string png = testing::png_sample(640, 480);
  const std::string gif = std::string("GIF89a") + std::string("\x2c\x01\xc8\x00", 4) + std::string(8, '\0');
  struct Case {
    const char* name;
    std::string type;
    std::string head;
    std::optional<ImageDimensions> want;
  };
  const Case cases[] = {
      {"png", "image/png", png, ImageDimensions{640, 480}},
      {"jpeg", "image/jpeg", jpeg_sample(33, 17), ImageDimensions{33, 17}},
      {"webp", "image/webp", webp_sample(7, 5), ImageDimensions{7, 5}},
      {"gif", "image/gif", gif, ImageDimensions{300, 200}},
      // The type decides: a PNG declared as something else is not measured.
      {"pdf", "application/pdf", png, std::nullopt},
      {"type with parameters", "image/png; charset=x", png, std::nullopt},
      {"png declared as jpeg", "image/jpeg", png, std::nullopt},
      {"truncated png", "image/png", png.substr(0, 20), std::nullopt},
      {"garbage", "image/webp", "RIFF....WEBPnope", std::nullopt},
      {"zero-sized gif", "image/gif", std::string("GIF87a") + std::string(6, '\0'), std::nullopt},
      {"empty", "image/png", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_image_dimensions(c.type, c.head), c.want);
  }
}

}  // namespace
}  // namespace rux
