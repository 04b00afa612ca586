// SPDX-License-Identifier: GPL-3.0-or-later
// The window's two languages: every text vemo shows has its English (the catalogue is checked
// against what lupdate finds in the sources now, and every Chinese text of the platform layer
// is one of its patterns), the English window shows no Chinese and the Chinese one no English,
// and the platform layer's real messages come out in English.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/exit_without_tray.h"
#include "app/key_map_editor_menu.h"
#include "app/key_map_highlighter.h"
#include "app/key_map_presets.h"
#include "app/keyboard_view.h"
#include "app/keyboard_window.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/platform_texts.h"
#include "gui_test_app.h"
#include "main_window_view.h"
#include "platform/keys/evdev_key_codes.h"
#include "platform/keys/key_output_choice.h"
#include "platform/keys/uinput_key_output.h"
#include "support/fake_midi_service.h"
#include "support/recording_key_output.h"

namespace vemo {
namespace {

// Chinese characters and the full-width punctuation that goes with them.
bool HasChinese(const QString& text) {
  static const QRegularExpression chinese(
      QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  return text.contains(chinese);
}

// source -> (translation, finished) of a .ts file.
std::map<QString, std::pair<QString, bool>> ReadTs(const QString& path) {
  std::map<QString, std::pair<QString, bool>> messages;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QString source;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"source") source = xml.readElementText();
    if (xml.name() == u"translation") {
      const bool finished = xml.attributes().value(QStringLiteral("type")).isEmpty();
      messages[source] = {xml.readElementText(), finished};
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

QSet<QString> Placeholders(const QString& text) {
  QSet<QString> found;
  static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
  for (auto it = placeholder.globalMatch(text); it.hasNext();) found << it.next().captured();
  return found;
}

TEST(Language, EveryTextInTheSourcesHasAFinishedEnglishTranslation) {
  const QString committed = QStringLiteral(VEMO_SOURCE_DIR "/src/app/translations/vemo_en.ts");
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString fresh = scratch.filePath(QStringLiteral("fresh.ts"));
  QStringList arguments{QStringLiteral("-silent"), QStringLiteral("-locations"),
                        QStringLiteral("none"),    QStringLiteral("-source-language"),
                        QStringLiteral("zh_CN"),   QStringLiteral("-target-language"),
                        QStringLiteral("en")};
  for (const QString& name : QDir(QStringLiteral(VEMO_SOURCE_DIR "/src/app")).entryList({"*.cpp", "*.h"})) {
    arguments << QStringLiteral(VEMO_SOURCE_DIR "/src/app/") + name;
  }
  arguments << QStringLiteral("-ts") << fresh;
  QProcess lupdate;
  lupdate.start(QStringLiteral(VEMO_LUPDATE), arguments);
  ASSERT_TRUE(lupdate.waitForFinished(120000)) << lupdate.errorString().toStdString();
  ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

  const auto found = ReadTs(fresh);
  const auto english = ReadTs(committed);
  ASSERT_GT(found.size(), 100u);
  for (const auto& [source, unused] : found) {
    SCOPED_TRACE(source.toStdString());
    const auto it = english.find(source);
    ASSERT_NE(it, english.end()) << "not in vemo_en.ts: build the target update_translations and translate it";
    const auto& [translation, finished] = it->second;
    EXPECT_TRUE(finished && !translation.isEmpty()) << "no finished English translation";
    EXPECT_FALSE(HasChinese(translation)) << translation.toStdString();
    // The source is the Chinese text: an English text there would show in the Chinese window.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    EXPECT_TRUE(HasChinese(source) || !source.contains(letters));
    EXPECT_EQ(Placeholders(translation), Placeholders(source)) << translation.toStdString();
  }
  // Nothing translated that no longer exists.
  for (const auto& [source, unused] : english) EXPECT_TRUE(found.contains(source)) << source.toStdString();
}

// lupdate sees only what is marked: a Chinese QStringLiteral would show in the English window.
TEST(Language, NoChineseTextOfTheAppIsLeftUnmarked) {
  static const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"((?:[^\"\\\\]|\\\\.)*)\""));
  // No texts: a font's own name, and the pattern that takes Chinese platform texts apart.
  static const QSet<QString> names{QStringLiteral("微软雅黑"), QStringLiteral("^([A-Za-z0-9 ()]+)：(.+)$")};
  QDirIterator files(QStringLiteral(VEMO_SOURCE_DIR "/src/app"), {"*.cpp", "*.h"}, QDir::Files);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int lineNumber = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
      ++lineNumber;
      for (auto it = literal.globalMatch(line); it.hasNext();) {
        const QString text = it.next().captured(1);
        EXPECT_TRUE(!HasChinese(text) || names.contains(text))
            << file.fileName().toStdString() << ":" << lineNumber << ": \"" << text.toStdString()
            << "\" is not in QCoreApplication::translate(\"vemo\", ...)";
      }
    }
  }
}

TEST(Language, EveryChineseTextOfThePlatformLayerIsATranslatedPattern) {
  QStringList patterns;
  for (const char* pattern : PlatformTextPatterns()) patterns << QString::fromUtf8(pattern);
  // A string literal and the comment that may follow it on the line.
  static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
  static const QRegularExpression specifier(QStringLiteral("%[-+ #0-9.]*(?:l|ll|z)?[a-zA-Z]"));
  int checked = 0;
  QDirIterator files(QStringLiteral(VEMO_SOURCE_DIR "/src/platform"), {"*.cpp", "*.h"}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int lineNumber = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
      ++lineNumber;
      const QString code =
          line.trimmed().startsWith(QStringLiteral("//")) ? QString() : line.section(QStringLiteral("  // "), 0, 0);
      for (auto it = literal.globalMatch(code); it.hasNext();) {
        const QString text = it.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        if (!HasChinese(text)) continue;
        // What the code puts in (printf's %04X and such) is %1 in the pattern: each piece apart.
        for (const QString& piece : text.split(specifier, Qt::SkipEmptyParts)) {
          ++checked;
          EXPECT_TRUE(
              std::any_of(patterns.begin(), patterns.end(), [&](const QString& p) { return p.contains(piece); }))
              << file.fileName().toStdString() << ":" << lineNumber << ": \"" << piece.toStdString()
              << "\" is in no pattern of src/app/platform_texts.cpp";
        }
      }
    }
  }
  EXPECT_GT(checked, 40);
}

TEST(Language, ThePlatformLayersRealMessagesComeOutInEnglish) {
  test::EnsureApplication();
  const InstalledLanguage english(Language::English);
  ASSERT_EQ(CurrentLanguage(), Language::English) << "the English catalogue is missing from the program";
  auto english_of = [](const std::string& text) { return TranslatedPlatformText(QString::fromStdString(text)); };

  EXPECT_EQ(english_of(UinputErrorText(EACCES, "/dev/uinput")),
            "No right to write to /dev/uinput, which sending keys through uinput needs. To allow it: copy "
            "packaging/60-vemo-uinput.rules to /etc/udev/rules.d/, run “sudo udevadm control --reload-rules && sudo "
            "udevadm trigger”, add yourself to the input group (“sudo usermod -aG input $USER”), then log in again.");
  EXPECT_EQ(english_of(NotSendableKeyError(0x0105)),
            "the virtual key 0x0105 is no key vemo can send: use digits, letters or {key names} in the key map");
  // The reasons of every output tried, one after the other.
  const std::unique_ptr<KeyOutput> none =
      ChooseKeyOutput({KeyBackend::XTest, KeyBackend::Uinput}, [](KeyBackend) { return nullptr; });
  const QString reasons = english_of(none->LastError());
  EXPECT_FALSE(HasChinese(reasons)) << reasons.toStdString() << " from " << none->LastError();
  for (int error : {ENOENT, ENODEV, ENOTTY, EIO}) {
    const QString text = english_of(UinputErrorText(error, "/dev/uinput"));
    EXPECT_FALSE(HasChinese(text)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/dev/uinput"))) << text.toStdString();
  }
  EXPECT_EQ(reasons, "XTest: not on this system. uinput: not on this system.");
  // A name inside a message stays as it is: the port's owner mark, the JACK connection undone.
  EXPECT_EQ(TranslatedPlatformText(QStringLiteral("keys（其他用户的端口）")), "keys (another user’s port)");
  EXPECT_EQ(TranslatedPlatformText(QStringLiteral("已断开 a2j:keys 自行接入 vemo 的连接：要用它，请在列表中选择它")),
            "Removed the connection that a2j:keys made to vemo by itself: to use it, choose it in the list");
  // What matches no pattern is shown as it came; in Chinese everything is.
  EXPECT_EQ(TranslatedPlatformText(QStringLiteral("新的消息：x")), "新的消息：x");
}

// The lines that are not comments, in order.
QStringList MapLines(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split(u'\n')) {
    if (!line.trimmed().startsWith(u'#')) lines << line;
  }
  return lines;
}

TEST(Language, TheEnglishReadyMadeMapsAreTheChineseOnesWithEnglishComments) {
  test::EnsureApplication();
  for (const KeyMapPreset& preset : KeyMapPresets()) {
    SCOPED_TRACE(preset.resource.toStdString());
    const QString chinese = KeyMapPresetText(preset);
    QString english;
    QString title;
    {
      const InstalledLanguage language(Language::English);
      english = KeyMapPresetText(preset);
      title = KeyMapPresetTitle(preset);
    }
    ASSERT_FALSE(english.isEmpty());
    EXPECT_NE(english, chinese);
    EXPECT_EQ(MapLines(english), MapLines(chinese));
    EXPECT_FALSE(HasChinese(english)) << english.toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("# Sources: ")));
    EXPECT_FALSE(HasChinese(title)) << title.toStdString();
    EXPECT_EQ(KeyMapPresetTitle(preset), preset.title);  // the Chinese window's
  }
}

// Every text a window shows: its widgets' texts, tool tips, titles and placeholders, the
// actions of its menus.
QStringList ShownTexts(QWidget& root) {
  QStringList texts{root.windowTitle(), root.toolTip()};
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    texts << widget->toolTip() << widget->windowTitle();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* box = qobject_cast<QComboBox*>(widget)) texts << box->placeholderText();
  }
  for (QAction* action : root.findChildren<QAction*>()) texts << action->text() << action->toolTip();
  texts.removeAll(QString());
  return texts;
}

class LanguageWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  // Builds the window with a port that fails to open and a map with a bad line, opens the
  // keyboard view and clicks a key, and gathers what it all shows.
  QStringList Gather() {
    midi = std::make_shared<test::FakeMidiService>(std::vector<std::string>{"keys"}, "SCRIPT");
    midi->FailOpen("keys", "端口已不在：请重新连接设备，或在列表中选择其他端口");
    form = std::make_unique<TForm1>(output, test::QuietWindowOptions(midi->Backend()));
    test::MainWindowView ui(*form);
    form->show();
    ui.txtMap->setPlainText(QStringLiteral("43=a\n43=b\n5=x\n3d=+1"));
    KeyboardWindow* keyboard = form->ShowKeyboardView();
    QTest::mouseClick(keyboard->View(), Qt::LeftButton, {}, keyboard->View()->KeyRect(0x3D).center());

    QStringList texts = ShownTexts(*form) + ShownTexts(*keyboard);
    texts << form->StatusText() << keyboard->ClickedText();
    for (int line = 1; line <= 2; ++line) texts << ui.txtMapMarks->ToolTipAt(line, 0);
    for (int note : {0x3D, 0x3C})
      texts << NoteKeyToolTip(note, keyboard->View()->Keys()[static_cast<std::size_t>(note)]);
    const std::unique_ptr<QMenu> menu = ui.txtMapMenu->CreateMenu();
    for (QAction* action : menu->actions()) {
      texts << action->text();
      if (action->menu() != nullptr) {
        for (QAction* entry : action->menu()->actions()) texts << entry->text();
      }
    }
    const std::unique_ptr<QMessageBox> noTray = MakeExitWithoutTrayBox();
    texts << noTray->text() << noTray->informativeText();
    for (QAbstractButton* button : noTray->buttons()) texts << button->text();
    texts.removeAll(QString());
    return texts;
  }

  void TearDown() override { form.reset(); }

  test::RecordingKeyOutput output;
  std::shared_ptr<test::FakeMidiService> midi;
  std::unique_ptr<TForm1> form;
};

TEST_F(LanguageWindowTest, TheEnglishWindowShowsNoChinese) {
  const InstalledLanguage english(Language::English);
  const QStringList texts = Gather();
  EXPECT_GT(texts.size(), 20);
  for (const QString& text : texts) EXPECT_FALSE(HasChinese(text)) << text.toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("MIDI port:")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Keyboard view")));
  EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral(
      "Cannot open keys: The port is gone: connect the device again, or choose another port in the list")))
      << form->StatusText().toStdString();
}

TEST_F(LanguageWindowTest, TheChineseWindowShowsNoEnglish) {
  const InstalledLanguage chinese(Language::Chinese);
  const QStringList texts = Gather();
  // Names stay as they are everywhere: the program's, the port's, keys and notes.
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  static const QSet<QString> names{"VEMO",      "vemo",         "keys",         "MIDI",  "Midi",  "Shift",
                                   "Roblox",    "JACK",         "AppIndicator", "GNOME", "gnome", "shell",
                                   "extension", "appindicator", "RECORDING",    "Space", "Enter", "Left",
                                   "cc",        "pc",           "SCRIPT",       "recording",    "Ctrl"};
  for (const QString& text : texts) {
    for (auto it = word.globalMatch(text); it.hasNext();) {
      const QString found = it.next().captured();
      EXPECT_TRUE(names.contains(found)) << "\"" << found.toStdString() << "\" in: " << text.toStdString();
    }
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("Midi输入端口：")));
  EXPECT_TRUE(texts.contains(QStringLiteral("键盘视图")));
}

}  // namespace
}  // namespace vemo
