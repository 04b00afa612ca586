// SPDX-License-Identifier: GPL-3.0-or-later
// The doorbell on Unix: a stream socket "vemo-KEY.socket" in the user's runtime folder. The
// second start connects, writes one line ("activate", or "activate TOKEN" with its
// xdg-activation token) and waits for the answer. The first hears callers
// without ever waiting on one: its thread also types the keys.

#include "platform/instance/instance_doorbell.h"

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vemo {

namespace {

constexpr std::string_view kRing = "activate";
constexpr std::size_t kMaxToken = 255;
constexpr std::string_view kHeard = "ok\n";
constexpr int kAnswerWithinMs = 2000;
// A start of vemo writes its line at once; a caller that has not within this is dropped.
constexpr int kCallerDeadlineMs = 1000;
// Callers heard at the same time; more are dropped as they come.
constexpr std::size_t kMaxCallers = 8;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The socket's address. A path longer than sun_path holds (about 107 bytes) is reached through
// a descriptor of its folder, as /proc/self/fd/N/NAME, which Linux resolves to the folder.
class SocketAddress {
 public:
  explicit SocketAddress(const QByteArray& path) {
    address_.sun_family = AF_UNIX;
    if (Set(path)) return;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return;
#ifdef O_PATH
    constexpr int kFolderOnly = O_PATH;
#else
    constexpr int kFolderOnly = O_RDONLY;
#endif
    folder_ = std::make_unique<Descriptor>(open(path.left(slash).constData(), kFolderOnly | O_DIRECTORY | O_CLOEXEC));
    if (folder_->get() >= 0) Set("/proc/self/fd/" + QByteArray::number(folder_->get()) + path.mid(slash));
  }

  bool Valid() const { return valid_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  bool Set(const QByteArray& path) {
    if (static_cast<std::size_t>(path.size()) >= sizeof address_.sun_path) return false;
    std::memcpy(address_.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    valid_ = true;
    return true;
  }

  sockaddr_un address_{};
  std::unique_ptr<Descriptor> folder_;  // held while the address is used
  bool valid_ = false;
};

// Reads one short line within `timeoutMs`; empty when none came. Only the second start uses
// it, before it has a window.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  char byte = 0;
  while (line.size() < 32) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0 || read(fd, &byte, 1) != 1) return {};
    line += byte;
    if (byte == '\n') return line;
  }
  return {};
}

// An xdg-activation token as the line carries it: printable ASCII, no spaces.
bool IsToken(const QByteArray& token) {
  return !token.isEmpty() && static_cast<std::size_t>(token.size()) <= kMaxToken &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The token of a ring line (without its '\n'): empty for a bare "activate"; nothing when the
// line is no ring.
std::optional<QString> TokenOfRing(std::string_view line) {
  if (!line.starts_with(kRing)) return std::nullopt;
  if (line.size() == kRing.size()) return QString();
  if (line[kRing.size()] != ' ') return std::nullopt;
  const QByteArray token(line.data() + kRing.size() + 1, static_cast<qsizetype>(line.size() - kRing.size() - 1));
  if (!IsToken(token)) return std::nullopt;
  return QString::fromLatin1(token);
}

// Whether more bytes could still make `part` (no '\n' yet) a ring line.
bool CouldBeRing(std::string_view part) {
  if (part.size() <= kRing.size()) return kRing.starts_with(part);
  return part.starts_with(kRing) && part[kRing.size()] == ' ' && part.size() <= kRing.size() + 1 + kMaxToken;
}

bool WriteAll(int fd, std::string_view text) {
  // Never waits: a few bytes into a fresh socket's empty buffer.
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(text.size());
}

class PosixDoorbell final : public InstanceDoorbell {
 public:
  explicit PosixDoorbell(const QString& path) : path_(QFile::encodeName(path)) {}

  Result Listen(std::function<void(const QString&)> rung) override {
    const SocketAddress address(path_);
    if (!address.Valid()) {
      return Result::Failure(QStringLiteral("路径太长：%1").arg(QFile::decodeName(path_)).toStdString());
    }
    listening_ = std::make_unique<Descriptor>(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    unlink(path_.constData());  // left by an instance that crashed; we hold the lock now
    if (listening_->get() < 0 || bind(listening_->get(), address.get(), address.size()) != 0 ||
        listen(listening_->get(), 4) != 0) {
      const QString reason = QString::fromLocal8Bit(std::strerror(errno));
      listening_.reset();
      return Result::Failure(reason.toStdString());
    }
    rung_ = std::move(rung);
    notifier_ = std::make_unique<QSocketNotifier>(listening_->get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { Accept(); });
    return {};
  }

  bool Ring(const QString& activationToken) override {
    const SocketAddress address(path_);
    if (!address.Valid()) return false;
    const Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 || connect(fd.get(), address.get(), address.size()) != 0) return false;
    std::string line(kRing);
    const QByteArray token = activationToken.toLatin1();
    if (IsToken(token)) line += ' ' + token.toStdString();
    line += '\n';
    return WriteAll(fd.get(), line) && ReadLine(fd.get(), kAnswerWithinMs) == kHeard;
  }

  ~PosixDoorbell() override {
    notifier_.reset();
    while (!callers_.empty()) HangUp(*callers_.back());
    if (listening_) unlink(path_.constData());
  }

 private:
  // A caller whose line is still coming. Its notifier and timer belong to context_.
  struct Caller {
    int fd = -1;
    std::string line;
    QSocketNotifier* readable = nullptr;
    QTimer* deadline = nullptr;
  };

  void Accept() {
    // Every caller waiting now, but a bounded number: the notifier tells of the rest.
    for (std::size_t i = 0; i < kMaxCallers; ++i) {
      const int fd = accept4(listening_->get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // The caller stays queued and the notifier would fire at once again: pause it.
          notifier_->setEnabled(false);
          QTimer::singleShot(kCallerDeadlineMs, &context_, [this] { notifier_->setEnabled(true); });
        }
        return;
      }
      if (callers_.size() >= kMaxCallers) {
        close(fd);
        continue;
      }
      auto caller = std::make_unique<Caller>();
      Caller* const heard = caller.get();
      heard->fd = fd;
      heard->readable = new QSocketNotifier(fd, QSocketNotifier::Read, &context_);
      heard->deadline = new QTimer(&context_);
      heard->deadline->setSingleShot(true);
      QObject::connect(heard->readable, &QSocketNotifier::activated, &context_, [this, heard] { Read(*heard); });
      QObject::connect(heard->deadline, &QTimer::timeout, &context_, [this, heard] { HangUp(*heard); });
      heard->deadline->start(kCallerDeadlineMs);
      callers_.push_back(std::move(caller));
    }
  }

  // Takes what has come; rings once the whole line is there, hangs up on anything else.
  void Read(Caller& caller) {
    char bytes[64];
    const ssize_t got = recv(caller.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) return HangUp(caller);
    caller.line.append(bytes, static_cast<std::size_t>(got));
    const std::size_t end = caller.line.find('\n');
    if (end == std::string::npos) {
      if (!CouldBeRing(caller.line)) HangUp(caller);
      return;
    }
    const std::optional<QString> token = TokenOfRing(std::string_view(caller.line).substr(0, end));
    if (!token || end + 1 != caller.line.size()) return HangUp(caller);
    WriteAll(caller.fd, kHeard);
    HangUp(caller);
    rung_(*token);
  }

  // Called from the caller's own notifier or timer: they are deleted once back in the loop.
  void HangUp(Caller& caller) {
    caller.readable->setEnabled(false);
    caller.readable->deleteLater();
    caller.deadline->stop();
    caller.deadline->deleteLater();
    close(caller.fd);
    callers_.erase(std::find_if(callers_.begin(), callers_.end(),
                                [&](const std::unique_ptr<Caller>& c) { return c.get() == &caller; }));
  }

  QByteArray path_;
  QObject context_;  // owns the callers' notifiers and timers, and ends their connections
  std::unique_ptr<Descriptor> listening_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<Caller>> callers_;
  std::function<void(const QString&)> rung_;
};

}  // namespace

std::unique_ptr<InstanceDoorbell> InstanceDoorbell::Create(const QString& key, const QString& folder) {
  return std::make_unique<PosixDoorbell>(folder + QStringLiteral("/vemo-") + key + QStringLiteral(".socket"));
}

}  // namespace vemo
