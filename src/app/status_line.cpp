// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_line.h"

namespace vemo {

namespace {

QString PortPart(const StatusFacts& f) {
  using Port = StatusFacts::Port;
  switch (f.port) {
    case Port::NoPorts:
      if (f.unavailableServices.isEmpty()) return QStringLiteral("没有 MIDI 输入端口：请连接设备或启动 MIDI 程序");
      return QStringLiteral("没有 MIDI 输入端口（%1）").arg(f.unavailableServices.join(u'；'));
    case Port::Open:
      return QStringLiteral("端口：%1").arg(f.portName);
    case Port::OpenFailed:
      if (f.portError.isEmpty()) return QStringLiteral("无法打开 %1").arg(f.portName);
      return QStringLiteral("无法打开 %1：%2").arg(f.portName, f.portError);
    case Port::Lost:
      if (!f.stoppedService.isEmpty()) {
        return QStringLiteral("%1 已停止：它再次运行时，端口 %2 会自动打开").arg(f.stoppedService, f.portName);
      }
      return QStringLiteral("%1 已断开：它回来后会自动打开，也可在列表中选择其他端口").arg(f.portName);
    case Port::None:
      break;
  }
  return QStringLiteral("未打开端口：请在列表中选择端口");
}

QString DroppedText(std::uint64_t dropped) { return QStringLiteral("已丢弃 %1 条消息").arg(dropped); }

}  // namespace

QString PortStatusText(const StatusFacts& facts) { return PortPart(facts); }

QString OutputStatusText(const StatusFacts& facts) {
  if (!facts.outputError.isEmpty()) return QStringLiteral("无法发送按键：%1").arg(facts.outputError);
  if (facts.paused) return QStringLiteral("已暂停：不发送按键，再点“暂停”继续");
  if (facts.frontRefusesKeys) {
    const QString window = facts.frontTitle.isEmpty() ? QStringLiteral("前台窗口")
                                                      : QStringLiteral("“%1”").arg(facts.frontTitle);
    return QStringLiteral("%1的权限比 vemo 高，收不到按键：请以管理员身份运行 vemo").arg(window);
  }
  if (!facts.outputLimitation.isEmpty()) return facts.outputLimitation;
  return QStringLiteral("按键：%1").arg(facts.outputName);
}

QStringList StatusNotices(const StatusFacts& facts) {
  QStringList notices;
  if (!facts.portNotice.isEmpty()) notices << facts.portNotice;
  if (!facts.settingsProblem.isEmpty()) notices << facts.settingsProblem;
  if (!facts.instanceProblem.isEmpty()) notices << facts.instanceProblem;
  if (!facts.keyGuardProblem.isEmpty()) notices << facts.keyGuardProblem;
  if (facts.dropped > 0) notices << DroppedText(facts.dropped);
  return notices;
}

QString NoteShiftText(const StatusFacts& facts) {
  if (facts.noteShift == 0) return {};
  return QStringLiteral("移调 %1%2").arg(facts.noteShift > 0 ? QStringLiteral("+") : QString()).arg(facts.noteShift);
}

QString TrayToolTip(const QString& title, const StatusFacts& facts) {
  QStringList lines{title, PortPart(facts)};
  if (facts.paused || !facts.outputError.isEmpty() || facts.frontRefusesKeys) lines << OutputStatusText(facts);
  if (facts.noteShift != 0) lines << NoteShiftText(facts);
  lines << StatusNotices(facts);
  return lines.join(u'\n');
}

QStringList StatusLineParts(const StatusFacts& facts) {
  QStringList parts;
  parts << PortPart(facts);
  if (!facts.portNotice.isEmpty()) parts << facts.portNotice;
  parts << OutputStatusText(facts);
  if (facts.noteShift != 0) parts << NoteShiftText(facts);
  if (!facts.settingsProblem.isEmpty()) parts << facts.settingsProblem;
  if (!facts.instanceProblem.isEmpty()) parts << facts.instanceProblem;
  if (!facts.keyGuardProblem.isEmpty()) parts << facts.keyGuardProblem;
  if (!facts.lastMessage.isEmpty()) parts << facts.lastMessage;
  if (facts.dropped > 0) parts << DroppedText(facts.dropped);
  return parts;
}

QString PortListPlaceholder(const StatusFacts& facts, bool listEmpty) {
  if (facts.port == StatusFacts::Port::Lost) return QStringLiteral("%1（已断开）").arg(facts.portName);
  if (listEmpty) return QStringLiteral("（没有端口）");
  return {};
}

QString OwnPortToolTip(const QString& serviceName) {
  return QStringLiteral("vemo 自己的输入端口：让其他程序连接到 %1").arg(serviceName);
}

QString SendFailedText() { return QStringLiteral("系统没有接受按键：请重新启动 vemo"); }

QString StatusLineText(const StatusFacts& facts) { return JoinedStatusLine(StatusLineParts(facts)); }

QString JoinedStatusLine(const QStringList& parts) { return parts.join(QString::fromUtf16(kStatusSeparator)); }

QString FittedStatusLine(const QStringList& parts, int width, const StatusLineMetrics& metrics) {
  const QString whole = JoinedStatusLine(parts);
  if (metrics.advance(whole) <= width || parts.size() < 2) return whole;
  const QString rest = QString::fromUtf16(kStatusSeparator) + JoinedStatusLine(parts.mid(1));
  const int room = width - metrics.advance(rest);
  if (room > metrics.advance(QStringLiteral("端口…"))) return metrics.elideRight(parts.first(), room) + rest;
  return metrics.elideRight(whole, width);
}

}  // namespace vemo
