// SPDX-License-Identifier: GPL-3.0-or-later
// A window that writes every key event it receives to a log file, one line each, as a program
// on the desktop sees them: "+a 38" a press, "-a 38" a release, "*a 38" a press that the
// window system or the client repeated (a key held down), then the text typed and the native
// key code (X11/xkb numbering). "focus-in" and "focus-out" when it gains or loses the keyboard.
//   vemo_key_log_window TITLE LOGFILE
// Runs on whichever Qt platform plugin it is given (wayland: a native Wayland client, whose
// toolkit repeats a held key itself; xcb: an X client, repeated by the X server).
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRasterWindow>
#include <QTextStream>

namespace {

class KeyLogWindow : public QRasterWindow {
 public:
  explicit KeyLogWindow(const QString& logPath) : log_(logPath) {
    log_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override { Write(event->isAutoRepeat() ? '*' : '+', event); }
  void keyReleaseEvent(QKeyEvent* event) override {
    if (!event->isAutoRepeat()) Write('-', event);  // a repeat is a release and a press: count the press
  }
  void focusInEvent(QFocusEvent*) override { WriteLine(QStringLiteral("focus-in")); }
  void focusOutEvent(QFocusEvent*) override { WriteLine(QStringLiteral("focus-out")); }

 private:
  void Write(char kind, const QKeyEvent* event) {
    QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint()) text = QStringLiteral("key%1").arg(event->key(), 0, 16);
    WriteLine(QStringLiteral("%1%2 %3").arg(QChar(kind)).arg(text).arg(event->nativeScanCode()));
  }
  void WriteLine(const QString& line) { log_.write((line + QLatin1Char('\n')).toUtf8()); }

  QFile log_;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) return 2;
  KeyLogWindow window(QString::fromLocal8Bit(argv[2]));
  window.setTitle(QString::fromLocal8Bit(argv[1]));
  window.resize(320, 200);
  window.show();
  return QGuiApplication::exec();
}
