// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/midi/midi_input.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "core/readable_text.h"
#include "platform/midi/midi_queue.h"
#include "platform/midi/midi_wakeup.h"

namespace vemo {

namespace {
constexpr int kFirstRetryMs = 250;
constexpr int kMaxRetryMs = 4000;
constexpr int kDevicesSettleMs = 1000;
constexpr std::uint16_t kDefaultSysexBufferSize = 4096;
constexpr std::uint16_t kDefaultSysexBufferCount = 16;

// A port's name (or a text holding one) as the user sees it; the name itself stays bytes.
QString Readable(const std::string& bytes) { return QString::fromStdString(ReadableUtf8(bytes)); }
}  // namespace

struct TMidiInput::Impl {
  // One backend and the sink through which it reaches us (it says which backend it is).
  struct Backend final : MidiBackendSink {
    Impl* impl = nullptr;
    std::size_t index = 0;
    std::unique_ptr<MidiBackend> service;
    bool available = false;
    std::string reason;
    // Resting (MidiBackend::Rest) while another service's port is open: not asked anything;
    // its ports stay listed as they were last.
    bool resting = false;
    std::vector<std::string> listed;  // as last asked
    std::string ownName;              // as last asked

    void OnMidiMessage(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStampMs) override {
      impl->Produce(bytes, size, timeStampMs);
    }
    void OnPortsChanged() override { impl->PostPortsChanged(); }
    // May run where only async-signal-safe calls are allowed (libjack's shutdown callback):
    // a flag and one write; Dispatch() handles it on the Qt thread.
    void OnServiceLost() override {
      lostPending.store(true, std::memory_order_seq_cst);
      impl->Wake();
    }

    std::atomic<bool> lostPending{false};
  };
  struct Port {
    std::size_t backend = 0;
    MidiPortId id;
    bool own = false;         // vemo's own port of that service
    std::string serviceName;  // for our own port: what the service calls it
    bool loopback = false;    // MidiBackend::IsLoopback
    bool foreign = false;     // MidiBackend::OfAnotherUser
  };

  explicit Impl(TMidiInput* owner) : q(owner) {}

  // --- the MIDI thread ---
  void Produce(const std::uint8_t* bytes, std::size_t size, std::uint32_t timeStamp) noexcept {
    if (!started.load(std::memory_order_acquire)) return;
    if (queue.Push(bytes, size, timeStamp)) Wake();
  }

  // Any thread, and async-signal-safe (an atomic and one write). One wake-up per batch: only
  // the call that raises the flag signals. The flag and the queue's counters are seq_cst, so
  // after Dispatch() lowers the flag it sees every event whose producer found the flag still
  // raised.
  void Wake() noexcept {
    if (!notifyPending.exchange(true, std::memory_order_seq_cst)) wakeup->Signal();
  }

  // --- notification threads ---
  void PostPortsChanged() {
    if (portsChangedPending.exchange(true)) return;
    QMetaObject::invokeMethod(q, [this] { HandlePortsChanged(); }, Qt::QueuedConnection);
  }

  // --- the Qt thread ---
  void Dispatch() {
    notifyPending.store(false, std::memory_order_seq_cst);
    if (queue.TakeOverflow()) emit q->OnOverflow();
    Deliver();
    // After the events: what came before a loss is still handed out. A loss whose Wake()
    // found notifyPending raised set its flag before the store above: it is seen here.
    HandleLosses();
  }

  // Losses flagged by OnServiceLost. Also taken before a change of ports is looked at, which
  // the server's going may announce first: a dead client must not be asked for its ports.
  void HandleLosses() {
    for (std::size_t i = 0; i < backends.size(); ++i) {
      if (backends[i]->lostPending.exchange(false, std::memory_order_seq_cst)) HandleServiceLost(i);
    }
  }

  // One OnMidiInput per waiting event not yet announced. `notified` counts announcements
  // whose event has not been taken yet, so an event is announced once even when a slot
  // takes none or several. Bounded by what waited at the start, so that a stream of input
  // cannot starve the event loop; a wake-up is posted for whatever is left.
  void Deliver() {
    if (delivering) {
      deliverAgain = true;  // a slot ran the event loop; the outer call goes on
      return;
    }
    delivering = true;
    emit q->DeliveryStarts();
    struct Done {
      Impl* self;
      ~Done() {
        self->delivering = false;
        emit self->q->DeliveryEnds();
        if (self->open && self->notified < self->queue.Size()) self->Wake();
      }
    } done{this};
    do {
      deliverAgain = false;
      std::size_t budget = queue.Size();
      while (budget > 0 && open && notified < queue.Size()) {
        --budget;
        ++notified;
        emit q->OnMidiInput();
      }
    } while (deliverAgain);
  }

  void HandlePortsChanged() {
    portsChangedPending.store(false);
    HandleLosses();
    if (open) {
      MidiBackend& service = *backends[openBackend]->service;
      if (openOwn) {
        if (service.OwnPortName().empty()) LoseOpenPort();
      } else {
        const auto names = service.ListPorts();
        // A port of the same name may have taken the open one's place meanwhile.
        if (std::find(names.begin(), names.end(), openPort.name) == names.end() || !service.OpenPortIntact()) {
          LoseOpenPort();
        } else {
          TellNotice(service);
        }
      }
    }
    emit q->PortsChanged();
  }

  void TellNotice(MidiBackend& service) {
    if (const std::string notice = service.TakeNotice(); !notice.empty()) emit q->ServiceNotice(Readable(notice));
  }

  void HandleServiceLost(std::size_t backend) {
    Backend& lost = *backends[backend];
    lost.available = false;
    // A service that knows more (one that stopped answering) says so itself.
    lost.reason = lost.service->UnavailableReason();
    if (lost.reason.empty()) lost.reason = lost.service->Api() + " 已停止：它再次运行时，vemo 会自动重新连接";
    if (open && openBackend == backend) LoseOpenPort();
    emit q->PortsChanged();
    lostBackends.insert(backend);
    retryDelayMs = kFirstRetryMs;
    retryTimer.start(retryDelayMs);
  }

  void Retry() {
    bool back = false;
    for (auto it = lostBackends.begin(); it != lostBackends.end();) {
      Backend& backend = *backends[*it];
      if (backend.service->Available()) {
        backend.available = true;
        backend.reason.clear();
        back = true;
        it = lostBackends.erase(it);
      } else {
        ++it;
      }
    }
    if (!lostBackends.empty()) {
      retryDelayMs = std::min(retryDelayMs * 2, kMaxRetryMs);
      retryTimer.start(retryDelayMs);
    }
    if (back) emit q->PortsChanged();
  }

  // What arrived before the loss is still handed out, then the port is closed.
  void LoseOpenPort() {
    Deliver();
    q->Close();  // the service is gone: what it says about the close does not matter
    emit q->OpenPortLost();
  }

  TMidiInput* q;
  std::vector<std::unique_ptr<Backend>> backends;
  std::vector<Port> ports;
  std::uint32_t deviceId = 0;
  std::optional<Port> selected;  // the port DeviceID chose; it keeps its identity on re-listing

  MidiEventQueue queue;
  std::unique_ptr<MidiWakeup> wakeup;
  std::atomic<bool> started{false};
  std::atomic<bool> notifyPending{false};
  std::atomic<bool> portsChangedPending{false};

  bool open = false;
  std::size_t openBackend = 0;
  MidiPortId openPort;
  bool openOwn = false;
  std::size_t notified = 0;
  bool delivering = false;
  bool deliverAgain = false;
  QString lastOpenError;
  QString lastCloseError;
  std::uint16_t sysexBufferSize = kDefaultSysexBufferSize;
  std::uint16_t sysexBufferCount = kDefaultSysexBufferCount;

  QTimer retryTimer;
  QTimer devicesSettleTimer;
  std::set<std::size_t> lostBackends;
  int retryDelayMs = kFirstRetryMs;
};

TMidiInput::TMidiInput(std::vector<std::unique_ptr<MidiBackend>> backends, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this)) {
  d_->wakeup = std::make_unique<MidiWakeup>();
  connect(d_->wakeup.get(), &MidiWakeup::Woken, this, [this] { d_->Dispatch(); });
  d_->retryTimer.setSingleShot(true);
  connect(&d_->retryTimer, &QTimer::timeout, this, [this] { d_->Retry(); });
  d_->devicesSettleTimer.setSingleShot(true);
  connect(&d_->devicesSettleTimer, &QTimer::timeout, this, [this] { d_->PostPortsChanged(); });
  for (auto& service : backends) {
    if (service == nullptr) continue;
    auto backend = std::make_unique<Impl::Backend>();
    backend->impl = d_.get();
    backend->index = d_->backends.size();
    backend->service = std::move(service);
    backend->service->SetSink(backend.get());
    d_->backends.push_back(std::move(backend));
  }
  RefreshPorts();
  if (!d_->ports.empty()) d_->selected = d_->ports.front();
}

TMidiInput::~TMidiInput() {
  Close();
  d_->retryTimer.stop();
  // Stops every backend's threads while the sinks they call still exist.
  for (auto& backend : d_->backends) backend->service.reset();
}

void TMidiInput::RefreshPorts() {
  d_->ports.clear();
  struct Copy {
    std::size_t backend;
    std::string name;
    MidiBackend::Original original;
  };
  std::vector<Copy> copies;
  for (auto& backend : d_->backends) {
    if (!backend->resting) {
      backend->available = backend->service->Available();
      backend->reason = backend->available ? std::string() : backend->service->UnavailableReason();
      backend->listed.clear();
      backend->ownName.clear();
      if (!backend->available) {
        // A MIDI server that is not running yet is looked for as after a loss.
        if (backend->service->MayStartLater() && d_->lostBackends.insert(backend->index).second &&
            !d_->retryTimer.isActive()) {
          d_->retryDelayMs = kFirstRetryMs;
          d_->retryTimer.start(d_->retryDelayMs);
        }
        continue;
      }
      d_->lostBackends.erase(backend->index);
      backend->ownName = backend->service->OwnPortName();  // asked once per listing
      backend->listed = backend->service->ListPorts();
    }
    if (!backend->available) continue;
    for (const std::string& name : backend->listed) {
      // Our own port is never one of the machine's, should a service list it too.
      if (!backend->ownName.empty() && name == backend->ownName) continue;
      MidiBackend::Original original = backend->service->OriginalOf(name);
      if (!original.api.empty()) {
        copies.push_back({backend->index, name, std::move(original)});
        continue;
      }
      d_->ports.push_back({backend->index, MidiPortId{backend->service->Api(), name, backend->service->OwnerOf(name)},
                           false, {}, backend->service->IsLoopback(name), backend->service->OfAnotherUser(name)});
    }
  }
  // A copy of a port of another service (PipeWire's JACK bridge re-offers the ALSA ports) is
  // left out when its original is listed, and otherwise comes after every original.
  const std::size_t originals = d_->ports.size();
  for (Copy& copy : copies) {
    const bool listed = std::any_of(
        d_->ports.begin(), d_->ports.begin() + static_cast<std::ptrdiff_t>(originals), [&](const Impl::Port& port) {
          return port.id.api == copy.original.api && port.id.name == copy.original.name;
        });
    if (!listed) {
      const MidiBackend& service = *d_->backends[copy.backend]->service;
      const bool loopback = service.IsLoopback(copy.name);
      const bool foreign = service.OfAnotherUser(copy.name);
      std::string owner = service.OwnerOf(copy.name);
      d_->ports.push_back({copy.backend, MidiPortId{service.Api(), std::move(copy.name), std::move(owner)}, false, {},
                           loopback, foreign});
    }
  }
  // Our own ports come after every port of the machine, so that a machine port stays first.
  for (auto& backend : d_->backends) {
    if (!backend->available || backend->ownName.empty()) continue;
    d_->ports.push_back({backend->index, MidiPortId{backend->service->Api(), kOwnPortName}, true, backend->ownName});
  }
  if (d_->lostBackends.empty()) d_->retryTimer.stop();
  if (d_->selected) {
    const int index = IndexOf(d_->selected->id);
    if (index >= 0) d_->deviceId = static_cast<std::uint32_t>(index);
  }
}

void TMidiInput::DevicesChanged() {
  d_->PostPortsChanged();
  d_->devicesSettleTimer.start(kDevicesSettleMs);
}

std::uint16_t TMidiInput::DeviceCount() const {
  return static_cast<std::uint16_t>(
      std::min<std::size_t>(d_->ports.size(), std::numeric_limits<std::uint16_t>::max()));
}

MidiPortId TMidiInput::PortId(std::uint32_t index) const {
  return index < d_->ports.size() ? d_->ports[index].id : MidiPortId{};
}

QString TMidiInput::PortName(std::uint32_t index) const {
  if (index >= d_->ports.size()) return {};
  const Impl::Port& port = d_->ports[index];
  QString name = Readable(port.id.name);
  // Two services that both offer our own port: the entries say which is which.
  const auto ownPorts = std::count_if(d_->ports.begin(), d_->ports.end(), [](const Impl::Port& p) { return p.own; });
  if (port.own && ownPorts > 1) name += QStringLiteral(" (%1)").arg(QString::fromStdString(port.id.api));
  if (port.foreign) name += QStringLiteral("（其他用户的端口）");
  return name;
}

bool TMidiInput::IsForeignPort(std::uint32_t index) const {
  return index < d_->ports.size() && d_->ports[index].foreign;
}

bool TMidiInput::IsOwnPort(std::uint32_t index) const { return index < d_->ports.size() && d_->ports[index].own; }

bool TMidiInput::IsLoopbackPort(std::uint32_t index) const {
  return index < d_->ports.size() && d_->ports[index].loopback;
}

QString TMidiInput::OwnPortServiceName(std::uint32_t index) const {
  return IsOwnPort(index) ? QString::fromStdString(d_->ports[index].serviceName) : QString();
}

int TMidiInput::IndexOf(const MidiPortId& port) const {
  auto found = std::find_if(d_->ports.begin(), d_->ports.end(),
                            [&](const Impl::Port& candidate) { return candidate.id == port; });
  if (found == d_->ports.end() && port.owner.empty()) {
    found = std::find_if(d_->ports.begin(), d_->ports.end(), [&](const Impl::Port& candidate) {
      return !candidate.foreign && !candidate.own && candidate.id.api == port.api && candidate.id.name == port.name;
    });
  }
  return found == d_->ports.end() ? -1 : static_cast<int>(found - d_->ports.begin());
}

std::uint32_t TMidiInput::DeviceID() const { return d_->deviceId; }

void TMidiInput::SetDeviceID(std::uint32_t id) {
  if (d_->open) throw EMidiInputError("Change to DeviceID while device was open");
  if (id >= DeviceCount()) throw EMidiInputError("Invalid device ID");
  d_->deviceId = id;
  d_->selected = d_->ports[id];
}

QString TMidiInput::ProductName() const {
  return d_->selected ? Readable(d_->selected->id.name) : QString();
}

bool TMidiInput::Open() {
  if (d_->open) return true;
  d_->lastOpenError.clear();
  if (!d_->selected) {
    d_->lastOpenError = QStringLiteral(
        "没有 MIDI 输入端口：请连接 MIDI 设备或启动 MIDI 程序，端口出现后会自动打开");
    return false;
  }
  const Impl::Port port = *d_->selected;
  MidiBackend& service = *d_->backends[port.backend]->service;
  // The producer is quiet while closed: the queue can be emptied and its buffers replaced.
  d_->started.store(false, std::memory_order_release);
  d_->queue.Reset(d_->sysexBufferSize, d_->sysexBufferCount);
  d_->notified = 0;
  service.SetSysexBuffers(d_->sysexBufferSize, d_->sysexBufferCount);
  if (const Result opened = port.own ? service.OpenOwnPort() : service.OpenOwned(port.id.name, port.id.owner);
      !opened) {
    d_->lastOpenError = Readable(opened.Reason().empty() ? "请在列表中再选一次，或选择其他端口" : opened.Reason());
    return false;
  }
  d_->TellNotice(service);
  d_->open = true;
  d_->openBackend = port.backend;
  d_->openPort = port.id;
  d_->openOwn = port.own;
  // The other services are not needed while this port is open; their ports stay listed.
  for (auto& other : d_->backends) {
    if (other->index == port.backend || other->resting || !other->service->Rest()) continue;
    other->resting = true;
    d_->lostBackends.erase(other->index);  // not looked for while resting either
  }
  if (d_->lostBackends.empty()) d_->retryTimer.stop();
  return true;
}

QString TMidiInput::LastOpenError() const { return d_->lastOpenError; }

void TMidiInput::Start() {
  if (d_->open) d_->started.store(true, std::memory_order_release);
}

void TMidiInput::Stop() {
  if (d_->open) d_->started.store(false, std::memory_order_release);
}

bool TMidiInput::Close() {
  d_->lastCloseError.clear();
  if (!d_->open) return true;
  d_->started.store(false, std::memory_order_release);
  const Result closed = d_->backends[d_->openBackend]->service->Close();
  // The backend has stopped delivering, refusal or not: the consumer may empty the queue.
  d_->queue.Clear();
  d_->open = false;
  d_->notified = 0;
  // Asked again at the next listing or Open.
  for (auto& backend : d_->backends) backend->resting = false;
  if (!closed) {
    d_->lastCloseError = Readable(closed.Reason().empty() ? "无法关闭 MIDI 端口“" + d_->openPort.name + "”：请再试一次"
                                                          : closed.Reason());
  }
  return closed.Succeeded();
}

QString TMidiInput::LastCloseError() const { return d_->lastCloseError; }

bool TMidiInput::IsOpen() const { return d_->open; }

bool TMidiInput::IsStarted() const { return d_->open && d_->started.load(std::memory_order_acquire); }

std::unique_ptr<TMyMidiEvent> TMidiInput::TakeEvent() {
  if (!d_->open) return nullptr;
  auto event = std::make_unique<TMyMidiEvent>();
  if (!d_->queue.Pop(*event)) return nullptr;
  if (d_->notified > 0) --d_->notified;
  return event;
}

void TMidiInput::DeliverWaiting() {
  // Not from inside a delivery (a slot that edits the map): that one goes on by itself. The
  // wake-up keeps its own work (overflow, lost services) and finds the events taken.
  if (d_->delivering || !d_->open || d_->notified >= d_->queue.Size()) return;
  d_->Deliver();
}

std::uint16_t TMidiInput::SysexBufferSize() const { return d_->sysexBufferSize; }
void TMidiInput::SetSysexBufferSize(std::uint16_t size) { d_->sysexBufferSize = size; }
std::uint16_t TMidiInput::SysexBufferCount() const { return d_->sysexBufferCount; }
void TMidiInput::SetSysexBufferCount(std::uint16_t count) { d_->sysexBufferCount = count; }
std::uint16_t TMidiInput::Capacity() const { return static_cast<std::uint16_t>(MidiEventQueue::kCapacity); }

std::uint64_t TMidiInput::DroppedCount() const { return d_->queue.DroppedCount(); }
std::uint64_t TMidiInput::TruncatedCount() const { return d_->queue.TruncatedCount(); }

QStringList TMidiInput::UnavailableServices() const {
  QStringList lines;
  for (const auto& backend : d_->backends) {
    if (!backend->available) lines << QString::fromStdString(backend->reason);
  }
  return lines;
}

bool TMidiInput::ServiceAvailable(const std::string& api) const {
  for (const auto& backend : d_->backends) {
    if (backend->service->Api() == api) return backend->available;
  }
  return false;
}

}  // namespace vemo
