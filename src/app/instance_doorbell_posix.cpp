// SPDX-License-Identifier: GPL-3.0-or-later
// The doorbell on Unix: a stream socket "vemo-KEY.socket" in the user's runtime folder. The
// second start connects, writes one line and waits for the answer.

#include "app/instance_doorbell.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vemo {

namespace {

constexpr char kRing[] = "activate\n";
constexpr char kHeard[] = "ok\n";
constexpr int kAnswerWithinMs = 2000;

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

// Reads one short line within `timeoutMs`; empty when none came.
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

bool WriteAll(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  return send(fd, text, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

class PosixDoorbell final : public InstanceDoorbell {
 public:
  explicit PosixDoorbell(const QString& path) : path_(QFile::encodeName(path)) {}

  bool Listen(std::function<void()> rung, QString& error) override {
    sockaddr_un address{};
    if (!Address(address)) {
      error = QStringLiteral("path too long");
      return false;
    }
    listening_ = std::make_unique<Descriptor>(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    unlink(address.sun_path);  // left by an instance that crashed; we hold the lock now
    if (listening_->get() < 0 || bind(listening_->get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening_->get(), 4) != 0) {
      error = QString::fromLocal8Bit(std::strerror(errno));
      listening_.reset();
      return false;
    }
    rung_ = std::move(rung);
    notifier_ = std::make_unique<QSocketNotifier>(listening_->get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Answer(); });
    return true;
  }

  bool Ring() override {
    sockaddr_un address{};
    if (!Address(address)) return false;
    const Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 || connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    return WriteAll(fd.get(), kRing) && ReadLine(fd.get(), kAnswerWithinMs) == kHeard;
  }

  ~PosixDoorbell() override {
    notifier_.reset();
    if (listening_) unlink(path_.constData());
  }

 private:
  bool Address(sockaddr_un& address) const {
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path_.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.constData(), static_cast<std::size_t>(path_.size()) + 1);
    return true;
  }

  void Answer() {
    const Descriptor caller(accept4(listening_->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (caller.get() < 0) return;
    // The caller writes its line at once; one that does not is not a start of vemo.
    if (ReadLine(caller.get(), 200) != kRing) return;
    WriteAll(caller.get(), kHeard);
    rung_();
  }

  QByteArray path_;
  std::unique_ptr<Descriptor> listening_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> rung_;
};

}  // namespace

std::unique_ptr<InstanceDoorbell> InstanceDoorbell::Create(const QString& key, const QString& folder) {
  return std::make_unique<PosixDoorbell>(folder + QStringLiteral("/vemo-") + key + QStringLiteral(".socket"));
}

}  // namespace vemo
