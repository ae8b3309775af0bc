#include "index/backend.hpp"

#include <curl/curl.h>

#include "base/json_writer.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"

namespace rux::index {

std::expected<Results, std::string> InProcessSearchBackend::query(std::string_view org_id,
                                                                  const SearchRequest& request) {
  const std::int64_t now = clock_->now().seconds;
  auto index = index_open_current(*indexes_, org_id);
  if (!index) return std::unexpected(index.error().message);
  auto results = index_search(**index, request, now);
  if (!results) return std::unexpected(results.error().message);
  return std::move(*results);
}

namespace {

std::string_view reader_kind_word(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::Space: return "workspace";
    case ReaderKind::Channel: return "channel";
    case ReaderKind::User: return "user";
    case ReaderKind::ServiceIdentity: return "service_identity";
  }
  return "workspace";
}

void put_key(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  append_json_string(out, key);
  out += ':';
}

void put_optional(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  put_key(out, key);
  if (value) {
    append_json_string(out, *value);
  } else {
    out += "null";
  }
}

void put_optional(std::string& out, std::string_view key, const std::optional<std::int64_t>& value) {
  put_key(out, key);
  out += value ? std::to_string(*value) : "null";
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string search_service_body(const SearchRequest& request) {
  std::string out = "{";
  put_key(out, "text");
  append_json_string(out, request.q);
  put_key(out, "readers");
  out += '[';
  for (std::size_t i = 0; i < request.readers.size(); ++i) {
    if (i) out += ',';
    out += "{\"kind\":";
    append_json_string(out, reader_kind_word(request.readers[i].kind));
    out += ",\"id\":";
    append_json_string(out, request.readers[i].id);
    out += '}';
  }
  out += ']';
  put_key(out, "kinds");
  out += '[';
  for (std::size_t i = 0; i < request.kinds.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, enum_text(request.kinds[i]));
  }
  out += ']';
  put_optional(out, "workspace_id", request.workspace_id);
  put_optional(out, "author", request.author);
  put_optional(out, "from", request.from);
  put_optional(out, "to", request.to);
  put_key(out, "sort");
  out += request.sort == SortOrder::Recent ? "\"recent\"" : "\"relevance\"";
  put_optional(out, "near_workspace", request.near_workspace_id);
  put_key(out, "lang");
  append_json_string(out, kLanguageCodes[language_position(request.language)]);
  put_key(out, "offset");
  out += std::to_string(request.offset);
  put_key(out, "limit");
  out += std::to_string(request.limit);
  out += '}';
  return out;
}

SearchServiceClient::SearchServiceClient(std::string base_url, std::chrono::milliseconds time_limit)
    : base_url_(std::move(base_url)), time_limit_(time_limit) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::expected<Results, std::string> SearchServiceClient::query(std::string_view org_id, const SearchRequest& request) {
  const std::string url = base_url_ + "/internal/organisations/" + std::string(org_id) + "/query";
  const std::string body = search_service_body(request);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("search service: no HTTP client");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "content-type: application/json"), curl_slist_free_all);
  std::string answer;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return std::unexpected(std::string("search service: ") + curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599) return std::unexpected("search service: status " + std::to_string(status));
  auto results = read_record<Results>(answer);
  if (!results) return std::unexpected("search service: " + results.error().message);
  return std::move(*results);
}

}  // namespace rux::index
