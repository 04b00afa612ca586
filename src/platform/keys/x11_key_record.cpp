// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys/x11_key_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace vemo {
namespace {

// The record: a tag, the 32 bytes of keycodes down, the 32 of keycodes with repeat off, and
// the display's name padded with zeros.
constexpr std::string_view kTag = "vemokey1";
constexpr std::size_t kSetBytes = kKeycodeSetBytes;
constexpr std::size_t kNameBytes = 192;
constexpr std::size_t kRecordBytes = kTag.size() + 2 * kSetBytes + kNameBytes;
constexpr std::string_view kPrefix = "vemo-keys-";

// The texts a user sees, in one place.
constexpr char kCannotKeep[] =
    "无法记录按住的键：若 vemo 与它的守护进程一起被强行结束，按住的键不会松开；请检查 $XDG_RUNTIME_DIR（";

struct Contents {
  std::string display;
  KeycodeSet down, repeatOff;
};

// What the record open at `fd` says; false when it is not a whole record.
bool Read(int fd, Contents& contents) {
  std::array<char, kRecordBytes> bytes{};
  if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return false;
  if (std::string_view(bytes.data(), kTag.size()) != kTag) return false;
  const char* sets = bytes.data() + kTag.size();
  contents.down = GetKeycodeSet(sets);
  contents.repeatOff = GetKeycodeSet(sets + kSetBytes);
  const char* name = sets + 2 * kSetBytes;
  contents.display.assign(name, strnlen(name, kNameBytes));
  return true;
}

// Whether `fd` and `path` are still the same file (nobody removed it meanwhile).
bool StillAt(int fd, const std::string& path) {
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<X11KeyRecord> X11KeyRecord::Create(const std::string& folder, pid_t pid, std::string* error) {
  std::string path = folder + "/" + std::string(kPrefix) + std::to_string(pid);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error != nullptr) *error = kCannotKeep + path + ": " + std::strerror(errno) + "）";
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // The record is a shared mapping of the file: a write is a copy into memory, no system call,
  // and the page that the watcher or the next start reads is the same.
  void* mapping = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(kRecordBytes)) == 0) {
    mapping = mmap(nullptr, kRecordBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  // A mapping holds the file open, and with it the lock: a forked child (the watcher) that
  // kept a copy would wait for its own lock once vemo is gone.
  if (mapping != MAP_FAILED && madvise(mapping, kRecordBytes, MADV_DONTFORK) != 0) {
    munmap(mapping, kRecordBytes);
    mapping = MAP_FAILED;
  }
  if (mapping == MAP_FAILED) {
    if (error != nullptr) *error = "cannot map " + path + ": " + std::strerror(errno);
    unlink(path.c_str());
    close(fd);
    return nullptr;
  }
  std::unique_ptr<X11KeyRecord> record(new X11KeyRecord(fd, std::move(path), static_cast<char*>(mapping)));
  if (!record->Write({}, {}, {})) {
    if (error != nullptr) *error = kCannotKeep + record->path_ + ": " + std::strerror(errno) + "）";
    record->Remove();
    return nullptr;
  }
  return record;
}

X11KeyRecord::~X11KeyRecord() {
  if (mapping_ != nullptr) munmap(mapping_, kRecordBytes);
  if (fd_ >= 0) close(fd_);
}

bool X11KeyRecord::Write(const std::string& display, const KeycodeSet& down, const KeycodeSet& repeatOff) {
  std::array<char, kRecordBytes> bytes{};
  std::memcpy(bytes.data(), kTag.data(), kTag.size());
  char* sets = bytes.data() + kTag.size();
  PutKeycodeSet(down, sets);
  PutKeycodeSet(repeatOff, sets + kSetBytes);
  std::memcpy(sets + 2 * kSetBytes, display.data(), std::min(display.size(), kNameBytes - 1));
  if (mapping_ == nullptr) return false;
  // Byte by byte, as a kill may cut it anywhere: each byte holds its keycodes' old or new bits,
  // and either is true of the server at that moment (a key is added before it goes down,
  // dropped after the server has its release). The name changes only while nothing is held.
  std::memcpy(mapping_, bytes.data(), bytes.size());
  return true;
}

void X11KeyRecord::Remove() {
  if (fd_ < 0) return;
  if (mapping_ != nullptr) munmap(mapping_, kRecordBytes);
  mapping_ = nullptr;
  if (StillAt(fd_, path_)) unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

std::string KeyRecordFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  return folder != nullptr ? folder : "";
}

int LiftAbandonedKeyRecords(const std::string& folder) {
  if (folder.empty()) return 0;
  std::vector<std::string> paths;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::string_view(entry->d_name).starts_with(kPrefix)) paths.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
  }
  int lifted = 0;
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    Contents contents;
    struct stat info {};
    // A lock held: its vemo (or the watcher lifting for it) is alive. Only the user's own
    // regular files count.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == getuid() && StillAt(fd, path)) {
      // One that cannot be read may be a start's, between its creation and its first write.
      if (Read(fd, contents)) {
        LiftHeldKeys(contents.display, contents.down, contents.repeatOff);
        if (contents.down.any() || contents.repeatOff.any()) ++lifted;
        unlink(path.c_str());
      }
    }
    close(fd);
  }
  return lifted;
}

void LiftAndRemoveKeyRecord(const std::string& path, const std::string& display, const KeycodeSet& down,
                            const KeycodeSet& repeatOff) {
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // The record is written before the watcher is told: it may know of a key the watcher has
  // not heard of yet (a watcher just started), never the other way round.
  Contents recorded;
  if (fd >= 0 && Read(fd, recorded) && (display.empty() || recorded.display == display)) {
    LiftHeldKeys(recorded.display, down | recorded.down, repeatOff | recorded.repeatOff);
  } else {
    LiftHeldKeys(display, down, repeatOff);
  }
  if (fd >= 0) {
    if (StillAt(fd, path)) unlink(path.c_str());
    close(fd);
  }
}

}  // namespace vemo
