// SPDX-License-Identifier: GPL-3.0-or-later
// The saved key map and port: what comes back after a restart, what a crash or a full disk
// leaves, and what happens to a file that cannot be used. Each test has a folder of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A small file system of the test's own (tmpfs, which needs root) mounted over `folder` for
// the object's lifetime, and filled up to its last byte on demand.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const QString& folder) : folder_(QFile::encodeName(folder).toStdString()) {
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=256k,mode=0700") == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_ && umount2(folder_.c_str(), 0) != 0) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

  // Writes a filler file until the file system refuses even a byte.
  bool Fill() {
    const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }
  void Free() { unlink(Filler().c_str()); }

 private:
  std::string Filler() const { return folder_ + "/filler"; }

  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

class SettingsStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  QString Dir() const { return folder.path() + QStringLiteral("/vemo"); }
  QString File() const { return Dir() + QStringLiteral("/settings.json"); }
  // Everything in the folder but the settings file itself.
  QStringList Others() const {
    QStringList names =
        QDir(Dir()).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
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

// The port's owner is part of its identity and comes back with it; a file of an earlier
// version, which has none, gives the port without an owner.
TEST_F(SettingsStoreTest, ThePortsOwnerComesBackAndAnOlderFileHasNone) {
  {
    SettingsStore store(Dir());
    SavedSettings shown{QStringLiteral("43=a"), std::nullopt};
    store.SetSource([&] { return shown; });
    shown.port = MidiPortId{"ALSA", "VirMIDI 0-0", "card 0"};
    store.Changed();
    ASSERT_TRUE(store.Flush()) << store.Problem().toStdString();
    store.SetSource(nullptr);
  }
  std::optional<SavedSettings> loaded = SettingsStore(Dir()).Load();
  ASSERT_TRUE(loaded.has_value() && loaded->port.has_value());
  EXPECT_EQ(*loaded->port, (MidiPortId{"ALSA", "VirMIDI 0-0", "card 0"}));

  WriteAll(File(), R"({"format": 1, "keyMap": "43=a", "port": {"api": "ALSA", "name": "VirMIDI 0-0"}})");
  loaded = SettingsStore(Dir()).Load();
  ASSERT_TRUE(loaded.has_value() && loaded->port.has_value());
  EXPECT_EQ(*loaded->port, (MidiPortId{"ALSA", "VirMIDI 0-0"}));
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
      {"owner not text", R"({"format": 1, "keyMap": "43=a", "port": {"api": "ALSA", "name": "x", "owner": 5}})"},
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

// The file player's settings come back with the map; values that make no sense in the file
// are read as the defaults, and the map stays.
TEST_F(SettingsStoreTest, ThePlayersSettingsComeBackAndNonsenseInThemIsTheDefault) {
  {
    SettingsStore store(Dir());
    SavedSettings settings{QStringLiteral("43=a"), std::nullopt,
                           PlayerSettings{QStringLiteral("/songs/甲.mid"), 150, -5, 0,
                                          {QStringLiteral("Alt+P"), QString(), QStringLiteral("Ctrl+F12")}}};
    store.SetSource([&] { return settings; });
    settings.player.speed = 175;
    store.Changed();
    ASSERT_TRUE(store.Flush()) << store.Problem().toStdString();
    store.SetSource(nullptr);
  }
  const std::optional<SavedSettings> loaded = SettingsStore(Dir()).Load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->player == (PlayerSettings{QStringLiteral("/songs/甲.mid"), 175, -5, 0,
                                                {QStringLiteral("Alt+P"), QString(), QStringLiteral("Ctrl+F12")}}));

  WriteAll(File(), R"({"format": 1, "keyMap": "43=b", "player": {"file": 7, "speed": 500, "transpose": "x",
                       "countdown": -1, "shortcuts": ["Alt+P"]}})");
  const std::optional<SavedSettings> nonsense = SettingsStore(Dir()).Load();
  ASSERT_TRUE(nonsense.has_value());
  EXPECT_EQ(nonsense->keyMap, QStringLiteral("43=b"));
  EXPECT_TRUE(nonsense->player == PlayerSettings{});
  EXPECT_TRUE(Others().isEmpty()) << Others().join(u' ').toStdString();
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
  const bool saved = store.Flush().Succeeded();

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

// A full disk fails the write of a small file only when its buffer is flushed, inside the
// commit: the previous file must stay whole all the same, and the user must be told.
TEST_F(SettingsStoreTest, OnAFullFileSystemTheSaveFailsAndThePreviousFileStaysWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  SmallFileSystem disk(folder.path());
  ASSERT_TRUE(disk.Mounted()) << disk.Error();
  ASSERT_TRUE(QDir().mkpath(Dir()));
  {
    SettingsStore store(Dir());
    QString map = QStringLiteral("43=a\n");
    store.SetSource([&] { return SavedSettings{map, MidiPortId{"JACK", "keys"}}; });
    for (int i = 0; i < 200; ++i) map += QStringLiteral("%1=b\n").arg(i % 256, 2, 16, QChar(u'0'));
    store.Changed();
    ASSERT_TRUE(store.Flush()) << store.Problem().toStdString();
    const QByteArray before = ReadAll(File());
    const QString savedMap = map;
    ASSERT_GT(before.size(), 1000);

    ASSERT_TRUE(disk.Fill());
    map = QStringLiteral("43=z\n");
    store.Changed();
    EXPECT_FALSE(store.Flush());
    EXPECT_TRUE(store.Problem().startsWith(QStringLiteral("无法保存设置"))) << store.Problem().toStdString();
    EXPECT_EQ(ReadAll(File()), before);
    EXPECT_TRUE(Others().isEmpty()) << "left behind: " << Others().join(u' ').toStdString();
    // The next start finds the map saved before.
    EXPECT_EQ(SettingsStore(Dir()).Load().value_or(SavedSettings{}).keyMap, savedMap);

    // Room again: the change still pending is saved by the next flush.
    disk.Free();
    EXPECT_TRUE(store.Flush()) << store.Problem().toStdString();
    EXPECT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();
    store.SetSource(nullptr);
  }
  EXPECT_EQ(SettingsStore(Dir()).Load().value_or(SavedSettings{}).keyMap, QStringLiteral("43=z\n"));
}

// What is not a regular file is never read: a FIFO would block the start (here a writer stands
// by, which hands over valid settings and closes after a while), and a device never ends.
// Settings past the key map editor's limits, or a port name longer than any port has, are not
// loaded either. Each is set aside, with the reason in the problem.
TEST_F(SettingsStoreTest, AFileThatIsNoRegularFileOrHoldsMoreThanTheLimitsIsSetAsideUnread) {
  const auto settingsWith = [](const QString& keyMap, const QString& portName) {
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), 1},
                                     {QStringLiteral("keyMap"), keyMap},
                                     {QStringLiteral("port"), QJsonObject{{QStringLiteral("api"), QStringLiteral("JACK")},
                                                                          {QStringLiteral("name"), portName}}}})
        .toJson(QJsonDocument::Compact);
  };
  const QByteArray valid = settingsWith(QStringLiteral("43=z"), QStringLiteral("keys"));
  const QString lines200000 = QStringLiteral("43=z\n").repeated(199999) + QStringLiteral("44=y");
  struct Case {
    const char* what;
    std::function<void(const QString& path)> make;
    bool loads;
    const char* reason;  // part of the problem when it does not load
  };
  const Case cases[] = {
      {"a FIFO", [&](const QString& path) { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
       false, "不是普通文件"},
      {"a link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
       false, "不是普通文件"},
      {"a link to a folder", [&](const QString& path) { ASSERT_TRUE(QFile::link(folder.path(), path)); },
       false, "不是普通文件"},
      {"a link to a regular file", [&](const QString& path) {
         WriteAll(folder.path() + QStringLiteral("/elsewhere.json"), valid);
         ASSERT_TRUE(QFile::link(folder.path() + QStringLiteral("/elsewhere.json"), path));
       }, true, ""},
      {"200,000 lines", [&](const QString& path) { WriteAll(path, settingsWith(lines200000, QStringLiteral("keys"))); },
       true, ""},
      {"200,001 lines", [&](const QString& path) {
         WriteAll(path, settingsWith(lines200000 + QStringLiteral("\n"), QStringLiteral("keys")));
       }, false, "200000 行"},
      {"2,000,000 characters", [&](const QString& path) {
         WriteAll(path, settingsWith(QStringLiteral("43=z") + QString(1999996, u'x'), QStringLiteral("keys")));
       }, true, ""},
      {"2,000,001 characters on one line", [&](const QString& path) {
         WriteAll(path, settingsWith(QStringLiteral("43=z") + QString(1999997, u'x'), QStringLiteral("keys")));
       }, false, "2000000 个字符"},
      {"a port name of 1024 characters", [&](const QString& path) {
         WriteAll(path, settingsWith(QStringLiteral("43=z"), QString(1024, u'p')));
       }, true, ""},
      {"a port name of 1025 characters", [&](const QString& path) {
         WriteAll(path, settingsWith(QStringLiteral("43=z"), QString(1025, u'p')));
       }, false, "端口名太长"},
      {"valid settings after 13 MB of spaces", [&](const QString& path) {
         WriteAll(path, QByteArray(13 * 1000 * 1000, ' ') + valid);
       }, false, "文件太大"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(Dir()).removeRecursively();
    QFile::remove(folder.path() + QStringLiteral("/elsewhere.json"));
    ASSERT_TRUE(QDir().mkpath(Dir()));
    ASSERT_NO_FATAL_FAILURE(c.make(File()));
    struct stat status{};
    const bool fifo = lstat(QFile::encodeName(File()).constData(), &status) == 0 && S_ISFIFO(status.st_mode);

    // A writer for the FIFO, so that a reader that opens it is not stuck for ever.
    std::thread writer;
    if (fifo) {
      const int fd = open(QFile::encodeName(File()).constData(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, valid.constData(), static_cast<std::size_t>(valid.size())), valid.size());
      writer = std::thread([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        close(fd);
      });
    }
    SettingsStore store(Dir());
    const std::optional<SavedSettings> loaded = store.Load();
    if (writer.joinable()) writer.join();

    if (c.loads) {
      ASSERT_TRUE(loaded.has_value()) << store.Problem().toStdString();
      EXPECT_TRUE(loaded->keyMap.startsWith(QStringLiteral("43=z")));
      EXPECT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();
      EXPECT_TRUE(Others().isEmpty()) << Others().join(u' ').toStdString();
      continue;
    }
    EXPECT_FALSE(loaded.has_value());
    EXPECT_TRUE(store.Problem().contains(QString::fromUtf8(c.reason))) << store.Problem().toStdString();
    ASSERT_EQ(Others().size(), 1) << Others().join(u' ').toStdString();
    EXPECT_TRUE(Others().first().startsWith(QStringLiteral("settings.json.broken-")));
    EXPECT_FALSE(QFileInfo::exists(File()) || QFileInfo(File()).isSymLink());
  }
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
