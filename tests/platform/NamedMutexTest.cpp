/*
 * Checks named mutexes from two sides. A platform_helper child holds a machine-wide name while
 * this process tries the same name, and the lock must pass on only after the holder is killed, not
 * released. A link planted at the lock path must leave a new mutex invalid and its target unmade.
 */
#include "NamedMutex.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

TEST(NamedMutexTest, SecondOwnerGets183UntilTheHolderIsKilled) {
    const QString name =
        QStringLiteral("Global\\VRQ_TEST_") + QUuid::createUuid().toString(QUuid::Id128);
    QProcess holder;
    holder.start(qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/platform_helper"),
                 {QStringLiteral("hold-mutex"), name});
    // The helper's first line is its own error code. Waiting for it orders the test: before that
    // line the helper may not own the name yet, and second could become owner instead.
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_EQ(holder.readLine().trimmed(), QByteArray("0"));
    {
        TNamedMutex second(name);
        EXPECT_TRUE(second.IsValid());
        EXPECT_FALSE(second.IsOwner());
        EXPECT_EQ(second.LastError(), ERROR_ALREADY_EXISTS);
    }
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    TNamedMutex third(name);
    EXPECT_TRUE(third.IsOwner());
    EXPECT_EQ(third.LastError(), 0);
}

TEST(NamedMutexTest, MachineWideNamesLiveInTheRunFolderAndNeverFollowALink) {
    QTemporaryDir run;
    qputenv("HALVEX_RUN_FOLDER", run.path().toLocal8Bit());
    const QString name =
        QStringLiteral("Global\\VRQ_TEST_") + QUuid::createUuid().toString(QUuid::Id128);
    EXPECT_TRUE(TNamedMutex::LockFilePath(name).startsWith(run.path() + u'/'));
    EXPECT_FALSE(
        TNamedMutex::LockFilePath(QStringLiteral("PREVINST:x")).startsWith(run.path() + u'/'))
        << "per-user names stay with the user";

    // A link planted where the lock file goes is not followed, and its target is not touched.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QFile::link(target, TNamedMutex::LockFilePath(name)));
    {
        TNamedMutex planted(name);
        EXPECT_FALSE(planted.IsValid());
        EXPECT_FALSE(planted.IsOwner());
    }
    EXPECT_FALSE(QFile::exists(target));
    // HALVEX_RUN_FOLDER is set for the whole process, so it is cleared for the tests that follow.
    qunsetenv("HALVEX_RUN_FOLDER");
}
