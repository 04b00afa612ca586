// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "app/key_map_editor.h"
#include "app/platform_texts.h"
#include "platform/files/regular_file.h"

namespace vemo {

namespace {

constexpr int kFormat = 1;
// Far longer than the name of any port a MIDI service gives (JACK's longest is 320 bytes).
constexpr qsizetype kMaxPortTextChars = 1024;
// The largest file that settings within the editor's limits make: JSON writes a character in
// at most 6 bytes ("\u001f"). Anything larger is not ours, and is never read whole.
// A path longer than any a file system takes.
constexpr qsizetype kMaxPlayerFileChars = 4096;
constexpr qint64 kMaxFileBytes = 6 * (KeyMapEditorLimits{}.characters + 2 * kMaxPortTextChars + kMaxPlayerFileChars) + 4096;

// The player's settings are a convenience: a value that makes no sense is the default.
PlayerSettings ParsePlayer(const QJsonObject& player) {
  PlayerSettings settings;
  const QString file = player.value(u"file").toString();
  if (file.size() <= kMaxPlayerFileChars) settings.file = file;
  const auto number = [&](QStringView key, int low, int high, int fallback) {
    const int value = player.value(key).toInt(fallback);
    return value >= low && value <= high ? value : fallback;
  };
  settings.speed = number(u"speed", 25, 200, settings.speed);
  settings.transpose = number(u"transpose", -48, 48, settings.transpose);
  settings.countdown = number(u"countdown", 0, 30, settings.countdown);
  const QJsonValue shortcuts = player.value(u"shortcuts");
  if (shortcuts.isArray() && shortcuts.toArray().size() == 3) {
    for (qsizetype i = 0; i < 3; ++i) {
      const QString text = shortcuts.toArray().at(i).toString();
      if (text.size() <= 64) settings.shortcuts[static_cast<std::size_t>(i)] = text;
    }
  }
  return settings;
}

// Why a file cannot be used; empty when `json` holds valid settings, which go to `settings`.
QString Parse(const QByteArray& json, SavedSettings& settings) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) {
    return QCoreApplication::translate("vemo", "第 %1 字节：%2").arg(error.offset).arg(error.errorString());
  }
  if (!document.isObject()) return QCoreApplication::translate("vemo", "不是 JSON 对象");
  const QJsonObject root = document.object();
  if (root.value(u"format").toInt(-1) != kFormat) return QCoreApplication::translate("vemo", "格式版本不对");
  const QJsonValue keyMap = root.value(u"keyMap");
  if (!keyMap.isString()) return QCoreApplication::translate("vemo", "没有键位表");
  settings.keyMap = keyMap.toString();
  settings.player = ParsePlayer(root.value(u"player").toObject());
  // The editor refuses to take more; a map loaded past its limits would stall the window.
  const KeyMapEditorLimits limits;
  if (!KeyMapTextFits(settings.keyMap, limits)) {
    return QCoreApplication::translate("vemo", "键位表超过 %1 行或 %2 个字符").arg(limits.lines).arg(limits.characters);
  }
  const QJsonValue port = root.value(u"port");
  if (port.isUndefined() || port.isNull()) return {};
  const QJsonValue api = port.toObject().value(u"api");
  const QJsonValue name = port.toObject().value(u"name");
  if (!api.isString() || !name.isString()) return QCoreApplication::translate("vemo", "端口信息不完整");
  if (api.toString().size() > kMaxPortTextChars || name.toString().size() > kMaxPortTextChars) {
    return QCoreApplication::translate("vemo", "端口名太长");
  }
  // Who made the port (MidiPortId::owner); older files have none.
  const QJsonValue owner = port.toObject().value(u"owner");
  if (!owner.isUndefined() && (!owner.isString() || owner.toString().size() > kMaxPortTextChars)) {
    return QStringLiteral("端口信息不完整");
  }
  settings.port = MidiPortId{api.toString().toStdString(), name.toString().toStdString(),
                             owner.toString().toStdString()};
  return {};
}

QByteArray Serialize(const SavedSettings& settings) {
  QJsonObject root;
  root.insert(u"format", kFormat);
  root.insert(u"keyMap", settings.keyMap);
  if (settings.port) {
    QJsonObject port{{QStringLiteral("api"), QString::fromStdString(settings.port->api)},
                     {QStringLiteral("name"), QString::fromStdString(settings.port->name)}};
    if (!settings.port->owner.empty()) port.insert(u"owner", QString::fromStdString(settings.port->owner));
    root.insert(u"port", port);
  }
  if (settings.player != PlayerSettings{}) {
    root.insert(u"player", QJsonObject{{QStringLiteral("file"), settings.player.file},
                                       {QStringLiteral("speed"), settings.player.speed},
                                       {QStringLiteral("transpose"), settings.player.transpose},
                                       {QStringLiteral("countdown"), settings.player.countdown},
                                       {QStringLiteral("shortcuts"), QJsonArray{settings.player.shortcuts[0],
                                                                                settings.player.shortcuts[1],
                                                                                settings.player.shortcuts[2]}}});
  }
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Writes `json` to `path` in `directory`; why it failed, empty when it did not.
QString WriteFile(const QString& directory, const QString& path, const QByteArray& json) {
  if (!QDir().mkpath(directory)) return QCoreApplication::translate("vemo", "无法创建目录");  // thread-safe
  // Written beside the old file, synced, then renamed over it; never written in place.
  // The file buffers what is written; a failed flush inside commit() (a full disk) would
  // still rename the short file over the old one, so the flush is checked first.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.flush() || !file.commit()) {
    return file.errorString();
  }
  return {};
}

}  // namespace

// A save on its way in the background: the text taken on the window's thread, the rest
// (serializing, writing, syncing) on a pool thread.
struct SettingsStore::Background {
  std::mutex mutex;
  std::condition_variable done;
  bool running = false;
  bool taken = true;    // its outcome has been applied
  bool written = false;  // the file now holds `json`
  QByteArray json;
  QString why;          // the write failed: why
};

SettingsStore::SettingsStore(QString directory, QObject* parent) : QObject(parent), directory_(std::move(directory)) {
  background_ = std::make_shared<Background>();
  timer_.setSingleShot(true);
  timer_.setInterval(kSaveDelay);
  connect(&timer_, &QTimer::timeout, this, &SettingsStore::SaveInBackground);
  if (directory_.isEmpty()) {
    saveBlocked_ = true;
    SetProblem(loadProblem_,
               QCoreApplication::translate("vemo", "找不到用户配置目录，键位表和端口不会保存：请设置 HOME 环境变量"));
  }
}

SettingsStore::~SettingsStore() {
  if (source_) {
    Flush();
  } else {
    TakeBackgroundOutcome(true);  // no pool thread writes the file after the store is gone
  }
}

QString SettingsStore::DefaultDirectory() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config.isEmpty() ? QString() : config + QStringLiteral("/vemo");
}

QString SettingsStore::FilePath() const { return directory_ + u'/' + QLatin1String(kFileName); }

std::optional<SavedSettings> SettingsStore::Load() {
  if (directory_.isEmpty()) return std::nullopt;
  const QString path = FilePath();
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return std::nullopt;  // the first start

  QString why;
  SavedSettings settings;
  QFile file(path);
  if (const Result opened = OpenRegularFile(file); !opened) {
    why = TranslatedPlatformText(QString::fromStdString(opened.Reason()));
  } else {
    // At most one byte past the limit: the file may grow while it is read.
    const QByteArray json = file.read(std::min(file.size(), kMaxFileBytes) + 1);
    if (file.error() != QFileDevice::NoError) {
      why = file.errorString();
    } else if (json.size() > kMaxFileBytes) {
      why = QCoreApplication::translate("vemo", "文件太大：超过 %1 字节").arg(kMaxFileBytes);
    } else {
      why = Parse(json, settings);
    }
  }
  file.close();
  if (why.isEmpty()) return settings;

  const QString aside = SetAside(path);
  if (aside.isEmpty()) {
    saveBlocked_ = true;
    SetProblem(loadProblem_,
               QCoreApplication::translate("vemo",
                                           "无法读取保存的设置，已改用默认键位表；%1 无法改名，本次的修改不会保存："
                                           "请移走它后重新启动 vemo（%2）")
                   .arg(QDir::toNativeSeparators(path), why));
  } else {
    SetProblem(loadProblem_,
               QCoreApplication::translate(
                   "vemo", "无法读取保存的设置，已改用默认键位表；原文件已改名为 %1，可从中找回内容（%2）")
                   .arg(QDir::toNativeSeparators(aside), why));
  }
  return std::nullopt;
}

QString SettingsStore::SetAside(const QString& path) {
  const QString stem = path + QStringLiteral(".broken-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int n = 0; n < 100; ++n) {
    const QString aside = n == 0 ? stem : stem + u'-' + QString::number(n);
    if (QFileInfo::exists(aside)) continue;
    return QFile::rename(path, aside) ? aside : QString();
  }
  return {};
}

void SettingsStore::SetSource(std::function<SavedSettings()> source) {
  source_ = std::move(source);
  if (source_) saved_ = Serialize(source_());
}

void SettingsStore::Changed() {
  pending_ = true;
  if (!timer_.isActive()) timer_.start();
}

void SettingsStore::SaveInBackground() {
  TakeBackgroundOutcome(false);
  if (!pending_ || !source_ || saveBlocked_) return (void)Flush();  // nothing to do, or only a message to give
  {
    const std::lock_guard lock(background_->mutex);
    if (background_->running) {  // one at a time: this change waits for the next turn
      timer_.start();
      return;
    }
  }
  pending_ = false;
  SavedSettings settings = source_();
  const std::shared_ptr<Background> background = background_;
  {
    const std::lock_guard lock(background->mutex);
    background->running = true;
    background->taken = false;
  }
  QThreadPool::globalInstance()->start(
      [background, settings = std::move(settings), saved = saved_, directory = directory_, path = FilePath(),
       store = QPointer<SettingsStore>(this)] {
        const QByteArray json = Serialize(settings);
        const bool same = json == saved;
        const QString why = same ? QString() : WriteFile(directory, path, json);
        {
          const std::lock_guard lock(background->mutex);
          background->json = json;
          background->written = !same && why.isEmpty();
          background->why = why;
          // The outcome reaches the window's thread (Flush takes it there first if it comes
          // sooner); posted before the store can stop waiting, while the application exists.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [store] {
                if (store) store->TakeBackgroundOutcome(false);
              },
              Qt::QueuedConnection);
          background->running = false;
        }
        background->done.notify_all();
      });
}

void SettingsStore::TakeBackgroundOutcome(bool wait) {
  std::unique_lock lock(background_->mutex);
  if (wait) background_->done.wait(lock, [this] { return !background_->running; });
  if (background_->running || background_->taken) return;
  background_->taken = true;
  const QByteArray json = background_->json;
  const bool written = background_->written;
  const QString why = background_->why;
  lock.unlock();
  if (written) {
    saved_ = json;
    SetProblem(saveProblem_, QString());
  } else if (!why.isEmpty()) {
    pending_ = true;  // tried again at the next change or flush
    SetProblem(saveProblem_, QStringLiteral("无法保存设置到 %1：请检查磁盘空间和写入权限（%2）")
                   .arg(QDir::toNativeSeparators(FilePath()), why));
  }
}

Result SettingsStore::Flush() {
  timer_.stop();
  TakeBackgroundOutcome(true);
  if (!pending_) return {};
  if (!source_) return Result::Failure(Problem().toStdString());
  pending_ = false;
  const QByteArray json = Serialize(source_());
  if (json == saved_) return {};
  Result saved = Save(json);
  if (!saved) pending_ = true;  // tried again at the next change or flush
  return saved;
}

Result SettingsStore::Save(const QByteArray& json) {
  if (saveBlocked_) return Result::Failure(loadProblem_.toStdString());
  const QString path = FilePath();
  const QString why = WriteFile(directory_, path, json);
  if (!why.isEmpty()) {
    SetProblem(saveProblem_, QCoreApplication::translate("vemo", "无法保存设置到 %1：请检查磁盘空间和写入权限（%2）")
                                 .arg(QDir::toNativeSeparators(path), why));
    return Result::Failure(saveProblem_.toStdString());
  }
  saved_ = json;
  SetProblem(saveProblem_, QString());
  return {};
}

void SettingsStore::SetProblem(QString& field, QString problem) {
  if (problem == field) return;
  field = std::move(problem);
  emit ProblemChanged();
}

}  // namespace vemo
