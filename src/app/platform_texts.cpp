// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform_texts.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>
#include <vector>

#include "app/language.h"

namespace vemo {

namespace {

// Most specific first: the first pattern that matches a whole message is taken.
constexpr std::array kPatterns = {
    // x11/x11_private_display.cpp
    QT_TRANSLATE_NOOP("vemo", "没有 X 显示：DISPLAY 未设置，请在桌面会话中运行 vemo"),
    QT_TRANSLATE_NOOP("vemo", "无法连接 X 显示“%1”：请确认 X 服务器正在运行，且当前用户有权连接"),
    // midi/winmm_backend.cpp
    QT_TRANSLATE_NOOP("vemo", "WinMM MIDI 不可用：这个版本的 RtMidi 不支持它"),
    QT_TRANSLATE_NOOP("vemo", "Windows MIDI 不可用：请检查 MIDI 驱动（%1）"),
    QT_TRANSLATE_NOOP("vemo", "端口已不在：请重新连接设备，或在列表中选择其他端口"),
    QT_TRANSLATE_NOOP("vemo", "WinMM 拒绝打开它：请在列表中再选一次，或选择其他端口（%1）"),
    QT_TRANSLATE_NOOP("vemo", "WinMM 无法关闭 MIDI 端口：请再试一次（%1）"),
    // midi/jack_backend.cpp
    QT_TRANSLATE_NOOP("vemo", "JACK 未运行：启动 JACK 服务后，vemo 会自动连接"),
    QT_TRANSLATE_NOOP("vemo", "JACK 没有运行 vemo 的客户端：请重新启动 JACK 服务"),
    QT_TRANSLATE_NOOP("vemo", "JACK 服务没有响应：它恢复后，vemo 会自动重新连接；否则请重新启动 JACK 服务"),
    QT_TRANSLATE_NOOP("vemo", "JACK 拒绝了 vemo 的客户端：请重新启动 JACK 服务（status %1）"),
    QT_TRANSLATE_NOOP("vemo", "JACK 拒绝了 vemo 的 MIDI 输入端口：请重新启动 JACK 服务"),
    QT_TRANSLATE_NOOP("vemo", "JACK 拒绝运行 vemo 的客户端：请重新启动 JACK 服务"),
    QT_TRANSLATE_NOOP("vemo", "JACK 无法连接它：请在列表中再选一次，或重新启动 JACK 服务"),
    QT_TRANSLATE_NOOP("vemo", "JACK 拒绝了 vemo 自己的 MIDI 端口：请重新启动 JACK 服务"),
    QT_TRANSLATE_NOOP("vemo", "已断开 %1 自行接入 vemo 的连接：要用它，请在列表中选择它"),
    // midi/midi_input.cpp, midi/midi_backend.h
    QT_TRANSLATE_NOOP("vemo", "没有 MIDI 输入端口：请连接 MIDI 设备或启动 MIDI 程序，端口出现后会自动打开"),
    QT_TRANSLATE_NOOP("vemo", "请在列表中再选一次，或选择其他端口"),
    QT_TRANSLATE_NOOP("vemo", "无法关闭 MIDI 端口“%1”：请再试一次"),
    QT_TRANSLATE_NOOP("vemo", "%1 已停止：它再次运行时，vemo 会自动重新连接"),
    QT_TRANSLATE_NOOP("vemo", "%1 不能提供 vemo 自己的 MIDI 端口：请选择其他端口"),
    QT_TRANSLATE_NOOP("vemo", "%1（其他用户的端口）"),
    // midi/midi_wakeup_*.cpp
    QT_TRANSLATE_NOOP("vemo", "无法创建 MIDI 唤醒描述符：请关闭一些程序后重新启动 vemo（errno %1）"),
    QT_TRANSLATE_NOOP("vemo", "无法创建 MIDI 唤醒事件：请关闭一些程序后重新启动 vemo（error %1）"),
    // timer/precise_timer_*.cpp
    QT_TRANSLATE_NOOP("vemo", "无法创建按键计时器：请关闭一些程序后重新启动 vemo（errno %1）"),
    QT_TRANSLATE_NOOP("vemo", "无法创建按键计时器：请关闭一些程序后重新启动 vemo（error %1）"),
    // midi/alsa_backend.cpp
    QT_TRANSLATE_NOOP("vemo", "ALSA MIDI 不可用：没有音序器设备，请加载 snd-seq 内核模块（sudo modprobe snd-seq）"),
    QT_TRANSLATE_NOOP("vemo", "ALSA MIDI 不可用：无权访问 /dev/snd/seq，请把用户加入 audio 组后重新登录"),
    QT_TRANSLATE_NOOP("vemo", "ALSA MIDI 不可用：无法打开音序器，请确认 ALSA 正常后重新启动 vemo（%1）"),
    QT_TRANSLATE_NOOP("vemo", "ALSA MIDI 不可用：请重新启动 vemo（%1）"),
    QT_TRANSLATE_NOOP("vemo", "音序器拒绝了 vemo 的端口"),
    QT_TRANSLATE_NOOP("vemo", "无法打开端口“%1”：请重新连接设备，或在列表中选择其他端口（%2）"),
    QT_TRANSLATE_NOOP("vemo", "无法提供 vemo 自己的 MIDI 端口：请重新启动 vemo"),
    QT_TRANSLATE_NOOP("vemo", "无法关闭 MIDI 端口：请重新启动 vemo（%1）"),
    // files/, instance/
    QT_TRANSLATE_NOOP("vemo", "不是普通文件"),
    QT_TRANSLATE_NOOP("vemo", "无法接收结束信号：请重新启动 vemo（%1）"),
    QT_TRANSLATE_NOOP("vemo", "路径太长：%1"),
    QT_TRANSLATE_NOOP("vemo", "Windows 没有给出窗口消息，请重新启动 vemo（RegisterWindowMessage: Windows error %1）"),
    QT_TRANSLATE_NOOP("vemo", "无法接收暂停信号：在终端按 Ctrl+Z 时按住的键不会松开，暂停前请先松开所有琴键（%1）"),
    // shortcuts/global_shortcuts_*.cpp
    QT_TRANSLATE_NOOP("vemo", "此键盘布局中没有这个键"),
    QT_TRANSLATE_NOOP("vemo", "另一个程序已占用这个快捷键：请换一个"),
    QT_TRANSLATE_NOOP("vemo", "Wayland 桌面不允许全局快捷键：请用键位表中的 {Play} {Pause} {Stop}"),
    // keys/*_key_guard.cpp, keys/*_key_record.cpp
    QT_TRANSLATE_NOOP("vemo",
                      "无法启动按键守护进程：若 vemo 被强行结束，按住的键不会松开；请重新启动 vemo"
                      "（Windows names no temporary folder）"),
    QT_TRANSLATE_NOOP("vemo", "无法启动按键守护进程：若 vemo 被强行结束，按住的键不会松开；请重新启动 vemo（%1）"),
    QT_TRANSLATE_NOOP("vemo", "无法记录按住的键：若 vemo 被强行结束，按住的键不会松开；请检查临时文件夹（%1）"),
    QT_TRANSLATE_NOOP("vemo",
                      "无法记录按住的键：若 vemo 与它的守护进程一起被强行结束，按住的键不会松开；"
                      "请检查 $XDG_RUNTIME_DIR（%1）"),
    // keys/evdev_key_codes.h
    QT_TRANSLATE_NOOP("vemo", "虚拟键 0x%1 不是 vemo 能发送的键：请在键位表中使用数字、字母或 {键名}"),
    // keys/uinput_key_output.cpp
    QT_TRANSLATE_NOOP("vemo",
                      "%1 不存在：uinput 内核模块没有加载。请用“sudo modprobe uinput”加载"
                      "（每次开机自动加载：“echo uinput | sudo tee /etc/modules-load.d/uinput.conf”）。%2"),
    QT_TRANSLATE_NOOP("vemo", "无权写入 %1，通过 uinput 发送按键需要它。%2"),
    QT_TRANSLATE_NOOP("vemo", "%1 存在，但内核没有 uinput 驱动：请用“sudo modprobe uinput”加载。%2"),
    QT_TRANSLATE_NOOP("vemo",
                      "授权方法：把 packaging/60-vemo-uinput.rules 复制到 /etc/udev/rules.d/，运行 "
                      "“sudo udevadm control --reload-rules && sudo udevadm trigger”，把自己加入 input 组"
                      "（“sudo usermod -aG input $USER”），然后重新登录。"),
    QT_TRANSLATE_NOOP("vemo", "%1 不是 uinput 设备：请检查该路径"),
    QT_TRANSLATE_NOOP("vemo", "无法通过 %1 创建虚拟键盘：请检查 uinput 的设置（%2）"),
    QT_TRANSLATE_NOOP("vemo", "写入 %1 失败：请检查 uinput 的设置（%2）"),
    QT_TRANSLATE_NOOP("vemo", "按键：uinput，按美式键盘的键位（找不到键盘布局：可在 %1 中设置 XKBLAYOUT）"),
    // keys/send_input_key_output.cpp
    QT_TRANSLATE_NOOP("vemo",
                      "按键没有送达：Windows 不让按键进入以更高权限（例如管理员）运行的程序的窗口，"
                      "请以与该程序相同的权限运行 vemo（SendInput: %1）"),
    // keys/xtest_key_output.cpp
    QT_TRANSLATE_NOOP("vemo", "X 服务器“%1”没有发送按键所需的 XTEST 扩展：请在启用 XTEST 的 X 服务器上运行 vemo"),
    QT_TRANSLATE_NOOP("vemo", "与 X 显示“%1”的连接已断开：vemo 会自动重新连接"),
    QT_TRANSLATE_NOOP("vemo", "X 显示“%1”的键盘布局没有 %2 键：请换用带有该键的键盘布局"),
    // keys/key_output_choice.cpp: the outputs passed over, "NAME：why。" one after the other
    QT_TRANSLATE_NOOP("vemo",
                      "按键只能送到 X11（XWayland）窗口，Wayland 程序收不到：请安装 vemo 的 .deb 软件包"
                      "（它允许本机用户使用 /dev/uinput）或按说明设置 uinput，然后重新启动 vemo"),
    QT_TRANSLATE_NOOP("vemo",
                      "按键只能送到 X11（XWayland）窗口，Wayland 程序收不到：请安装 vemo 的 .deb 软件包"
                      "（它允许本机用户使用 /dev/uinput）或按说明设置 uinput，然后重新启动 vemo（%1）"),
    QT_TRANSLATE_NOOP("vemo", "不可用"),
    QT_TRANSLATE_NOOP("vemo", "本系统没有"),
};

// How messages that no pattern matches as a whole are taken apart: a sentence, and a reason
// after a name ("XTest：不可用").
const char* const kSentence = QT_TRANSLATE_NOOP("vemo", "%1。");
// The full-width colon is part of the pattern, so a translation brings its own punctuation. The
// name goes in as it came; only the reason is translated.
const char* const kNamedReason = QT_TRANSLATE_NOOP("vemo", "%1：%2");

// One entry of kPatterns ready for matching. `source` points at the literal itself, which lives as
// long as the program, and is also the key Qt looks the translation up by, so it must stay byte
// for byte what QT_TRANSLATE_NOOP marked.
struct CompiledPattern {
  QRegularExpression regex;
  const char* source;
};

// Built once, at the first message that needs translating, and kept in the order of kPatterns,
// since Translated takes the first match. Nothing here depends on the language, so the list
// survives a change of language; the translation is looked up per message.
const std::vector<CompiledPattern>& Compiled() {
  static const std::vector<CompiledPattern> compiled = [] {
    std::vector<CompiledPattern> list;
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    for (const char* source : kPatterns) {
      const QString text = QString::fromUtf8(source);
      QString regex = QStringLiteral("^");
      qsizetype at = 0;
      for (QRegularExpressionMatchIterator it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The literal text is escaped because the patterns hold characters a regex would act on,
        // such as the "$" of "$XDG_RUNTIME_DIR" or the "+" of "Ctrl+Z". Groups are numbered by
        // position, not by the digit after "%", so a Chinese pattern must use %1, %2 in rising
        // order, once each. A translation may reorder them, as Filled goes by the digit.
        regex += QRegularExpression::escape(text.mid(at, match.capturedStart() - at)) + QStringLiteral("(.*?)");
        at = match.capturedEnd();
      }
      regex += QRegularExpression::escape(text.mid(at)) + QStringLiteral("$");
      // The dot must match line breaks too, or a message with a reason of several lines put in
      // would match no pattern.
      list.push_back({QRegularExpression(regex, QRegularExpression::DotMatchesEverythingOption), source});
    }
    return list;
  }();
  return compiled;
}

// "%1".."%9" of `pattern` replaced by `parts` at once, so that a part holding "%2" stays so.
QString Filled(const QString& pattern, const QStringList& parts) {
  // One pass over the pattern, and what is put in is not scanned again. QString::arg called part
  // by part would look for markers in the parts already inserted.
  QString filled;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
      const qsizetype index = pattern[i + 1].unicode() - u'1';
      // A marker without a part stays as written: "%3" with two parts is copied as its two
      // characters. A "%" at the end or before another character is copied as well.
      if (index < parts.size()) {
        filled += parts[index];
        ++i;
        continue;
      }
    }
    filled += pattern[i];
  }
  return filled;
}

// Tries three readings in turn: the whole text as one pattern, then sentences split at "。", then
// "name：reason". The whole comes first because some patterns hold a "。" of their own.
// "XTest：不可用。uinput：不可用。" matches no pattern, so it is split after the first "。"; each half loses
// its "。", is read as a name with the reason "不可用", and is put together again from translated
// pieces.
QString Translated(const QString& text, int depth) {
  // Recursion ends here: an empty capture has nothing to translate, and text reached at depth 9 is
  // shown as it came. Every further sentence costs one level, so the tail of a very long chain
  // stays Chinese.
  if (text.isEmpty() || depth > 8) return text;
  for (const CompiledPattern& pattern : Compiled()) {
    const QRegularExpressionMatch match = pattern.regex.match(text);
    if (!match.hasMatch()) continue;
    QStringList parts;
    // What was put in may be a platform message itself, such as a reason in brackets, so it goes
    // through the same steps. A path or a port name normally matches nothing and comes back
    // unchanged.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) parts << Translated(match.captured(i), depth + 1);
    return Filled(QCoreApplication::translate("vemo", pattern.source), parts);
  }
  // Messages one after the other ("XTest：不可用。uinput：…。"): each on its own.
  const qsizetype end = text.indexOf(u'。');
  // Only a "。" with text after it splits. The left half keeps its "。", so its own call ends up in
  // the branch below; the right half may hold more sentences and is split further.
  if (end >= 0 && end + 1 < text.size()) {
    return Translated(text.left(end + 1), depth + 1) + u' ' + Translated(text.mid(end + 1), depth + 1);
  }
  if (end >= 0) {
    const QString sentence = text.chopped(1);
    const QString translated = Translated(sentence, depth + 1);
    // An unchanged sentence means nothing in it was recognised. The text is then returned with its
    // Chinese full stop, rather than Chinese words with the translation's punctuation.
    if (translated != sentence) return Filled(QCoreApplication::translate("vemo", kSentence), {translated});
    return text;
  }
  // The name may hold only ASCII letters, digits, spaces and brackets. This keeps a Chinese
  // sentence that happens to contain "：" from being taken for a name and its reason.
  static const QRegularExpression named(QStringLiteral("^([A-Za-z0-9 ()]+)：(.+)$"),
                                        QRegularExpression::DotMatchesEverythingOption);
  if (const QRegularExpressionMatch match = named.match(text); match.hasMatch()) {
    return Filled(QCoreApplication::translate("vemo", kNamedReason),
                  {match.captured(1), Translated(match.captured(2), depth + 1)});
  }
  return text;
}

}  // namespace

// The language is asked on every call, so text already on show has to be translated again from the
// Chinese original after a change of language. Feeding a translated text back in would match no
// pattern.
QString TranslatedPlatformText(const QString& text) {
  if (CurrentLanguage() == Language::Chinese) return text;
  return Translated(text, 0);
}

// One result per text, in the same order, so callers can pair them by index.
QStringList TranslatedPlatformTexts(const QStringList& texts) {
  QStringList translated;
  for (const QString& text : texts) translated << TranslatedPlatformText(text);
  return translated;
}

// The view is of a constant array with static storage, so it stays valid for the whole run.
std::span<const char* const> PlatformTextPatterns() { return kPatterns; }

}  // namespace vemo
