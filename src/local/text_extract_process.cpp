#include "local/text_extract_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extract/extract.hpp"

extern char** environ;

namespace rux::local {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writing to a child that has already ended must not end this process.
void ignore_broken_pipes() {
  static const bool done = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return true;
  }();
  (void)done;
}

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

int run_extract_text_child(std::string_view content_type, const ExtractLimits& limits) {
  const rlimit memory{limits.address_space_bytes, limits.address_space_bytes};
  const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds};
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves terabytes of shadow address space: under it only the
  // CPU and wall-clock limits hold.
  (void)memory;
#else
  if (::setrlimit(RLIMIT_AS, &memory) != 0) return 1;
#endif
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 1;
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  auto text = extract::extract_text(content_type, bytes);
  if (!text) return kExtractNoText;
  std::size_t written = 0;
  while (written < text->size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text->data() + written, text->size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

std::shared_ptr<const ChildProcessTextExtractor> ChildProcessTextExtractor::of_this_program() {
  return std::make_shared<const ChildProcessTextExtractor>(
      std::vector<std::string>{"/proc/self/exe", std::string(kExtractTextCommand)});
}

std::expected<std::optional<std::string>, std::string> ChildProcessTextExtractor::extract(
    std::string_view content_type, std::string_view bytes) const {
  ignore_broken_pipes();
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  Fd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  std::vector<std::string> args = command_;
  args.emplace_back(content_type);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(std::string("couldn't start the extraction: ") + std::strerror(spawned));
  in_read.reset();
  out_write.reset();
  ::fcntl(in_write.get(), F_SETFL, ::fcntl(in_write.get(), F_GETFL) | O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + limits_.wall_time;
  std::string text;
  std::size_t sent = 0;
  bool timed_out = false;
  if (bytes.empty()) in_write.reset();
  while (out_read.get() >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {in_write.get(), POLLOUT, 0}};
    const int count = in_write.get() >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in_write.get(), bytes.data() + sent, bytes.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) in_write.reset();
      if (sent == bytes.size()) in_write.reset();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      const ssize_t n = ::read(out_read.get(), buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        out_read.reset();
      }
    }
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::optional<std::string>();
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

}  // namespace rux::local
