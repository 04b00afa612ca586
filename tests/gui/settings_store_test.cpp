// SPDX-License-Identifier: GPL-3.0-or-later
// The saved key map and port: what comes back after a restart, what a crash or a full disk
// leaves, and what happens to a file that cannot be used. Each test has a folder of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

#include "app/settings_store.h"
#include "gui_test_app.h"

namespace vemo {
namespace {

constexpr int kWaitMs = 5000;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  QString Dir() const { return folder.path() + QStringLiteral("/vemo"); }
  QString File() const { return Dir() + QStringLiteral("/settings.json"); }
  // Everything in the folder but the settings file itself.
  QStringList Others() const {
    QStringList names = QDir(Dir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeAll(QStringLiteral("settings.json"));
    return names;
  }

  QTemporaryDir folder;
};

TEST_F(SettingsStoreTest, TheFirstStartFindsNothingAndASavedMapAndPortComeBackExactly) {
  {
    SettingsStore store(Dir());
    EXPECT_FALSE(store.Load().has_value());
    EXPECT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();

    // What the window shows at start counts as saved: a change signal alone writes nothing.
    SavedSettings shown{QStringLiteral("43=a"), std::nullopt};
    store.SetSource([&] { return shown; });
    store.Changed();
    ASSERT_TRUE(store.Flush());
    EXPECT_FALSE(QFileInfo::exists(Dir())) << "nothing is written before something changed";

    shown = SavedSettings{QStringLiteral("43=z\n\n  44 = 甲\t\"\\\n"),
                          MidiPortId{"JACK", "a2j:USB 键盘 [20] (capture): \"in\""}};
    store.Changed();
    ASSERT_TRUE(store.Flush()) << store.Problem().toStdString();
    store.SetSource(nullptr);
  }
  SettingsStore again(Dir());
  const std::optional<SavedSettings> loaded = again.Load();
  ASSERT_TRUE(loaded.has_value()) << again.Problem().toStdString();
  EXPECT_EQ(loaded->keyMap, QStringLiteral("43=z\n\n  44 = 甲\t\"\\\n"));
  ASSERT_TRUE(loaded->port.has_value());
  EXPECT_EQ(loaded->port->api, "JACK");
  EXPECT_EQ(loaded->port->name, "a2j:USB 键盘 [20] (capture): \"in\"");
  EXPECT_TRUE(again.Problem().isEmpty());
  EXPECT_TRUE(Others().isEmpty()) << Others().join(u' ').toStdString();
}

TEST_F(SettingsStoreTest, AChangeIsSavedWithinTheDelayEvenWhileChangesKeepComing) {
  SettingsStore store(Dir());
  int text = 0;
  store.SetSource([&] { return SavedSettings{QString::number(text), std::nullopt}; });
  store.Changed();
  EXPECT_FALSE(QFileInfo::exists(File())) << "saved at once, not after the delay";

  // A change every 100 ms for three times the delay: the first save must not wait for a pause.
  bool savedWhileTyping = false;
  for (int i = 0; i < 30 && !savedWhileTyping; ++i) {
    ++text;
    store.Changed();
    QTest::qWait(100);
    savedWhileTyping = QFileInfo::exists(File());
  }
  EXPECT_TRUE(savedWhileTyping);
  ASSERT_TRUE(store.Flush());
  store.SetSource(nullptr);
  SettingsStore reader(Dir());
  EXPECT_EQ(reader.Load().value_or(SavedSettings{}).keyMap, QString::number(text));
}

TEST_F(SettingsStoreTest, AFileThatCannotBeUsedGivesNothingAndIsKeptAsideNotOverwritten) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut short", R"({"format": 1, "keyMap": "43=a\n44=)"},
      {"not JSON", "43=a\n44=s\n"},
      {"an array", "[1, 2]"},
      {"no key map", R"({"format": 1})"},
      {"key map not text", R"({"format": 1, "keyMap": 43})"},
      {"another format", R"({"format": 2, "keyMap": "43=a"})"},
      {"bad port", R"({"format": 1, "keyMap": "43=a", "port": {"api": "JACK"}})"},
      {"invalid UTF-8", QByteArray("{\"format\": 1, \"keyMap\": \"43=\xff\xfe\"}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(Dir()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Dir()));
    WriteAll(File(), c.bytes);

    SettingsStore store(Dir());
    QSignalSpy told(&store, &SettingsStore::ProblemChanged);
    EXPECT_FALSE(store.Load().has_value());
    EXPECT_EQ(told.count(), 1);
    ASSERT_EQ(Others().size(), 1) << Others().join(u' ').toStdString();
    const QString aside = Dir() + u'/' + Others().first();
    EXPECT_TRUE(Others().first().startsWith(QStringLiteral("settings.json.broken-")));
    EXPECT_EQ(ReadAll(aside), c.bytes);
    EXPECT_FALSE(QFileInfo::exists(File()));
    EXPECT_TRUE(store.Problem().contains(QDir::toNativeSeparators(aside))) << store.Problem().toStdString();
    EXPECT_TRUE(store.Problem().contains(QStringLiteral("默认键位表"))) << store.Problem().toStdString();

    // The next save writes a fresh file; the one set aside stays as it was.
    QString map = QStringLiteral("43=a");
    store.SetSource([&] { return SavedSettings{map, std::nullopt}; });
    map = QStringLiteral("43=q");
    store.Changed();
    EXPECT_TRUE(store.Flush());
    store.SetSource(nullptr);
    EXPECT_EQ(ReadAll(aside), c.bytes);
    EXPECT_EQ(SettingsStore(Dir()).Load().value_or(SavedSettings{}).keyMap, QStringLiteral("43=q"));
  }
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideToo) {
  ASSERT_TRUE(QDir().mkpath(File()));  // a folder where the file should be: cannot be read
  SettingsStore store(Dir());
  EXPECT_FALSE(store.Load().has_value());
  EXPECT_FALSE(store.Problem().isEmpty());
  ASSERT_EQ(Others().size(), 1);
  EXPECT_TRUE(QFileInfo(Dir() + u'/' + Others().first()).isDir());
}

// A disk that fills up while saving: the write fails half-way (RLIMIT_FSIZE stands in for a
// full disk, also for root), the previous file stays whole, and nothing half-written is left.
TEST_F(SettingsStoreTest, AFullDiskKeepsThePreviousFileAndTheNextSaveTriesAgain) {
  SettingsStore store(Dir());
  QString map = QStringLiteral("43=a\n");
  store.SetSource([&] { return SavedSettings{map, MidiPortId{"JACK", "keys"}}; });
  map = QStringLiteral("43=b\n");
  store.Changed();
  ASSERT_TRUE(store.Flush());
  const QByteArray before = ReadAll(File());

  struct sigaction ignore{};
  struct sigaction previousAction{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previousAction);  // EFBIG instead of a signal
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);

  map = QString(100000, u'x');
  store.Changed();
  const bool saved = store.Flush();

  setrlimit(RLIMIT_FSIZE, &previous);
  sigaction(SIGXFSZ, &previousAction, nullptr);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(store.Problem().startsWith(QStringLiteral("无法保存设置"))) << store.Problem().toStdString();
  EXPECT_EQ(ReadAll(File()), before);
  EXPECT_TRUE(Others().isEmpty()) << "left behind: " << Others().join(u' ').toStdString();

  // The change is still pending: the next flush (at exit, say) saves it.
  EXPECT_TRUE(store.Flush());
  EXPECT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();
  store.SetSource(nullptr);
  EXPECT_EQ(SettingsStore(Dir()).Load().value_or(SavedSettings{}).keyMap.size(), 100000);
}

TEST_F(SettingsStoreTest, WithoutAFolderNothingIsReadOrSavedAndTheUserIsTold) {
  SettingsStore store{QString()};
  EXPECT_FALSE(store.Load().has_value());
  EXPECT_FALSE(store.Problem().isEmpty());
  QString map;
  store.SetSource([&] { return SavedSettings{map, std::nullopt}; });
  map = QStringLiteral("43=a");
  store.Changed();
  EXPECT_FALSE(store.Flush());
  store.SetSource(nullptr);
}

}  // namespace
}  // namespace vemo
