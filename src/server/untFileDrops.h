#pragma once
// File drops on request: the inner-range interface file and generic time-stamped files.

#include "unitSharedSettings.h"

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
// Bounds of generic files: halvex.ini [GenericFiles] MaxFileSize (bytes a file may reach),
// MinFreeSpace (bytes that must stay free on the work folder's file system) and MaxFiles (files
// of names a station may write that the work folder may hold; past it no new one is made).
struct TGenericFileLimits {
    int64_t maxFileSize = 16ll * 1024 * 1024;
    int64_t minFreeSpace = kDefaultMinFreeSpace;
    // Further names a station may not write to (the configured inner-range file).
    QStringList refusedNames;
    int64_t maxFiles = 1000;
};
TGenericFileLimits GenericFileLimits_Load();

// Whether a station may write a generic file of this name: no folder parts and none of the
// files the server keeps itself (compared without regard to case).
bool GenericFileName_Allowed(const QString& name, const QStringList& refusedNames);

// The files in the folder whose names GenericFileName_Allowed admits (plain files only).
int64_t GenericFiles_Count(const QString& folder, const QStringList& refusedNames);

// strData = file name + "^" + line; appends time stamp + ", " + line to the file in the work
// folder. Throws EUlmex when the file cannot be opened at all, which is also how a refused name,
// a link, a file with other names, a full file, a full disk or MaxFiles end. A refused write
// leaves no file behind, and a file made for a write that then failed is removed.
void GenericFileWrite(const QByteArray& data, const QString& stampFormat,
                      const TGenericFileLimits& limits = {});
