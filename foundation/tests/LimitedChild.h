#pragma once
// Runs a test body in a forked child under an address-space limit and an alarm, so
// that a reader fed hostile input can be watched ending: with its own result, or with a
// crash, a signal or an allocation failure that would otherwise take the test program down.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <string>

namespace limited_child {

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space at start, so
// under them a child runs without the address-space limit (it still shows crashes).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceLimited = false;
#else
inline constexpr bool kAddressSpaceLimited = true;
#endif
#else
inline constexpr bool kAddressSpaceLimited = true;
#endif

struct Outcome {
  std::string result;  // what the body returned, when it returned
  std::string ending;  // "returned", "exception: ...", "allocation failure", "signal N", ...

  bool returned() const { return ending == "returned"; }
};

inline constexpr rlim_t kOneGiB = rlim_t{1} << 30;

// The address space this process has mapped (its threads' stacks and heaps among them), or 0
// when it cannot be read.
inline rlim_t mapped_address_space() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  rlim_t pages = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + rlim_t(text[i] - '0');
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? pages * rlim_t(page) : 0;
}

// The body runs in the child; its returned text comes back through a pipe. The child ends
// with _exit, never returning into the test program. `address_space` is what the child may map
// beyond what the test program had mapped when it forked (a program with many threads has
// mapped much already).
// `seconds` of CPU time; the wall clock allows `wall_seconds` (sixty times as long when 0, so
// that only a child that blocks meets it, even on a machine loaded many times over).
inline Outcome run(const std::function<std::string()>& body, rlim_t address_space = kOneGiB,
                   unsigned seconds = 10, unsigned wall_seconds = 0) {
  int channel[2];
  if (::pipe(channel) != 0) return {"", "no pipe"};
  std::fflush(nullptr);
  const rlim_t mapped = mapped_address_space();
  const pid_t child = ::fork();
  if (child < 0) return {"", "no fork"};
  if (child == 0) {
    ::close(channel[0]);
    if (kAddressSpaceLimited) {
      const rlimit limit{mapped + address_space, mapped + address_space};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // The time limit is CPU time, so a loaded machine does not end a sound run; the wall
    // clock only catches a child that blocks.
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::alarm(wall_seconds != 0 ? wall_seconds : seconds * 60);
    std::string message;
    int code = 0;
    try {
      message = "R" + body();
    } catch (const std::bad_alloc&) {
      message = "Eallocation failure";
    } catch (const std::exception& e) {
      message = std::string("Eexception: ") + e.what();
    } catch (...) {
      message = "Eexception";
    }
    const char* data = message.data();
    std::size_t left = message.size();
    while (left > 0) {
      const ssize_t n = ::write(channel[1], data, left);
      if (n <= 0) {
        code = 2;
        break;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(channel[1]);
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return {"", "signal " + std::to_string(signal) + (signal == SIGALRM   ? " (alarm)"
                                                   : signal == SIGXCPU ? " (CPU time)"
                                                                       : "")};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty()) {
    return {"", "exit " + std::to_string(WEXITSTATUS(status))};
  }
  if (received[0] == 'E') return {"", received.substr(1)};
  return {received.substr(1), "returned"};
}

// A hostile input's read as a comparable text: `body` runs in a child under 1 GiB of
// address space more than the program had and `seconds` of CPU time; what it returned, or how it ended in angle
// brackets ("<signal 11>", "<allocation failure>"), so that an expectation of the reader's
// error shows a crash or an exhausted memory as such.
inline std::string result_within_one_gib(const std::function<std::string()>& body, unsigned seconds = 20) {
  const Outcome outcome = run(body, kOneGiB, seconds);
  return outcome.returned() ? outcome.result : "<" + outcome.ending + ">";
}

}  // namespace limited_child
