#pragma once
// Several property sites for one installation: the test's own site (property 1) and copies of
// the template given their own property numbers, a work folder whose halvex.ini lists them, and
// messenger databases made on the spot.

#include "OpsFixture.h"
#include "formVersions.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"

#include <QDir>
#include <QFile>

class MultiDBSiteTest : public OpsSiteTest {
protected:
    QString work;

    void SetUp() override {
        OpsSiteTest::SetUp();
        work = dir.path() + QStringLiteral("/work");
        ASSERT_TRUE(QDir().mkpath(work));
        SetAppPath(work + u'/');
        g_Attach() = TAttachState{};
        g_Attach().MultiDBMode = true;
        g_intAppInitReturnCode = 0;
        g_PropertyConfig() = RPropertyConfig{};
        SetRequiredVersions(3.6, 3.6, 1.0, 4.5);
    }
    void TearDown() override {
        SetAppPath(QString());
        g_Attach() = TAttachState{};
        OpsSiteTest::TearDown();
    }

    QString IniPath() const { return work + QStringLiteral("/halvex.ini"); }

    // halvex.ini with these lines in its [Database] section.
    void WriteIni(const QStringList& lines) {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(("[Database]\r\n" + lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8());
    }

    // Runs statements on the main database of a property folder.
    static void ExecOn(const QString& folder, const QStringList& statements) {
        TFbConnection c;
        c.SetDatabase(folder + QStringLiteral("/halvexdatav2.GDB"));
        c.Open();
        for (const QString& s : statements)
            c.Exec(s);
        c.Close();
    }

    // A further property: a copy of the template with its own number and name.
    QString Property(const QString& name, int propNum, const QString& propName) {
        const QString folder = dir.path() + u'/' + name;
        EXPECT_TRUE(CopySiteTo(folder));
        ExecOn(folder, {QStringLiteral("UPDATE PropertyConfig SET lngPropNum = %1, strPropName = "
                                       "'%2'")
                            .arg(propNum)
                            .arg(propName)});
        return folder;
    }

    // Messenger databases with one version row each, in a folder of their own.
    QString MessengerSite(const QString& name, double msg, double mlg) {
        const QString folder = dir.path() + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(
            TIniFile(folder + QStringLiteral("/NetworkInfo.INI"))
                .WriteString(QStringLiteral("PathInfo"), QStringLiteral("PhysicalPath"), folder));
        const std::pair<const char*, std::pair<const char*, double>> dbs[] = {
            {"halvexmsgrV2.GDB", {"Version_MSG", msg}},
            {"HalvexMsgrLogV2.GDB", {"Version_MLG", mlg}}};
        for (const auto& [file, table] : dbs) {
            TFbConnection c;
            c.SetDatabase(folder + u'/' + QLatin1String(file));
            c.Create();
            c.Exec(QStringLiteral("CREATE TABLE %1 (sngVersion FLOAT)").arg(table.first));
            c.Exec(QStringLiteral("INSERT INTO %1 (sngVersion) VALUES (%2)")
                       .arg(table.first)
                       .arg(table.second));
            c.Close();
        }
        return folder;
    }
};
