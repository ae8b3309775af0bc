#include "local/update_io.hpp"

#include <cerrno>
#include <cstring>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rux::local {

namespace {

struct Sink {
  std::string body;
  std::size_t limit;
  bool too_big = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->limit) {
    sink->too_big = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

class CurlFetcher final : public Fetcher {
 public:
  explicit CurlFetcher(CurlFetcherOptions options) : options_(options) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
  }

  std::expected<FetchResult, std::string> get(const std::string& url,
                                              const std::map<std::string, std::string>& headers) override {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected("could not start a transfer");
    Sink sink{.body = {}, .limit = options_.max_body_bytes};
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, curl_slist_free_all);
    const char* protocols = options_.allow_http ? "http,https" : "https";
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, options_.timeout_seconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(h);
    if (sink.too_big) return std::unexpected("the answer is larger than " + std::to_string(options_.max_body_bytes) + " bytes");
    if (rc != CURLE_OK) return std::unexpected(curl_easy_strerror(rc));
    FetchResult result;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(sink.body);
    return result;
  }

 private:
  CurlFetcherOptions options_;
};

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::shared_ptr<Fetcher> make_curl_fetcher(CurlFetcherOptions options) { return std::make_shared<CurlFetcher>(options); }

std::expected<void, std::string> ExecutableInstaller::install(const std::string& release) {
  const auto staged = executable_.parent_path() / (executable_.filename().string() + ".update");
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return std::unexpected(errno_text("could not stage the update"));
  std::size_t written = 0;
  while (written < release.size()) {
    const ssize_t n = ::write(fd, release.data() + written, release.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto error = errno_text("could not write the update");
      ::close(fd);
      ::unlink(staged.c_str());
      return std::unexpected(error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    const auto error = errno_text("could not write the update");
    ::close(fd);
    ::unlink(staged.c_str());
    return std::unexpected(error);
  }
  ::close(fd);
  if (::rename(staged.c_str(), executable_.c_str()) != 0) {
    const auto error = errno_text("could not put the update in place");
    ::unlink(staged.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace rux::local
