/*
 * Turns the raw inotify events of a folder tree into single "something changed" answers. open()
 * puts a watch on the root and, through addTree(), on the folders below it; before open(),
 * changed() and wait() return false at once. readEvents() drains the queue and extends the watches
 * to new folders, changed() holds the result back in pending_ and last_ until the quiet time is
 * over, and wait() sleeps in poll between calls of changed().
 */
#include "app/source_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Files no theme is made of: pack leaves hidden entries out, and editors make these around a save.
bool ignored(const std::string& name) {
  // An event about a watched folder itself carries no name; it must still count as a change.
  if (name.empty()) return false;
  if (name[0] == '.' || name.back() == '~') return true;
  if (name == "4913") return true;  // vim's probe of whether it may write in the folder
  return false;
}

}  // namespace

SourceWatch::~SourceWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceWatch::open(const std::string& dir, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = dir + " is not a folder";
    return false;
  }
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    *error = std::string("cannot watch files: ") + std::strerror(errno);
    return false;
  }
  const int wd = inotify_add_watch(fd_, dir.c_str(), kMask | IN_ONLYDIR);
  if (wd < 0) {
    *error = "cannot watch " + dir + ": " + std::strerror(errno);
    return false;
  }
  // The recursive iterator in addTree() does not yield its starting folder, so the root is entered
  // here.
  dirs_[wd] = dir;
  addTree(dir);
  return true;
}

void SourceWatch::addTree(const std::string& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory() follows links, so linked folders need the second test to stay unwatched.
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (ignored(it->path().filename().string())) {
      it.disable_recursion_pending();
      continue;
    }
    const int wd = inotify_add_watch(fd_, it->path().c_str(), kMask | IN_ONLYDIR);
    if (wd >= 0) dirs_[wd] = it->path().string();
  }
}

bool SourceWatch::readEvents() {
  bool change = false;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Moves on before any `continue` below; `len` covers the name with its null padding.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_IGNORED) {
        dirs_.erase(e->wd);
        continue;
      }
      if (e->mask & IN_Q_OVERFLOW) {
        change = true;  // events were lost: whatever happened, look again
        continue;
      }
      const std::string name = e->len ? std::string(e->name) : std::string();
      if (ignored(name)) continue;
      auto dir = dirs_.find(e->wd);
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && dir != dirs_.end()) {
        const std::string path = (fs::path(dir->second) / name).string();
        const int wd = inotify_add_watch(fd_, path.c_str(), kMask | IN_ONLYDIR);
        // A folder renamed inside the tree keeps its watch descriptor, so this replaces its old
        // path.
        if (wd >= 0) dirs_[wd] = path;
        addTree(path);  // files written into it before the watch was there count as this change
      }
      change = true;
    }
  }
  return change;
}

bool SourceWatch::changed(std::chrono::milliseconds quiet) {
  if (fd_ < 0) return false;
  if (readEvents()) {
    pending_ = true;
    // Quiet time counts from the read, not from the event: with `quiet` at 200 ms and events read
    // at 0 and 150 ms, the answer is true from 350 ms on.
    last_ = Clock::now();
  }
  if (!pending_ || Clock::now() - last_ < quiet) return false;
  pending_ = false;
  return true;
}

bool SourceWatch::wait(std::chrono::milliseconds timeout, std::chrono::milliseconds quiet) {
  if (fd_ < 0) return false;
  const auto until = Clock::now() + timeout;
  for (;;) {
    if (changed(quiet)) return true;
    const auto now = Clock::now();
    if (now >= until) return false;
    // Until the first event, sleep in poll; after one, wake when the quiet time would be over.
    auto next = until;
    if (pending_) next = std::min(until, last_ + quiet);
    // The cast truncates, so 1 is added to keep poll from waking too early: 12.4 ms left gives 13.
    // A moment already past gives at least 1, since a negative timeout would make poll wait
    // without end.
    const int ms = static_cast<int>(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) < 0 && errno == EINTR) return false;
  }
}

}  // namespace vantrel::app
