// A backup taken by vrq_admin while stations ask a running Halvex_VRQ for serial numbers: the
// restored counter lies between the numbers handed out just before and just after it, moved
// forward by the margin.
#include "ProgramFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

long long serialOf(const QByteArray& reply) {
    // QByteArray::toLongLong gives 0 when strRecv is missing or not a number.
    return ReplyField(reply, "strRecv").toLongLong();
}

TEST(BackupUnderLoadTest, RestoredCounterLiesBetweenBeforeAndAfterPlusTheMargin) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    site.Start();
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    TLoopbackStation station(site.Port());
    const QByteArray first = station.Request("strAction=NEXTSERIALNUM");
    ASSERT_EQ(ReplyField(first, "strResult"), "Success") << first.constData();
    // The last number handed out before the backup starts.
    const long long before = serialOf(first);

    const QString admin = site.BinDir() + QStringLiteral("/vrq_admin");
    const QString sets = site.WorkPath() + QStringLiteral("/backups");
    QProcess backup;
    backup.setProcessEnvironment(site.Environment());
    // The set's file path comes back on the tool's standard output, read once it has finished.
    backup.start(admin, {QStringLiteral("--site"), site.SitePath(), QStringLiteral("db"),
                         QStringLiteral("backup"), sets});
    ASSERT_TRUE(backup.waitForStarted(10000));
    // Numbers keep being handed out while the backup runs (bounded in count).
    int during = 0;
    // Being a do-while, this always makes at least one request during the backup. It stops once
    // the backup has ended, after 5000 requests, or when a 1 ms wait sees it finish.
    do {
        const QByteArray r = station.Request("strAction=NEXTSERIALNUM");
        ASSERT_EQ(ReplyField(r, "strResult"), "Success") << r.constData();
        ++during;
    } while (backup.state() != QProcess::NotRunning && during < 5000 && !backup.waitForFinished(1));
    // Reached only when the 5000 cap ended the loop while the backup still ran.
    if (backup.state() != QProcess::NotRunning) {
        ASSERT_TRUE(backup.waitForFinished(60000));
    }
    ASSERT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    // Taken after the backup, so `after` is at least as high as any number the snapshot can hold.
    const QByteArray last = station.Request("strAction=NEXTSERIALNUM");
    ASSERT_EQ(ReplyField(last, "strResult"), "Success") << last.constData();
    const long long after = serialOf(last);
    const QString set = QString::fromLocal8Bit(backup.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(set.endsWith(QStringLiteral(".fbk"))) << set.toStdString();

    QProcess restore;
    restore.setProcessEnvironment(site.Environment());
    const QString to = site.WorkPath() + QStringLiteral("/restored");
    // Restores into its own directory so the running site is left alone. Standard error reports
    // the counter's old and new stored values.
    restore.start(admin,
                  {QStringLiteral("db"), QStringLiteral("restore"), set, QStringLiteral("--to"), to,
                   QStringLiteral("--serial-margin"), QStringLiteral("1000")});
    ASSERT_TRUE(restore.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(restore.readAllStandardError());
    ASSERT_EQ(restore.exitCode(), 0) << err.toStdString();
    const auto m = QRegularExpression(QStringLiteral("moved forward by 1000 from (\\d+) to (\\d+)"))
                       .match(err);
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    // The stored counter is the next number to hand out plus one.
    const long long restored = m.captured(1).toLongLong() - 1;
    // With before 41 and after 60, the next number in the snapshot must lie between 42 and 60.
    EXPECT_GE(restored, before + 1);
    EXPECT_LE(restored, after);
    // The new stored value is the old one plus the margin.
    EXPECT_EQ(m.captured(2).toLongLong(), restored + 1 + 1000);
    // With `during` numbers handed out between the first and last requests, `after` exceeds
    // `before` by more than during - 1.
    EXPECT_GT(after - before, during - 1) << "every request during the backup got a number";
}

} // namespace
