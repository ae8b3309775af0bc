// rux-fake-model: the fake model provider as a program, for tests that run `rux serve`.
// It listens on 127.0.0.1 at a free port, prints "listening on <base URL>" on its first
// line, answers every well-formed call with a short streamed text, and runs until its
// standard input closes.
//
//   rux-fake-model [--key KEY] [--text TEXT]
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "fake_model_server.hpp"

int main(int argc, char** argv) {
  std::string key = "test-model-key";
  std::string text = "Hello from the fake model.";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--key") {
      key = argv[i + 1];
    } else if (flag == "--text") {
      text = argv[i + 1];
    } else {
      std::cerr << "unknown option " << flag << "\n";
      return 2;
    }
  }
  rux::fake_model::FakeModelServer server(key);
  server.set_default(rux::fake_model::text_reply({text}));
  std::cout << "listening on " << server.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
