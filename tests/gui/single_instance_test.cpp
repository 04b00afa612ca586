// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance where its runtime folder is not the user's own, and what a later start
// hands the first.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "app/single_instance.h"
#include "gui_test_app.h"

namespace vemo {
namespace {

// Sets an environment variable (or removes it, for nullopt) for the object's lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<QByteArray> value)
      : name_(name), previous_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
    Set(value);
  }
  ~ScopedEnvironment() { Set(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  const char* name_;
  std::optional<QByteArray> previous_;
};

// Without XDG_RUNTIME_DIR, Qt falls back to a folder in the temporary folder named after the
// user; another user who made that folder first leaves vemo nowhere to keep its lock. It runs
// without the guard, and says what to do (the window shows it in its status line).
TEST(SingleInstance, WithNoRuntimeFolderOfItsOwnItRunsUnguardedAndSaysWhatToDo) {
  test::EnsureApplication();
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  QTemporaryDir temporary;
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const QString fallback = temporary.path() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
  ASSERT_EQ(mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
  ASSERT_EQ(chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);  // nobody's

  const ScopedEnvironment temporaryFolder("TMPDIR", QFile::encodeName(temporary.path()));
  const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", std::nullopt);
  SingleInstance instance(InstanceKey(temporary.path()));
  EXPECT_EQ(instance.Claim(), SingleInstance::Role::Unguarded);
  EXPECT_TRUE(instance.Problem().contains(QStringLiteral("无法阻止第二个 vemo 同时运行"))) << instance.Problem().toStdString();
  EXPECT_TRUE(instance.Problem().endsWith(QStringLiteral("请设置 XDG_RUNTIME_DIR"))) << instance.Problem().toStdString();
  EXPECT_TRUE(QDir(fallback).isEmpty()) << "wrote into another user's folder";
}

// A later start hands the first its xdg-activation token (the desktop's permission to take
// the focus on Wayland; else its startup id, which GNOME's launcher may give alone), which the
// first passes on with its request to come forward. A value that is no token is not passed
// on, and the request still comes.
TEST(SingleInstance, ALaterStartHandsTheFirstItsActivationToken) {
  test::EnsureApplication();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const QString key = InstanceKey(runtime.path());
  SingleInstance first(key);
  ASSERT_EQ(first.Claim(), SingleInstance::Role::First) << first.Problem().toStdString();
  std::vector<QString> heard;
  QObject::connect(&first, &SingleInstance::ActivationRequested, [&](const QString& token) { heard.push_back(token); });

  struct Case {
    std::optional<QByteArray> variable;  // XDG_ACTIVATION_TOKEN
    QString passedOn;
    std::optional<QByteArray> startupId = std::nullopt;  // DESKTOP_STARTUP_ID, which GNOME's launcher may set alone
  };
  const QString longest(255, u'x');
  const Case cases[] = {
      {"gnome-shell/vemo/2211-1-host_TIME52731", QStringLiteral("gnome-shell/vemo/2211-1-host_TIME52731")},
      {"a5b1e5f0-6c1d-4c02-9e6b-0d9f1c2b7e11", QStringLiteral("a5b1e5f0-6c1d-4c02-9e6b-0d9f1c2b7e11")},
      {longest.toLatin1(), longest},
      {std::nullopt, QString()},
      {"", QString()},
      {"two words", QString()},
      {"line\nbreak", QString()},
      {QByteArray(256, 'x'), QString()},
      {"caf\xc3\xa9", QString()},
      {std::nullopt, QStringLiteral("gnome-shell/vemo/2211-1-host_TIME52731"), "gnome-shell/vemo/2211-1-host_TIME52731"},
      {"kwin-7", QStringLiteral("kwin-7"), "gnome-shell/vemo/2211-1-host_TIME52731"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable->toStdString() : "(not set)");
    heard.clear();
    const ScopedEnvironment token("XDG_ACTIVATION_TOKEN", c.variable);
    const ScopedEnvironment startupId("DESKTOP_STARTUP_ID", c.startupId);
    // The later start waits for the first's answer, which comes from this thread's events.
    std::atomic<bool> done{false};
    SingleInstance::Role role = SingleInstance::Role::First;
    std::thread later([&] {
      SingleInstance second(key);
      role = second.Claim();
      done = true;
    });
    const QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    later.join();
    EXPECT_EQ(role, SingleInstance::Role::Second);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front(), c.passedOn);
  }
}

}  // namespace
}  // namespace vemo
