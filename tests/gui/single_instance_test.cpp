// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance where its runtime folder is not the user's own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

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

}  // namespace
}  // namespace vemo
