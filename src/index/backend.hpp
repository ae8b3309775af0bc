// Search back ends: the one operation the search service asks of an index, served by
// the index inside this process or by a separate search service over HTTP.
//
// A back end answers at most `limit` hits in rank order after the first `offset`, and
// `more` only when it returned `limit` hits and further ones exist. Every failure is
// one kind to the caller (the service answers "search_unavailable"); the text only
// helps a reader of the code.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "index/query.hpp"

namespace rux {
class Clock;
}

namespace rux::index {

class SearchBackend {
 public:
  virtual ~SearchBackend() = default;
  // Blocking: run it on the blocking pool.
  [[nodiscard]] virtual std::expected<Results, std::string> query(std::string_view org_id,
                                                                  const SearchRequest& request) = 0;
};

// The organisation's current index in this process.
class InProcessSearchBackend final : public SearchBackend {
 public:
  InProcessSearchBackend(std::shared_ptr<SearchIndexes> indexes, std::shared_ptr<const Clock> clock)
      : indexes_(std::move(indexes)), clock_(std::move(clock)) {}
  std::expected<Results, std::string> query(std::string_view org_id, const SearchRequest& request) override;

 private:
  std::shared_ptr<SearchIndexes> indexes_;
  std::shared_ptr<const Clock> clock_;
};

// A separate search service: POST <base>/internal/organisations/<org>/query.
class SearchServiceClient final : public SearchBackend {
 public:
  // Trailing slashes of `base_url` are dropped; `time_limit` bounds the whole exchange.
  explicit SearchServiceClient(std::string base_url, std::chrono::milliseconds time_limit = std::chrono::seconds(5));
  std::expected<Results, std::string> query(std::string_view org_id, const SearchRequest& request) override;

  [[nodiscard]] const std::string& base_url() const noexcept { return base_url_; }

 private:
  std::string base_url_;
  std::chrono::milliseconds time_limit_;
};

// The request body the client sends (keys in their fixed order, absent values as null).
[[nodiscard]] std::string search_service_body(const SearchRequest& request);

}  // namespace rux::index
