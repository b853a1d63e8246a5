#pragma once
// File drops on request: the inner-range interface file and generic time-stamped files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TInnerRangeSettings {
    bool bInnerRangeInterface = false;
    int intInnerRangeFile_Format = 0;
    QString strInnerRangeGenericFile_Name;
    QString strInnerRangeFilePath;
};

// Appends strData + separator + time stamp; creates the file with its header. Throws EUlmex
// when the file cannot be opened or written.
void InnerRangeFileWrite(const TInnerRangeSettings& settings, const QByteArray& data,
                         const QString& stampFormat);
// Bounds of generic files: halvex.ini [GenericFiles] MaxFileSize (bytes a file may reach) and
// MinFreeSpace (bytes that must stay free on the work folder's file system).
struct TGenericFileLimits {
    int64_t maxFileSize = 16ll * 1024 * 1024;
    int64_t minFreeSpace = 64ll * 1024 * 1024;
    // Further names a station may not write to (the configured inner-range file).
    QStringList refusedNames;
};
TGenericFileLimits GenericFileLimits_Load();

// Whether a station may write a generic file of this name: no folder parts and none of the
// files the server keeps itself (compared without regard to case).
bool GenericFileName_Allowed(const QString& name, const QStringList& refusedNames);

// strData = file name + "^" + line; appends time stamp + ", " + line to the file in the work
// folder. Throws EUlmex when the file cannot be opened at all, which is also how a refused name,
// a link, a file with other names, a full file or a full disk end.
void GenericFileWrite(const QByteArray& data, const QString& stampFormat,
                      const TGenericFileLimits& limits = {});
