#include "core/agent/model/anthropic_client.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>

#include "base/json_writer.hpp"
#include "base/sleeper.hpp"
#include "base/unicode_text.hpp"
#include "core/agent/model/base_url.hpp"
#include "core/agent/model/redact.hpp"
#include "core/agent/model/sse_reader.hpp"

namespace rux {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kMaxRetries = 2;
constexpr std::string_view kProviderName = "anthropic";

void init_curl_once() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// The key travels in a header: printable ASCII without spaces, or nothing is sent.
bool is_valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) return false;
  }
  return true;
}

bool header_is(std::string_view line, std::string_view name, std::string_view& value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = line[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != name[i]) return false;
  }
  value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return true;
}

// A wait that a stop request ends early. The machine's sleeper waits on a condition
// variable the stop token wakes; any other sleeper (a test's) is asked to sleep as it is.
bool wait_unless_stopped(const Sleeper& sleeper, std::chrono::nanoseconds wait, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (dynamic_cast<const SystemSleeper*>(&sleeper) != nullptr && stop.stop_possible()) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_for(lock, stop, wait, [] { return false; });
  } else {
    sleeper.sleep_for(wait);
  }
  return !stop.stop_requested();
}

// One HTTP attempt: an easy handle on a multi handle of its own, driven by whoever
// reads it. Body bytes collect in `pending` until taken.
class Transfer {
 public:
  enum class Drive { Progress, Done, Stopped, TimedOut };

  Transfer(const std::string& url, curl_slist* headers, const std::string& body, const AnthropicClientOptions& options)
      : read_timeout_(options.read_timeout) {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    errbuf_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A loopback endpoint is reached directly, never through a proxy of the environment.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "localhost,127.0.0.1");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_multi_add_handle(multi_, easy_);
    last_progress_ = Clock::now();
  }
  ~Transfer() {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Blocking: runs the transfer until `ready()` holds, it ends, the stop token is set or
  // nothing arrived for the read time limit.
  template <class Ready>
  Drive drive(std::stop_token stop, Ready ready) {
    std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_); });
    for (;;) {
      if (stop.stop_requested()) return Drive::Stopped;
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = msg->data.result;
        }
      }
      if (ready()) return Drive::Progress;
      if (done_) return Drive::Done;
      const auto idle = Clock::now() - last_progress_;
      if (idle >= read_timeout_) return Drive::TimedOut;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(read_timeout_ - idle) + 1ms;
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<std::chrono::milliseconds>(left, 1000ms).count()),
                      nullptr);
    }
  }

  [[nodiscard]] bool headers_done() const { return headers_done_; }
  [[nodiscard]] bool done() const { return done_; }
  [[nodiscard]] long status() const { return status_; }
  [[nodiscard]] const std::optional<std::string>& retry_after() const { return retry_after_; }
  [[nodiscard]] const std::optional<std::string>& amzn_error_type() const { return amzn_error_type_; }
  [[nodiscard]] std::string& pending() { return pending_; }
  // A body read that failed (and not because the error body reached its bound).
  [[nodiscard]] bool failed() const { return done_ && result_ != CURLE_OK && !capped_; }
  [[nodiscard]] bool connect_or_timeout_failure() const {
    return result_ == CURLE_COULDNT_CONNECT || result_ == CURLE_COULDNT_RESOLVE_HOST ||
           result_ == CURLE_COULDNT_RESOLVE_PROXY || result_ == CURLE_OPERATION_TIMEDOUT;
  }
  [[nodiscard]] std::string description() const {
    std::string text = curl_easy_strerror(result_);
    if (errbuf_[0] != '\0') {
      text += ": ";
      text += errbuf_;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    return text;
  }
  [[nodiscard]] std::string timeout_description() const {
    return "no data for " + std::to_string(read_timeout_.count()) + " ms";
  }
  // From here on the body is an error body, kept up to its bound.
  void bound_body() { body_cap_ = kMaxErrorBodyBytes; }

 private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    self->last_progress_ = Clock::now();
    self->headers_done_ = true;
    if (self->pending_.size() + n > self->body_cap_) {
      self->pending_.append(data, self->body_cap_ - self->pending_.size());
      self->capped_ = true;
      return 0;  // ends the transfer: the rest is not needed
    }
    self->pending_.append(data, n);
    return n;
  }
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    self->last_progress_ = Clock::now();
    const std::string_view line(data, n);
    std::string_view value;
    if (line.starts_with("HTTP/")) {
      self->retry_after_.reset();
      self->amzn_error_type_.reset();
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) {
        self->status_ = status;
        self->headers_done_ = true;
      }
    } else if (header_is(line, "retry-after", value)) {
      self->retry_after_ = std::string(value);
    } else if (header_is(line, "x-amzn-errortype", value)) {
      self->amzn_error_type_ = std::string(value);
    }
    return n;
  }
  static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<Transfer*>(user);
    if (dlnow != self->seen_down_ || ulnow != self->seen_up_) {
      self->seen_down_ = dlnow;
      self->seen_up_ = ulnow;
      self->last_progress_ = Clock::now();
    }
    return 0;
  }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  std::chrono::milliseconds read_timeout_;
  Clock::time_point last_progress_;
  curl_off_t seen_down_ = 0;
  curl_off_t seen_up_ = 0;
  bool headers_done_ = false;
  bool done_ = false;
  bool capped_ = false;
  CURLcode result_ = CURLE_OK;
  long status_ = 0;
  std::size_t body_cap_ = SIZE_MAX;
  std::string pending_;
  std::optional<std::string> retry_after_;
  std::optional<std::string> amzn_error_type_;
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// The item an `error` event becomes.
ModelError error_event_item(const ApiErrorBody& error) {
  if (error.type == "overloaded_error") return ModelError::overloaded();
  if (error.type == "rate_limit_error") return ModelError::rate_limited();
  if (is_billing_error(error.type, error.message)) return ModelError::billing_limit(error.message);
  return ModelError::stream(redact_for_telemetry(error.type + ": " + error.message));
}

class AnthropicEventStream final : public ModelEventStream {
 public:
  AnthropicEventStream(std::unique_ptr<HeaderList> headers, std::unique_ptr<std::string> body,
                       std::unique_ptr<Transfer> transfer, std::stop_token stop)
      : headers_(std::move(headers)), body_(std::move(body)), transfer_(std::move(transfer)), stop_(std::move(stop)) {}

  std::optional<StreamItem> next() override {
    for (;;) {
      if (!batch_.empty()) {
        StreamItem item = std::move(batch_.front());
        batch_.pop_front();
        return item;
      }
      if (ended_) return std::nullopt;
      std::string& pending = transfer_->pending();
      if (!pending.empty()) {
        parse_chunk(pending);
        pending.clear();
        continue;
      }
      if (transfer_->done()) {
        if (transfer_->failed()) batch_.emplace_back(std::unexpected(ModelError::stream(transfer_->description())));
        ended_ = true;
        continue;
      }
      switch (transfer_->drive(stop_, [&] { return !transfer_->pending().empty(); })) {
        case Transfer::Drive::Progress:
        case Transfer::Drive::Done: break;
        case Transfer::Drive::Stopped:
          batch_.emplace_back(std::unexpected(ModelError::stream("the call was stopped")));
          ended_ = true;
          break;
        case Transfer::Drive::TimedOut:
          batch_.emplace_back(std::unexpected(ModelError::stream(transfer_->timeout_description())));
          ended_ = true;
          break;
      }
    }
  }

 private:
  void parse_chunk(std::string_view chunk) {
    items_.clear();
    reader_.feed(chunk, items_);
    for (SseReader::Item& item : items_) {
      if (item.too_long) {
        batch_.emplace_back(std::unexpected(ModelError::stream("an event is longer than 1 MiB")));
        continue;
      }
      auto event = parse_model_event(item.data);
      if (!event) {
        batch_.emplace_back(std::unexpected(ModelError::stream("unparseable event: " + redact_for_telemetry(event.error()))));
      } else if (const auto* error = std::get_if<stream::Error>(&event->event)) {
        batch_.emplace_back(std::unexpected(error_event_item(error->error)));
      } else {
        batch_.emplace_back(std::move(*event));
      }
    }
  }

  std::unique_ptr<HeaderList> headers_;  // live while the transfer is
  std::unique_ptr<std::string> body_;
  std::unique_ptr<Transfer> transfer_;
  std::stop_token stop_;
  SseReader reader_;
  std::vector<SseReader::Item> items_;
  std::deque<StreamItem> batch_;
  bool ended_ = false;
};

}  // namespace

std::string_view foreign_provider_name(ForeignProvider provider) {
  switch (provider) {
    case ForeignProvider::GeminiApi: return "Gemini API";
    case ForeignProvider::VertexAi: return "Vertex AI";
    case ForeignProvider::OpenAiApi: return "OpenAI API";
    case ForeignProvider::OpenAiApiEu: return "OpenAI API (EU)";
    case ForeignProvider::AzureOpenAi: return "Azure OpenAI";
    case ForeignProvider::MistralApi: return "Mistral API";
    case ForeignProvider::DeepSeekApi: return "DeepSeek API";
  }
  return "another provider";
}

AnthropicClient::AnthropicClient(std::string api_key, std::string_view base_url, AnthropicClientOptions options)
    : api_key_(std::move(api_key)), base_url_(normalise_base_url(base_url)), options_(std::move(options)) {
  if (options_.sleeper == nullptr) options_.sleeper = SystemSleeper::shared();
  init_curl_once();
}

AnthropicClient::~AnthropicClient() = default;

std::expected<std::unique_ptr<ModelEventStream>, ModelError> AnthropicClient::stream(const ModelRequest& request,
                                                                                       std::stop_token stop) const {
  if (request.route) {
    return std::unexpected(ModelError::unsupported("a model call for the " +
                                                   std::string(foreign_provider_name(*request.route)) +
                                                   " can't go to Claude's endpoints"));
  }
  if (!base_url_) {
    return std::unexpected(ModelError::network("the base URL is neither an https address nor http on this machine"));
  }
  if (!is_valid_key(api_key_)) {
    return std::unexpected(ModelError::network("the model provider key is not a valid header value"));
  }
  const std::string url = *base_url_ + "/v1/messages";
  auto body = std::make_unique<std::string>(to_json_text(request.body, KeyOrder::Insertion));

  for (int attempt = 0;; ++attempt) {
    auto headers = std::make_unique<HeaderList>();
    headers->add("x-api-key: " + api_key_);
    headers->add("anthropic-version: 2023-06-01");
    headers->add("content-type: application/json");
    headers->add("accept: text/event-stream");
    if (!request.betas.empty()) {
      std::string line = "anthropic-beta: ";
      for (std::size_t i = 0; i < request.betas.size(); ++i) {
        if (i > 0) line += ',';
        line += request.betas[i];
      }
      headers->add(line);
    }
    headers->add("Expect:");  // no 100-continue round trip for large bodies
    auto transfer = std::make_unique<Transfer>(url, headers->list, *body, options_);

    std::optional<std::chrono::nanoseconds> server_wait;
    const Transfer::Drive sent = transfer->drive(stop, [&] { return transfer->headers_done(); });
    if (sent == Transfer::Drive::Stopped) return std::unexpected(ModelError::network("the call was stopped"));
    if (!transfer->headers_done()) {
      const bool timed_out = sent == Transfer::Drive::TimedOut;
      const bool retryable = timed_out || transfer->connect_or_timeout_failure();
      if (!retryable || attempt >= kMaxRetries) {
        return std::unexpected(
            ModelError::network(timed_out ? transfer->timeout_description() : transfer->description()));
      }
    } else {
      const auto status = static_cast<std::uint16_t>(transfer->status());
      if (status >= 200 && status <= 299) {
        return std::make_unique<AnthropicEventStream>(std::move(headers), std::move(body), std::move(transfer), stop);
      }
      if (transfer->retry_after()) server_wait = parse_retry_after(*transfer->retry_after());
      transfer->bound_body();
      const Transfer::Drive read = transfer->drive(stop, [] { return false; });
      if (read == Transfer::Drive::Stopped) return std::unexpected(ModelError::network("the call was stopped"));
      const std::string text =
          read == Transfer::Drive::TimedOut || transfer->failed() ? std::string() : utf8_lossy(transfer->pending());
      ModelError error = classify_anthropic_error(status, text);
      const bool retryable = (status == 408 || status == 429 || status >= 500) &&
                             error.kind != ModelError::Kind::BillingLimit;
      if (!retryable || attempt >= kMaxRetries) {
        const std::string_view code = map_provider_error(error);
        if (code == "model_unavailable" || code == "provider_request_rejected" || code == "provider_auth_failed") {
          std::optional<std::string_view> amzn;
          if (transfer->amzn_error_type()) amzn = *transfer->amzn_error_type();
          return std::unexpected(
              ModelError::detailed(describe_failed_call(kProviderName, status, text, amzn), std::move(error)));
        }
        return std::unexpected(std::move(error));
      }
    }
    transfer.reset();
    const std::chrono::nanoseconds wait = server_wait ? *server_wait : std::chrono::nanoseconds(500ms) * (1 << (attempt + 1));
    if (!wait_unless_stopped(*options_.sleeper, wait, stop)) {
      return std::unexpected(ModelError::network("the call was stopped"));
    }
  }
}

}  // namespace rux
