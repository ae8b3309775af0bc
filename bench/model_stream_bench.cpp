// Reading a streamed model answer: a 10 MiB body of text deltas, fed in 16 KiB chunks
// (libcurl's buffer size), read three ways:
//   ScanLines      only finds the line feeds (a floor: touching every byte once);
//   FrameEvents    the event-stream framing alone, events' data unparsed;
//   ParseEvents    framing plus reading every event and its delta, as the client does.
// ParseEvents against FrameEvents is the cost of parsing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/agent/model/sse_reader.hpp"
#include "core/agent/model/stream_event.hpp"

namespace {

constexpr std::size_t kChunk = 16 * 1024;

const std::string& delta_body() {
  static const std::string body = [] {
    const char* words[] = {"The quarterly ", "figures show ", "a rise of ", "12% in ", "revenue, \\\"driven\\\" ",
                           "by caf\xc3\xa9 sales ", "and new\\n", "customers. "};
    std::string out;
    std::size_t i = 0;
    while (out.size() < 10u * 1024 * 1024) {
      out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
             "\"text_delta\",\"text\":\"";
      out += words[i++ % 8];
      out += "\"}}\n\n";
    }
    return out;
  }();
  return body;
}

void ScanLines(benchmark::State& state) {
  const std::string& body = delta_body();
  for (auto _ : state) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
      const char* p = body.data() + at;
      const char* end = p + std::min(kChunk, body.size() - at);
      while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++lines;
        ++p;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void FrameEvents(benchmark::State& state) {
  const std::string& body = delta_body();
  std::vector<rux::SseReader::Item> items;
  for (auto _ : state) {
    rux::SseReader reader;
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
      items.clear();
      reader.feed(std::string_view(body).substr(at, kChunk), items);
      for (const auto& item : items) bytes += item.data.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void ParseEvents(benchmark::State& state) {
  const std::string& body = delta_body();
  std::vector<rux::SseReader::Item> items;
  for (auto _ : state) {
    rux::SseReader reader;
    std::size_t text = 0;
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
      items.clear();
      reader.feed(std::string_view(body).substr(at, kChunk), items);
      for (const auto& item : items) {
        auto event = rux::parse_model_event(item.data);
        if (event && event->delta) {
          if (const auto* d = std::get_if<rux::TextDelta>(&*event->delta)) text += d->text.size();
        }
      }
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(ScanLines)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseEvents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
