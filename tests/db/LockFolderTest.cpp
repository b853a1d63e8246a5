// The embedded engine's lock folder: every process computes the same one, and a process that
// cannot use it opens no embedded database rather than a private folder of its own.
#include "DbFixture.h"
#include "Errors.h"
#include "MachineFolders.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for one scope.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(LockFolderTest, EveryProcessComputesTheSameFolder) {
    QTemporaryDir run;
    const QByteArray missing = run.filePath(QStringLiteral("absent")).toLocal8Bit();
    {
        TScopedEnv lock("FIREBIRD_LOCK", QByteArray());
        TScopedEnv folder("HALVEX_RUN_FOLDER", run.path().toLocal8Bit());
        EXPECT_EQ(EmbeddedLockFolder(), run.filePath(QStringLiteral("firebird")));
    }
    {
        TScopedEnv lock("FIREBIRD_LOCK", QByteArray());
        TScopedEnv folder("HALVEX_RUN_FOLDER", missing);
        EXPECT_EQ(EmbeddedLockFolder(), QStringLiteral("/tmp/firebird"));
    }
    TScopedEnv lock("FIREBIRD_LOCK", "/srv/locks");
    EXPECT_EQ(EmbeddedLockFolder(), QStringLiteral("/srv/locks"));
}

TEST(LockFolderTest, UnusableLockFolderRefusesTheEmbeddedAttachment) {
    EnsureFirebirdEnvironment();
    QTemporaryDir site;
    ASSERT_TRUE(CopySiteTo(site.path()));
    // A file where the folder should be: unusable even for root.
    QFile blocker(site.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TScopedEnv lock("FIREBIRD_LOCK", blocker.fileName().toLocal8Bit());

    TFbConnection db;
    db.SetDatabase(site.filePath(QStringLiteral("halvexdatav2.GDB")));
    try {
        db.Open();
        ADD_FAILURE() << "attached with an unusable lock folder";
    } catch (const EUlmex& e) {
        EXPECT_TRUE(e.Message().contains(blocker.fileName())) << S(e.Message());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("not a folder"))) << S(e.Message());
    }
    EXPECT_FALSE(db.Connected());
    // A server's database name does not depend on this computer's lock folder.
    EXPECT_FALSE(IsEmbeddedDatabaseName(QStringLiteral("127.0.0.1:/srv/halvexdatav2.GDB")));
    EXPECT_TRUE(IsEmbeddedDatabaseName(QStringLiteral("/srv/halvexdatav2.GDB")));
}

} // namespace
