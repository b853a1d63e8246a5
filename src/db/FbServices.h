#pragma once
// The engine's services manager (backup, restore, validation), on the embedded engine or on a
// database server. Backups travel through this process, so their files are local even when the
// database server is another computer.

#include <QString>
#include <functional>

namespace Firebird {
class IService;
} // namespace Firebird

class TFbServices {
public:
    // server: empty for the embedded engine, else the server part of a database name
    // ("host", "host/3051"). Throws EFbError when the services manager cannot be attached.
    explicit TFbServices(const QString& server);
    ~TFbServices();
    TFbServices(const TFbServices&) = delete;
    TFbServices& operator=(const TFbServices&) = delete;

    // Splits a database name ("host:/path", "/path") into its server part and the path the
    // engine opens.
    static void SplitDatabaseName(const QString& name, QString& server, QString& path);

    // Streams an online backup of the database at path to sink (false from sink stops it).
    // Throws EFbError / EUlmex.
    void Backup(const QString& path, const std::function<bool(const char*, int)>& sink);
    // Restores a new database at path from source (returns the bytes read, 0 at the end,
    // -1 on a read error). replace: over an existing file.
    void Restore(const QString& path, const std::function<int(char*, int)>& source, bool replace);
    // The engine's online validation; the report it gave.
    QString Validate(const QString& path);

private:
    // Runs a started service to its end, handing over its output.
    void drain(const std::function<void(const char*, int)>& sink);
    Firebird::IService* m_svc = nullptr;
};
