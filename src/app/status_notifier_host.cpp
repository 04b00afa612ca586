// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_notifier_host.h"

#ifdef VEMO_WITH_QT_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>
#endif

namespace vemo {

bool StatusNotifierHostRegistered() {
#ifdef VEMO_WITH_QT_DBUS
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  if (!bus.interface()->isServiceRegistered(watcher).value()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
  constexpr int kTimeoutMs = 2000;
  const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, kTimeoutMs);
  return reply.isValid() && reply.value().variant().toBool();
#else
  return false;
#endif
}

}  // namespace vemo
