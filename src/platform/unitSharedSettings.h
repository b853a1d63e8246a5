#pragma once
// halvex.ini and the routines around it.

#include "IniFile.h"
#include "NamedMutex.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

inline constexpr const char* INI_FILE_NAME = "halvex.ini";
inline constexpr const char* IDENTITY_APPLICATIONVRQ = "APPLICATIONVRQ";
inline constexpr const char* IDENTITY_SERVICEVRQ = "ServiceVRQ";

// The work folder with a trailing separator ("/" on this system); empty until set.
QString g_strAppPath();
void SetAppPath(const QString& folder);
// Sets the work folder from $HALVEX_WORK_FOLDER, else from the program file's folder.
// Installed programs (see InstalledProgram_b) default to /var/lib/halvex/ with umask 0007.
void InitAppPath(const QString& programFile);
// The program runs from an installation: its embedded engine root lies in ../lib/halvex/.
bool InstalledProgram_b(const QString& programFile);
// g_strAppPath() + "halvex.ini".
QString HalvexIniPath();
TIniFile HalvexIni();

// Process-started stamp; returns "(" + attempts + ") Success: " or a failure text.
QString ProcessStarted_Set_str(const QString& identity, bool bClear, const QString& text = {});
// True when the key is empty or missing.
bool ProcessStarted_Cleared_b(const QString& identity);
QString ProcessStarted_Get_str(const QString& identity);

// Window handles (section WindowHandles); empty text on success.
QString WindowsHandle_INIFile_Store_str(const QString& identity, qint64 handle);
qint64 WindowsHandle_INIFile_Load(const QString& identity, QString* error = nullptr);

struct TMutexCreateResult {
    std::unique_ptr<TNamedMutex> handle;
    int lastError = 0; // 183 when it already existed
    QString errorText; // failures of the two steps joined by CR LF
};
TMutexCreateResult Mutex_CreateAndRecord(const QString& identity, const QString& mutexName,
                                         bool initialOwner);

// The exit warning selector; default true.
bool GUIStopService_b();

// Readers with default; writeBack writes the default when the value read equals it. A number
// that cannot be read gives the default with a debug line (TIniFile::ReadInt64).
int INIReadInteger_int(const QString& section, const QString& key, int def, bool writeBack);
int64_t INIReadInt64_int64(const QString& section, const QString& key, int64_t def,
                           int64_t min = INT64_MIN, int64_t max = INT64_MAX);
QString INIReadString_str(const QString& section, const QString& key, const QString& def,
                          bool writeBack);
bool INIWriteString_b(const QString& section, const QString& key, const QString& value);

// [GenericFiles] MinFreeSpace: bytes that must stay free on the work folder's file system.
// Generic files stop there, and so do the log files.
inline constexpr int64_t kDefaultMinFreeSpace = 64ll * 1024 * 1024;
int64_t MinFreeSpace_int64();

// Diagnostics from this layer reach the debug log through a sink the log installs at start. An
// empty reason is a plain line; otherwise the line is about input from outside (see DebugLog).
using TDebugLogSink = void (*)(const QString& reason, const QString& text,
                               const QStringList& values);
void SetDebugLogSink(TDebugLogSink sink);
void PlatformDebugLog(const QString& message);
void PlatformDebugLog(const QString& reason, const QString& text, const QStringList& values);

// This layer has no windows: a box it shows goes through a sink the message box installs at
// start. Without one the text becomes a debug line.
using TMessageBoxSink = void (*)(const QString& text);
void SetMessageBoxSink(TMessageBoxSink sink);
void PlatformMessageBox(const QString& text);
