// The updater's real input and output: a libcurl fetcher and an installer that puts a
// verified release in place of the program's executable.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "local/updater.hpp"

namespace rux::local {

struct CurlFetcherOptions {
  // https only, redirects included; a test may open plain http (to loopback: the
  // updater checks the addresses it is given, the fetcher the protocols it speaks).
  bool allow_http = false;
  std::size_t max_body_bytes = 1u << 30;
  long timeout_seconds = 600;
};

[[nodiscard]] std::shared_ptr<Fetcher> make_curl_fetcher(CurlFetcherOptions options = {});

// Writes the release beside `executable`, makes it executable, flushes it and renames
// it over the executable, so a crash leaves either the old program or the new one.
class ExecutableInstaller final : public Installer {
 public:
  explicit ExecutableInstaller(std::filesystem::path executable) : executable_(std::move(executable)) {}
  [[nodiscard]] std::expected<void, std::string> install(const std::string& release) override;

 private:
  std::filesystem::path executable_;
};

}  // namespace rux::local
