#pragma once
// What vrq_admin's "station" and "layout" verbs do, over the same editor rules as the window.
// Exit codes: 0 done, 1 refused by a rule (the window's text went to the message box seam),
// 2 wrong invocation, 3 database unreachable.

#include "dmodSystem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

// Options of "station add" / "station edit"; absent options keep the stored (or default) values.
struct TStationAdminOptions {
    std::optional<int> type;        // --type 1|2|3
    std::optional<int> port;        // --port N
    std::optional<int> baud;        // --baud N
    std::optional<int> lpiBaud;     // --lpi-baud N
    std::optional<bool> usb;        // --usb ("USB Connection")
    std::optional<QString> printer; // --printer NAME
    std::optional<int> layout;      // --layout LAYOUTID
    std::optional<int> usbPosition; // --usb-position N
    std::optional<QString> ip;      // --ip A.B.C.D (network encoder)
    std::optional<QString> network; // --network standard|datacard|datacard-rfid
};

// "station add ID ..." (add = true) or "station edit ID ...". A station of this computer by
// default: its ClientMachine row is found or created as the server does. err receives usage
// errors (exit 2).
int StationAdmin_Save(TdmClientMachineInfo& dm, const QString& stationID,
                      const TStationAdminOptions& options, bool add, QString& err);
// "station delete ID": 0, or 1 when there was no such station.
int StationAdmin_Delete(TdmClientMachineInfo& dm, const QString& stationID, QString& err);
// "station list": the header and one row per station, station ID first.
QStringList StationAdmin_Header();
QList<QStringList> StationAdmin_Rows(TdmClientMachineInfo& dm);
// The rows TAB-separated.
int StationAdmin_List(TdmClientMachineInfo& dm, QTextStream& out);
// "station test ID": Device_Test's text on out; 0 when the device was found.
int StationAdmin_Test(TdmClientMachineInfo& dm, const QString& stationID, QTextStream& out,
                      QString& err);
// "layout list" (id, name, orientation, number of fields) and "layout show ID" (layout text).
QStringList LayoutAdmin_Header();
QList<QStringList> LayoutAdmin_Rows(TdmKeyPrintLayout& dm);
int LayoutAdmin_List(TdmKeyPrintLayout& dm, QTextStream& out);
int LayoutAdmin_Show(TdmKeyPrintLayout& dm, int layoutID, QTextStream& out, QString& err);
