<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Resource</name>
    <message>
        <location filename="../src/ui/formUlmexMsg.cpp" line="257"/>
        <location filename="../src/ui/formUlmexMsg.cpp" line="277"/>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <location filename="../src/ui/formUlmexMsg.cpp" line="247"/>
        <location filename="../src/ui/formUlmexMsg.cpp" line="259"/>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="29"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="30"/>
        <location filename="resource_texts.cpp" line="14"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="32"/>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="33"/>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="36"/>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="20"/>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="24"/>
        <location filename="resource_texts.cpp" line="68"/>
        <source>Station ID</source>
        <translation>Stations-ID</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="20"/>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="25"/>
        <location filename="resource_texts.cpp" line="61"/>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="21"/>
        <location filename="resource_texts.cpp" line="53"/>
        <source>Encoder Baud</source>
        <translation>Kodierer-Baud</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="21"/>
        <location filename="resource_texts.cpp" line="59"/>
        <source>LPI Baud</source>
        <translation>LPI-Baud</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="22"/>
        <location filename="resource_texts.cpp" line="52"/>
        <source>Driver Name</source>
        <translation>Treibername</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="24"/>
        <source>Machine Name</source>
        <translation>Rechnername</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="25"/>
        <source>IP Address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="26"/>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <location filename="../src/devices/stations/unitStationGridModel.cpp" line="26"/>
        <source>ID</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="108"/>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="110"/>
        <source>&amp;Logon</source>
        <translation>&amp;Anmelden</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="114"/>
        <source>&amp;Minimize</source>
        <translation>&amp;Minimieren</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="118"/>
        <source>Change &amp;Password...</source>
        <translation>Kennwort ä&amp;ndern...</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="122"/>
        <location filename="../src/ui/formLanguage.cpp" line="18"/>
        <source>Switch Language</source>
        <translation>Sprache wechseln</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="125"/>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="128"/>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="31"/>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="130"/>
        <source>&amp;About...</source>
        <translation>&amp;Info...</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="141"/>
        <source>Started: </source>
        <translation>Gestartet: </translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="155"/>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="158"/>
        <source>DisconnectAll</source>
        <translation>Alle trennen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="163"/>
        <source>Logon Check</source>
        <translation>Anmeldeprüfung</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="165"/>
        <source>Log Off All</source>
        <translation>Alle abmelden</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="172"/>
        <source>Automatic Logon Check</source>
        <translation>Automatische Anmeldeprüfung</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="176"/>
        <source>Computer Information</source>
        <translation>Rechnerinformationen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="182"/>
        <source>Computer Name:</source>
        <translation>Rechnername:</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="183"/>
        <source>IP Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="184"/>
        <source>Machine ID:</source>
        <translation>Rechner-ID:</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="185"/>
        <source>Listening Port:</source>
        <translation>Empfangsanschluss:</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="186"/>
        <source>IPC Port:</source>
        <translation>IPC-Anschluss:</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="198"/>
        <location filename="../src/server/formMain.cpp" line="230"/>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="202"/>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="209"/>
        <source>Station ID assignments for this computer</source>
        <translation>Stations-ID-Zuordnungen dieses Rechners</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="214"/>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="215"/>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="217"/>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="224"/>
        <source>Station ID assignments for the entire Halvex System</source>
        <translation>Stations-ID-Zuordnungen des gesamten Halvex-Systems</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="232"/>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="234"/>
        <location filename="resource_texts.cpp" line="11"/>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="236"/>
        <location filename="resource_texts.cpp" line="17"/>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="242"/>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location filename="../src/server/formMain.cpp" line="397"/>
        <location filename="../src/server/unitVRQMain.cpp" line="336"/>
        <source>Vorqen</source>
        <translation>Vorqen</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="34"/>
        <location filename="resource_texts.cpp" line="73"/>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="35"/>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="37"/>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignorieren</translation>
    </message>
    <message>
        <location filename="../src/ui/UlmexBitBtn.cpp" line="38"/>
        <source>&amp;All</source>
        <translation>&amp;Alle</translation>
    </message>
    <message>
        <location filename="../src/db/unitDBUtilsIB.cpp" line="109"/>
        <location filename="../src/site/unitAuthorization.cpp" line="620"/>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="477"/>
        <location filename="resource_texts.cpp" line="18"/>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="475"/>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="42"/>
        <source>THE OPERATION COULD NOT BE COMPLETED.</source>
        <translation>DER VORGANG KONNTE NICHT ABGESCHLOSSEN WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="44"/>
        <source>A STATION REQUEST COULD NOT BE COMPLETED.</source>
        <translation>EINE STATIONSANFRAGE KONNTE NICHT ABGESCHLOSSEN WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="46"/>
        <source>THE TERMINAL HAS A PROBLEM WITH AN RS232 PORT.</source>
        <translation>DAS TERMINAL HAT EIN PROBLEM MIT EINEM RS232-ANSCHLUSS.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="48"/>
        <source>THE ENCODER DID NOT ANSWER AS EXPECTED.</source>
        <translation>DER KODIERER HAT NICHT WIE ERWARTET GEANTWORTET.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="49"/>
        <source>THE LOGON COULD NOT BE COMPLETED.</source>
        <translation>DIE ANMELDUNG KONNTE NICHT ABGESCHLOSSEN WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="51"/>
        <source>THE CONTACTLESS ENCODER REPORTED A PROBLEM WITH THE CARD.</source>
        <translation>DER KONTAKTLOS-KODIERER HAT EIN PROBLEM MIT DER KARTE GEMELDET.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="53"/>
        <source>A STATION OR COMPUTER RECORD COULD NOT BE READ OR SAVED.</source>
        <translation>EIN STATIONS- ODER RECHNERDATENSATZ KONNTE NICHT GELESEN ODER GESPEICHERT WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="55"/>
        <source>THE KEY CARD COULD NOT BE MADE OR READ.</source>
        <translation>DIE SCHLÜSSELKARTE KONNTE NICHT ERSTELLT ODER GELESEN WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="57"/>
        <source>THE DATABASE COULD NOT BE READ OR UPDATED.</source>
        <translation>DIE DATENBANK KONNTE NICHT GELESEN ODER AKTUALISIERT WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="59"/>
        <source>THE CARD PRINTER REPORTED A PROBLEM.</source>
        <translation>DER KARTENDRUCKER HAT EIN PROBLEM GEMELDET.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="61"/>
        <source>A RECORD COULD NOT BE READ OR SAVED.</source>
        <translation>EIN DATENSATZ KONNTE NICHT GELESEN ODER GESPEICHERT WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="63"/>
        <source>AN INTERFACE REQUEST COULD NOT BE COMPLETED.</source>
        <translation>EINE SCHNITTSTELLENANFRAGE KONNTE NICHT ABGESCHLOSSEN WERDEN.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="64"/>
        <source>THE PROGRAM HAS A NOTICE FOR YOU.</source>
        <translation>DAS PROGRAMM HAT EINEN HINWEIS FÜR SIE.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="69"/>
        <source>The computer&apos;s Date and Time is different than the Halvex System.%0:sYour computer&apos;s Date and Time is %1:s.%0:sHalvex System&apos;s Date and Time is %2:s.%0:s%0:sIF YOUR DATE OR TIME IS WRONG, YOU MUST CORRECT OR THE KEY(S) MAY NOT WORK IN THE LOCK(S)!</source>
        <translation>Datum und Uhrzeit des Rechners weichen vom Halvex-System ab.%0:sDatum und Uhrzeit Ihres Rechners: %1:s.%0:sDatum und Uhrzeit des Halvex-Systems: %2:s.%0:s%0:sWENN IHR DATUM ODER IHRE UHRZEIT FALSCH IST, MÜSSEN SIE SIE KORRIGIEREN, SONST FUNKTIONIEREN DIE SCHLÜSSEL IN DEN SCHLÖSSERN MÖGLICHERWEISE NICHT!</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="79"/>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="127"/>
        <source>ERROR STATION PROBLEM %1:d - STATION ID MISSING</source>
        <translation>FEHLER STATIONSPROBLEM %1:d - STATIONS-ID FEHLT</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="81"/>
        <source>STATION ID %1:s IS NOT ASSIGNED TO A COMPUTER IN THE VRQ.%0:s%0:sYou cannot continue until it is added.%0:s%0:sAt the Halvex Server computer, sign onto the VRQ%0:sand add a Station ID = TIME and port = 100.</source>
        <translation>STATIONS-ID %1:s IST IM VRQ KEINEM RECHNER ZUGEORDNET.%0:s%0:sSie können erst fortfahren, wenn sie hinzugefügt wurde.%0:s%0:sMelden Sie sich am Halvex-Serverrechner im VRQ an%0:sund fügen Sie die Stations-ID = TIME mit Anschluss = 100 hinzu.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="88"/>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="138"/>
        <source>ERROR STATION PROBLEM %d - CANNOT FIND HOST</source>
        <translation>FEHLER STATIONSPROBLEM %d - RECHNER NICHT GEFUNDEN</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="90"/>
        <source>TRIED TO ACCESS STATION ID %1:s AT COMPUTER NAME %2:s IN THE VRQ.%0:s%0:sThis computers IP address has changed%0:sor the computer is not running the VRQ program.%0:s%0:sYou cannot continue until it is accessible.%0:s%0:sMake sure the VRQ program is running %0:sbefore trying again.</source>
        <translation>ZUGRIFF AUF STATIONS-ID %1:s AM RECHNER %2:s IM VRQ VERSUCHT.%0:s%0:sDie IP-Adresse dieses Rechners hat sich geändert%0:soder auf dem Rechner läuft das VRQ-Programm nicht.%0:s%0:sSie können erst fortfahren, wenn er erreichbar ist.%0:s%0:sStellen Sie sicher, dass das VRQ-Programm läuft, %0:sbevor Sie es erneut versuchen.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="101"/>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="109"/>
        <source>THE DATABASE FILES ARE IN THE PROCESS OF BEING CHANGED OR COMPACTED.%0:s%0:sYou cannot continue until they are accessible.%0:s%0:sTry again after the process is completed.</source>
        <translation>DIE DATENBANKDATEIEN WERDEN GERADE GEÄNDERT ODER KOMPRIMIERT.%0:s%0:sSie können erst fortfahren, wenn sie zugänglich sind.%0:s%0:sVersuchen Sie es nach Abschluss des Vorgangs erneut.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="117"/>
        <source>THE MAXIMUM # OF USERS (%1:s) ARE ALREADY LOGGED ON.%0:s%0:sYou cannot log on until someone else logs off.</source>
        <translation>DIE HÖCHSTZAHL AN BENUTZERN (%1:s) IST BEREITS ANGEMELDET.%0:s%0:sSie können sich erst anmelden, wenn sich jemand abmeldet.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="129"/>
        <source>STATION ID %1:s IS NOT ASSIGNED TO A COMPUTER IN THE VRQ.%0:s%0:sSelect a Station ID in the VRQ list using%0:sthe system tab and terminal settings button.%0:s%0:sIf your computer has an encoder or hand-held connected and%0:sis not listed, it must be added using the VRQ program.</source>
        <translation>STATIONS-ID %1:s IST IM VRQ KEINEM RECHNER ZUGEORDNET.%0:s%0:sWählen Sie eine Stations-ID aus der VRQ-Liste über%0:sdie Registerkarte System und die Schaltfläche Terminaleinstellungen.%0:s%0:sWenn an Ihrem Rechner ein Kodierer oder Handgerät angeschlossen ist und%0:ser nicht aufgeführt ist, muss er im VRQ-Programm hinzugefügt werden.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="140"/>
        <source>TRIED TO ACCESS STATION ID %1:s AT COMPUTER NAME %2:s IN THE VRQ.%0:s%0:sThis computers IP address has changed%0:sor the computer is not running the VRQ program.%0:s%0:sSelect a Station ID in the VRQ list using%0:sthe system tab and terminal settings button.</source>
        <translation>ZUGRIFF AUF STATIONS-ID %1:s AM RECHNER %2:s IM VRQ VERSUCHT.%0:s%0:sDie IP-Adresse dieses Rechners hat sich geändert%0:soder auf dem Rechner läuft das VRQ-Programm nicht.%0:s%0:sWählen Sie eine Stations-ID aus der VRQ-Liste über%0:sdie Registerkarte System und die Schaltfläche Terminaleinstellungen.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="150"/>
        <source>ERROR STATION PROBLEM %d - HOST NAME DID NOT MATCH</source>
        <translation>FEHLER STATIONSPROBLEM %d - RECHNERNAME STIMMT NICHT ÜBEREIN</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="152"/>
        <source>STATION ID %1:s IS NO LONGER ASSIGNED TO COMPUTER NAME %2:s%0:sBUT IS ASSIGNED TO COMPUTER NAME %3:s IN THE VRQ.%0:s%0:sOpen your VRQ program and press the Refresh button%0:sthen minimize again.%0:s%0:sSelect a Station ID in the VRQ list using%0:sthe system tab and terminal settings button.</source>
        <translation>STATIONS-ID %1:s IST NICHT MEHR DEM RECHNER %2:s%0:sSONDERN IM VRQ DEM RECHNER %3:s ZUGEORDNET.%0:s%0:sÖffnen Sie Ihr VRQ-Programm, klicken Sie auf Aktualisieren%0:sund minimieren Sie es wieder.%0:s%0:sWählen Sie eine Stations-ID aus der VRQ-Liste über%0:sdie Registerkarte System und die Schaltfläche Terminaleinstellungen.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="161"/>
        <source>ERROR - RS232 PORT PROBLEM </source>
        <translation>FEHLER - RS232-ANSCHLUSSPROBLEM </translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="163"/>
        <source>THE TERMINAL HAS A PROBLEM ACCESSING COM PORT %1:s%0:sASSIGNED TO THE %2:s.</source>
        <translation>DAS TERMINAL HAT EIN PROBLEM BEIM ZUGRIFF AUF COM-ANSCHLUSS %1:s,%0:sDER DEM %2:s ZUGEORDNET IST.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="165"/>
        <source>Before trying again:%0:s- Check your terminal COM port assignment.%0:s- Disconnect the device connected to the COM port.%0:s- Connect the %1:s to the COM port.%0:s%0:sIf this does not resolve the problem,%0:syou may need to reboot your computer%0:sor you may have a computer hardware problem.</source>
        <translation>Bevor Sie es erneut versuchen:%0:s- Prüfen Sie die COM-Anschlusszuordnung Ihres Terminals.%0:s- Trennen Sie das am COM-Anschluss angeschlossene Gerät.%0:s- Schließen Sie den %1:s an den COM-Anschluss an.%0:s%0:sWenn das Problem dadurch nicht behoben wird,%0:smüssen Sie Ihren Rechner eventuell neu starten%0:soder es liegt ein Hardwareproblem des Rechners vor.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="177"/>
        <source>WARNING - RS232 PORT PROBLEM </source>
        <translation>WARNUNG - RS232-ANSCHLUSSPROBLEM </translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="179"/>
        <source>THE STATION %1:s ASSIGNED TO THE %2:s%0:sIS BUSY WITH A REQUEST FROM ANOTHER TERMINAL%0:sOR HAS ANOTHER DEVICE CONNECTED AND IN USE.%0:s%0:sIf your system is interfaced to a PMS and another%0:sregistration terminal is trying to make keys at the station,%0:sselect CANCEL and wait until they are done or use another station.%0:s%0:sOtherwise, select RETRY to try again.</source>
        <translation>DIE DEM %2:s ZUGEORDNETE STATION %1:s%0:sBEARBEITET GERADE EINE ANFRAGE EINES ANDEREN TERMINALS%0:sODER EIN ANDERES GERÄT IST ANGESCHLOSSEN UND IN BENUTZUNG.%0:s%0:sWenn Ihr System an ein PMS angebunden ist und ein anderes%0:sRezeptionsterminal gerade Schlüssel an der Station erstellt,%0:swählen Sie ABBRECHEN und warten Sie, bis es fertig ist, oder nutzen Sie eine andere Station.%0:s%0:sWählen Sie sonst WIEDERHOLEN, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="187"/>
        <source>If this problem continues:%0:s- Check your terminal COM port assignment.%0:s- Disconnect the device connected to the COM port.%0:s- Connect the %1:s to the COM port.%0:s%0:sIf this does not resolve the problem,%0:syou may need to reboot your computer%0:sor you may have a computer hardware problem.</source>
        <translation>Wenn das Problem weiter besteht:%0:s- Prüfen Sie die COM-Anschlusszuordnung Ihres Terminals.%0:s- Trennen Sie das am COM-Anschluss angeschlossene Gerät.%0:s- Schließen Sie den %1:s an den COM-Anschluss an.%0:s%0:sWenn das Problem dadurch nicht behoben wird,%0:smüssen Sie Ihren Rechner eventuell neu starten%0:soder es liegt ein Hardwareproblem des Rechners vor.</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="200"/>
        <source>THIS GUEST HAS A PREREG RESERVATION%0:sAND IS NOT CHECKED IN YET.%0:s%0:sDO YOU WISH TO START THE CHECK IN PROCESS?</source>
        <translation>DIESER GAST HAT EINE VORREGISTRIERTE RESERVIERUNG%0:sUND IST NOCH NICHT EINGECHECKT.%0:s%0:sMÖCHTEN SIE DEN CHECK-IN STARTEN?</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="476"/>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
    <message>
        <location filename="../src/ui/formBase.cpp" line="91"/>
        <source>Edit Form</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <location filename="../src/ui/formVersions.cpp" line="77"/>
        <source>Minimum</source>
        <translation>Mindestens</translation>
    </message>
    <message>
        <location filename="../src/ui/formVersions.cpp" line="79"/>
        <source>Actual</source>
        <translation>Vorhanden</translation>
    </message>
    <message>
        <location filename="../src/ui/formVersions.cpp" line="154"/>
        <location filename="resource_texts.cpp" line="10"/>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <location filename="../src/ui/formUlmexAbout.cpp" line="51"/>
        <location filename="../src/ui/formUlmexAbout.cpp" line="117"/>
        <location filename="../src/ui/formVersions.cpp" line="156"/>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location filename="../src/ui/formVersions.cpp" line="157"/>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <location filename="../src/ui/formUlmexAbout.cpp" line="126"/>
        <source>GUI</source>
        <translation>GUI</translation>
    </message>
    <message>
        <location filename="../src/ui/formUlmexAbout.cpp" line="72"/>
        <source>Service:</source>
        <translation>Dienst:</translation>
    </message>
    <message>
        <location filename="../src/ui/formVersions.cpp" line="66"/>
        <source>Program Information</source>
        <translation>Programminformation</translation>
    </message>
    <message>
        <location filename="../src/ui/unitMsgCatalog.cpp" line="122"/>
        <source>YOU ARE NO LONGER LOGGED ON.%0:s%0:sPlease try logging on again.</source>
        <translation>SIE SIND NICHT MEHR ANGEMELDET.%0:s%0:sBitte melden Sie sich erneut an.</translation>
    </message>
    <message>
        <location filename="../src/devices/client/unitDeviceCom.cpp" line="227"/>
        <location filename="../src/devices/lockinfo/unitLPIClass.cpp" line="82"/>
        <location filename="../src/server/unitVRQMain.cpp" line="759"/>
        <location filename="../src/server/untComThread.cpp" line="83"/>
        <location filename="resource_texts.cpp" line="8"/>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <location filename="../src/devices/client/unitSocketWrapper.cpp" line="125"/>
        <location filename="resource_texts.cpp" line="134"/>
        <source>Failed to access the server socket at IP Address %1:s%0:sdue to error code %2:s.%0:sEither the IP address is invalid or%0:sthe server socket program is not running.</source>
        <translation>Zugriff auf den Server an IP-Adresse %1:s%0:sfehlgeschlagen, Fehlercode %2:s.%0:sEntweder ist die IP-Adresse ungültig oder%0:sdas Serverprogramm läuft nicht.</translation>
    </message>
    <message>
        <location filename="../src/db/unitDataSet.cpp" line="67"/>
        <location filename="../src/site/unitAuthorization.cpp" line="26"/>
        <location filename="../src/site/unitPasswordChange.cpp" line="16"/>
        <location filename="../src/ui/unitSafeCall.cpp" line="11"/>
        <location filename="../src/ui/unitSafeCall.cpp" line="21"/>
        <location filename="resource_texts.cpp" line="133"/>
        <source>%s: An error occurred: </source>
        <translation>%s: Ein Fehler ist aufgetreten: </translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="41"/>
        <source>&amp;Log off</source>
        <translation>&amp;Abmelden</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="42"/>
        <source>&amp;Log on</source>
        <translation>&amp;Anmelden</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="45"/>
        <location filename="../src/site/unitAuthorization.cpp" line="710"/>
        <source>%s is logged on</source>
        <translation>%s ist angemeldet</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="48"/>
        <location filename="../src/site/unitAuthorization.cpp" line="709"/>
        <source>Must Logon</source>
        <translation>Anmeldung erforderlich</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="96"/>
        <source>You are not authorized to log into this application!</source>
        <translation>Sie sind nicht berechtigt, sich bei diesem Programm anzumelden!</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="106"/>
        <source>IF YOU EXIT AND CLOSE THE PROGRAM, NO COMMUNICATIONS%0:sWITH THE ATTACHED HALVEX DEVICES CAN BE PERFORMED!%0:s%0:sNormally, you should instead minimize the program.%0:s%0:sSelect CANCEL to abort the exit then select%0:sFile menu-Minimize.%0:sSelect OK to continue exiting the program.%0:sYou will then have to manually restart it later.</source>
        <translation>WENN SIE DAS PROGRAMM BEENDEN, IST KEINE KOMMUNIKATION%0:sMIT DEN ANGESCHLOSSENEN HALVEX-GERÄTEN MEHR MÖGLICH!%0:s%0:sNormalerweise sollten Sie das Programm stattdessen minimieren.%0:s%0:sWählen Sie ABBRECHEN, um das Beenden abzubrechen, und dann%0:sDatei-Menü - Minimieren.%0:sWählen Sie OK, um das Programm zu beenden.%0:sSie müssen es dann später von Hand neu starten.</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="114"/>
        <source>YOU ARE CLOSING THIS WINDOW ONLY.%0:s%0:sThe Halvex VRQ service goes on running and keeps serving the attached Halvex devices.%0:s%0:sSelect OK to close the window or CANCEL to keep it open.</source>
        <translation>SIE SCHLIESSEN NUR DIESES FENSTER.%0:s%0:sDer Halvex-VRQ-Dienst läuft weiter und bedient die angeschlossenen Halvex-Geräte.%0:s%0:sWählen Sie OK, um das Fenster zu schließen, oder ABBRECHEN, um es offen zu lassen.</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="129"/>
        <source>This operation can only be performed on network encoders!</source>
        <translation>Dieser Vorgang ist nur bei Netzwerk-Kodierern möglich!</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="173"/>
        <location filename="resource_texts.cpp" line="96"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location filename="../src/server/unitMainWindowRules.cpp" line="174"/>
        <source>Delete Record?</source>
        <translation>Datensatz löschen?</translation>
    </message>
    <message>
        <location filename="../src/server/unitVRQMain.cpp" line="324"/>
        <location filename="../src/server/unitVRQMain.cpp" line="690"/>
        <source>Deaf</source>
        <translation>Taub</translation>
    </message>
    <message>
        <location filename="../src/server/unitVRQMain.cpp" line="325"/>
        <location filename="../src/server/unitVRQMain.cpp" line="678"/>
        <source>Listening</source>
        <translation>Empfangsbereit</translation>
    </message>
    <message>
        <location filename="../src/server/unitVRQMain.cpp" line="882"/>
        <source>&lt;No Flag Set&gt;</source>
        <translation>&lt;Kein Kennzeichen gesetzt&gt;</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="5"/>
        <source>Logon</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="6"/>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <location filename="../src/site/formPasswordChange.cpp" line="43"/>
        <location filename="resource_texts.cpp" line="9"/>
        <source>User ID</source>
        <translation>Benutzer-ID</translation>
    </message>
    <message>
        <location filename="../src/site/formPasswordChange.cpp" line="29"/>
        <source>Change Password</source>
        <translation>Kennwort ändern</translation>
    </message>
    <message>
        <location filename="../src/site/formPasswordChange.cpp" line="45"/>
        <source>Current Password</source>
        <translation>Aktuelles Kennwort</translation>
    </message>
    <message>
        <location filename="../src/site/formPasswordChange.cpp" line="48"/>
        <source>New Password</source>
        <translation>Neues Kennwort</translation>
    </message>
    <message>
        <location filename="../src/site/formPasswordChange.cpp" line="52"/>
        <source>Re-Type New Password</source>
        <translation>Neues Kennwort wiederholen</translation>
    </message>
    <message>
        <location filename="../src/site/unitAuthorization.cpp" line="682"/>
        <source>DAILY USER LOGON</source>
        <translation>TÄGLICHE BENUTZERANMELDUNG</translation>
    </message>
    <message>
        <location filename="../src/site/unitAuthorization.cpp" line="690"/>
        <location filename="../src/site/unitAuthorization.cpp" line="702"/>
        <source>Unknown User</source>
        <translation>Unbekannter Benutzer</translation>
    </message>
    <message>
        <location filename="../src/site/unitAuthorization.cpp" line="666"/>
        <source>User is not authorized for this operation!</source>
        <translation>Der Benutzer ist für diesen Vorgang nicht berechtigt!</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="102"/>
        <source> alpha characetrs</source>
        <translation> Buchstaben</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="110"/>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="97"/>
        <source> characters in length.</source>
        <translation> Zeichen lang sein.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="107"/>
        <source> numeric characetrs</source>
        <translation> Ziffern</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="127"/>
        <source> passwords.</source>
        <translation> Kennwörtern unterscheiden.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="87"/>
        <source>Current password not valid.</source>
        <translation>Das aktuelle Kennwort ist ungültig.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="91"/>
        <source>New Password and Re-Type new password do not match.</source>
        <translation>Neues Kennwort und Wiederholung stimmen nicht überein.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="89"/>
        <source>New Password cannot be blank.</source>
        <translation>Das neue Kennwort darf nicht leer sein.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="95"/>
        <source>New Password must be at least </source>
        <translation>Das neue Kennwort muss mindestens </translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="75"/>
        <source>Please create a new password.</source>
        <translation>Bitte legen Sie ein neues Kennwort fest.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="69"/>
        <source>This is your first time using the system.  Please create a password.</source>
        <translation>Sie benutzen das System zum ersten Mal.  Bitte legen Sie ein Kennwort fest.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="123"/>
        <source>Your new password must be different than your previous </source>
        <translation>Ihr neues Kennwort muss sich von Ihren letzten </translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="72"/>
        <source>Your password has expired.  Please create a new password.</source>
        <translation>Ihr Kennwort ist abgelaufen.  Bitte legen Sie ein neues Kennwort fest.</translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="109"/>
        <source>Your password must contain </source>
        <translation>Ihr Kennwort muss enthalten: </translation>
    </message>
    <message>
        <location filename="../src/site/unitPasswordChange.cpp" line="100"/>
        <location filename="../src/site/unitPasswordChange.cpp" line="105"/>
        <source>at least </source>
        <translation>mindestens </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="33"/>
        <source>%1:s does not exist!</source>
        <translation>%1:s existiert nicht!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="37"/>
        <source>A link to has not been defined to access LAN based tables. Please find and select the LAN based tables.</source>
        <translation>Es wurde keine Verbindung zu den LAN-Tabellen festgelegt. Bitte suchen und wählen Sie die LAN-Tabellen.</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="38"/>
        <source>A link to has not been defined to the Messenger database. Please find and select the Messenger database.</source>
        <translation>Es wurde keine Verbindung zur Messenger-Datenbank festgelegt. Bitte suchen und wählen Sie die Messenger-Datenbank.</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="39"/>
        <source>Database files</source>
        <translation>Datenbankdateien</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="19"/>
        <source>Find Halvex LAN Database</source>
        <translation>Halvex-LAN-Datenbank suchen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="4"/>
        <source>Halvex Multi-Database Configuration</source>
        <translation>Halvex Mehrfachdatenbank-Konfiguration</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="7"/>
        <source>Property</source>
        <translation>Objekt</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="12"/>
        <source>Administrator of the property</source>
        <translation>Administrator des Objekts</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="13"/>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="15"/>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="16"/>
        <source>Databases that require updating:</source>
        <translation>Datenbanken, die aktualisiert werden müssen:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="20"/>
        <source>Link Path</source>
        <translation>Verknüpfungspfad</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="21"/>
        <source>Messenger Database</source>
        <translation>Messenger-Datenbank</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="22"/>
        <source>Modify</source>
        <translation>Ändern</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="23"/>
        <source>Number</source>
        <translation>Nummer</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="24"/>
        <source>Perform Version Updates</source>
        <translation>Versionsaktualisierungen durchführen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="25"/>
        <source>Property Name</source>
        <translation>Objektname</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="26"/>
        <source>Property Number</source>
        <translation>Objektnummer</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="27"/>
        <source>Save Changes</source>
        <translation>Änderungen speichern</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="28"/>
        <source>Server Folder</source>
        <translation>Serverordner</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="29"/>
        <source>Set As Default</source>
        <translation>Als Standard festlegen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="30"/>
        <source>Show Version Information</source>
        <translation>Versionsinformationen anzeigen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="31"/>
        <source>Update Databases</source>
        <translation>Datenbanken aktualisieren</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="32"/>
        <source>Zeth Database</source>
        <translation>Zeth-Datenbank</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="34"/>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="35"/>
        <source>cannot be blank!</source>
        <translation>darf nicht leer sein!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="36"/>
        <source>Selected property needs database version update</source>
        <translation>Das gewählte Objekt benötigt eine Aktualisierung der Datenbankversion</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="40"/>
        <source>Find Halvex Messenger Database</source>
        <translation>Halvex-Messenger-Datenbank suchen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="41"/>
        <source>CANNOT ADD : %1:s already exists!</source>
        <translation>HINZUFÜGEN NICHT MÖGLICH : %1:s existiert bereits!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="42"/>
        <source>CANNOT UPDATE : Unable to find MachineID:</source>
        <translation>AKTUALISIEREN NICHT MÖGLICH : MachineID nicht gefunden:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="43"/>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="44"/>
        <source>Available IP addresses</source>
        <translation>Verfügbare IP-Adressen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="45"/>
        <source>Available Printers</source>
        <translation>Verfügbare Drucker</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="46"/>
        <source>Card Print Layout</source>
        <translation>Kartendrucklayout</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="47"/>
        <source>Computer Name</source>
        <translation>Rechnername</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="48"/>
        <source>Configure QUIL RFID</source>
        <translation>QUIL RFID konfigurieren</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="49"/>
        <source>Current IP Address</source>
        <translation>Aktuelle IP-Adresse</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="50"/>
        <source>Datacard</source>
        <translation>Datacard</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="51"/>
        <source>Datacard RFID</source>
        <translation>Datacard RFID</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="54"/>
        <source>Encoder IP Address</source>
        <translation>Kodierer-IP-Adresse</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="55"/>
        <source>Fargo Printer Encoder</source>
        <translation>Fargo-Druckerkodierer</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="56"/>
        <source>Halvex Encoder</source>
        <translation>Halvex-Kodierer</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="57"/>
        <source>Halvex Proximity Encoder</source>
        <translation>Halvex-Proximity-Kodierer</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="58"/>
        <source>Invalid Format of Encoder IP Address!</source>
        <translation>Ungültiges Format der Kodierer-IP-Adresse!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="60"/>
        <source>Network Encoder Type</source>
        <translation>Netzwerk-Kodierertyp</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="62"/>
        <source>QUIL RFID</source>
        <translation>QUIL RFID</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="63"/>
        <source>Select An Available Printer:</source>
        <translation>Wählen Sie einen verfügbaren Drucker:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="64"/>
        <source>Select IP Address</source>
        <translation>IP-Adresse wählen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="65"/>
        <source>Select The Encoder Type</source>
        <translation>Wählen Sie den Kodierertyp</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="66"/>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="67"/>
        <source>Station Edit</source>
        <translation>Station bearbeiten</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="69"/>
        <source>Test For Encoder</source>
        <translation>Kodierer testen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="70"/>
        <source>Test For LPI</source>
        <translation>LPI testen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="71"/>
        <source>USB Connection</source>
        <translation>USB-Verbindung</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="72"/>
        <source>USB Port</source>
        <translation>USB-Anschluss</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="74"/>
        <source>Available Network Encoders</source>
        <translation>Verfügbare Netzwerk-Kodierer</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="75"/>
        <source>C&amp;onfigure</source>
        <translation>&amp;Konfigurieren</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="76"/>
        <source>Configuring...</source>
        <translation>Konfiguriere...</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="77"/>
        <source>Encoder IP</source>
        <translation>Kodierer-IP</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="78"/>
        <source>Find &amp;All</source>
        <translation>&amp;Alle suchen</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="79"/>
        <source>Host IP</source>
        <translation>Host-IP</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="80"/>
        <source>Host Port</source>
        <translation>Host-Anschluss</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="81"/>
        <source>IP Address for Encoder</source>
        <translation>IP-Adresse des Kodierers</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="82"/>
        <source>IP Address for Host</source>
        <translation>IP-Adresse des Hosts</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="83"/>
        <source>MAC Address</source>
        <translation>MAC-Adresse</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="84"/>
        <source>Network Encoder Configuration</source>
        <translation>Netzwerk-Kodierer-Konfiguration</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="85"/>
        <source>Port for Host</source>
        <translation>Anschluss des Hosts</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="86"/>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="87"/>
        <source>Searching...</source>
        <translation>Suche läuft...</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="88"/>
        <source>Seconds To Listen</source>
        <translation>Empfangsdauer (Sekunden)</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="89"/>
        <source>&lt;New Entry&gt;</source>
        <translation>&lt;Neuer Eintrag&gt;</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="90"/>
        <source>Add Mode</source>
        <translation>Hinzufügemodus</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="91"/>
        <source>Application Version:  </source>
        <translation>Programmversion:  </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="92"/>
        <source>CANNOT UPDATE : Unable to find StationID:</source>
        <translation>AKTUALISIEREN NICHT MÖGLICH : StationID nicht gefunden:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="93"/>
        <source>Card Print Layout is a Required Field</source>
        <translation>Kartendrucklayout ist ein Pflichtfeld</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="94"/>
        <source>Client Station</source>
        <translation>Client-Station</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="95"/>
        <source>Communication Version:  </source>
        <translation>Kommunikationsversion:  </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="97"/>
        <source>Device Test</source>
        <translation>Gerätetest</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="98"/>
        <source>Device type &quot;%1:s&quot; found on %2:s</source>
        <translation>Gerätetyp &quot;%1:s&quot; gefunden an %2:s</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="99"/>
        <source>Driver Name is a Required Field</source>
        <translation>Treibername ist ein Pflichtfeld</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="100"/>
        <source>Edit Mode</source>
        <translation>Bearbeitungsmodus</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="101"/>
        <source>Encoder Baud is a Required Field</source>
        <translation>Kodierer-Baud ist ein Pflichtfeld</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="102"/>
        <source>IP Address is already used by another encoder!</source>
        <translation>Die IP-Adresse wird bereits von einem anderen Kodierer verwendet!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="103"/>
        <source>LPI Baud is a Required Field</source>
        <translation>LPI-Baud ist ein Pflichtfeld</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="104"/>
        <source>Network Station</source>
        <translation>Netzwerkstation</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="105"/>
        <source>No machine number could be allocated</source>
        <translation>Es konnte keine Rechnernummer vergeben werden</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="106"/>
        <source>Not Applicable</source>
        <translation>Nicht zutreffend</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="107"/>
        <source>Port Number %s is already used</source>
        <translation>Anschlussnummer %s wird bereits verwendet</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="108"/>
        <source>Port cannot less than 1!</source>
        <translation>Der Anschluss darf nicht kleiner als 1 sein!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="109"/>
        <source>Port is a Required Field</source>
        <translation>Anschluss ist ein Pflichtfeld</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="110"/>
        <source>Port must be greater than 0!</source>
        <translation>Der Anschluss muss größer als 0 sein!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="111"/>
        <source>SmartCard Version:  </source>
        <translation>SmartCard-Version:  </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="112"/>
        <source>Station ID %1:s is already used by %2:s</source>
        <translation>Stations-ID %1:s wird bereits von %2:s verwendet</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="113"/>
        <source>Station ID %1:s is already used by this machine</source>
        <translation>Stations-ID %1:s wird bereits von diesem Rechner verwendet</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="114"/>
        <source>Station ID %1:s is longer than %2:s characters!</source>
        <translation>Stations-ID %1:s ist länger als %2:s Zeichen!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="115"/>
        <source>Station ID cannot be zero!</source>
        <translation>Die Stations-ID darf nicht null sein!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="116"/>
        <source>Station ID is a Required Field</source>
        <translation>Stations-ID ist ein Pflichtfeld</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="117"/>
        <source>The desired device type &quot;%1:s&quot; was not found.</source>
        <translation>Der gewünschte Gerätetyp &quot;%1:s&quot; wurde nicht gefunden.</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="118"/>
        <source>The network encoder configurator could not be started:</source>
        <translation>Das Konfigurationsprogramm für Netzwerk-Kodierer konnte nicht gestartet werden:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="119"/>
        <source>The network encoder configurator was not found:</source>
        <translation>Das Konfigurationsprogramm für Netzwerk-Kodierer wurde nicht gefunden:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="120"/>
        <source>Unable to connect to network device on </source>
        <translation>Keine Verbindung zum Netzwerkgerät an </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="121"/>
        <source>Unable to find StationID Record:</source>
        <translation>StationID-Datensatz nicht gefunden:</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="122"/>
        <source>Unable to open </source>
        <translation>Öffnen nicht möglich: </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="123"/>
        <source>Unable to perform DeviceStatusRecordFill on </source>
        <translation>DeviceStatusRecordFill nicht ausführbar an </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="124"/>
        <source>Unable to perform DeviceTransaction on </source>
        <translation>DeviceTransaction nicht ausführbar an </translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="125"/>
        <source>You may assign the Station ID to this machine, however, %0:sit will no longer be assigned to %1:s.%0:s%0:sDo you wish to assign the Station ID to this machine?</source>
        <translation>Sie können die Stations-ID diesem Rechner zuweisen, sie ist dann jedoch %0:snicht mehr %1:s zugewiesen.%0:s%0:sMöchten Sie die Stations-ID diesem Rechner zuweisen?</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="126"/>
        <source>Cannot listen for network encoders on UDP port %1 (halvex.ini [IPEncoder] ListenPort): %2</source>
        <translation>Empfang für Netzwerk-Kodierer auf UDP-Port %1 nicht möglich (halvex.ini [IPEncoder] ListenPort): %2</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="127"/>
        <source>Encoder accepted command!</source>
        <translation>Der Kodierer hat den Befehl angenommen!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="128"/>
        <source>Encoder rejected command!</source>
        <translation>Der Kodierer hat den Befehl abgelehnt!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="129"/>
        <source>Invalid Format of Device IP Address!</source>
        <translation>Ungültiges Format der Geräte-IP-Adresse!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="130"/>
        <source>Invalid Format of Host IP Address!</source>
        <translation>Ungültiges Format der Host-IP-Adresse!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="131"/>
        <source>Invalid format of MAC address!</source>
        <translation>Ungültiges Format der MAC-Adresse!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="132"/>
        <source>Unknown if encoder received command!</source>
        <translation>Unbekannt, ob der Kodierer den Befehl erhalten hat!</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="135"/>
        <source>True</source>
        <translation>True</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="136"/>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="137"/>
        <source>build</source>
        <translation>Build</translation>
    </message>
    <message>
        <location filename="resource_texts.cpp" line="138"/>
        <source>Unable to retrieve program properties</source>
        <translation>Programmeigenschaften nicht lesbar</translation>
    </message>
    <message>
        <location filename="../src/db/unitDBUpdate.cpp" line="317"/>
        <source>The database needs to be updated. The other server programs of the lock system must not be running and all client programs must be logged off. Please back up the database files before you continue. This may take several minutes.</source>
        <translation>Die Datenbank muss aktualisiert werden. Die anderen Serverprogramme des Schließsystems dürfen nicht laufen, und alle Clientprogramme müssen abgemeldet sein. Bitte sichern Sie die Datenbankdateien, bevor Sie fortfahren. Dies kann einige Minuten dauern.</translation>
    </message>
    <message>
        <location filename="../src/db/unitDBUpdate.cpp" line="322"/>
        <source>Do you wish to continue?</source>
        <translation>Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <location filename="../src/db/unitDBUpdate.cpp" line="359"/>
        <source>Halvex_VRQ is running on this computer!</source>
        <translation>Halvex_VRQ läuft auf diesem Rechner!</translation>
    </message>
    <message>
        <location filename="../src/db/unitDBUpdate.cpp" line="361"/>
        <source>It must be shutdown in order to continue.</source>
        <translation>Es muss beendet werden, um fortzufahren.</translation>
    </message>
    <message>
        <location filename="../src/server/unitVRQService.cpp" line="194"/>
        <source>Synchronizing with the VRQ Service...</source>
        <translation>Abgleich mit dem VRQ-Dienst...</translation>
    </message>
</context>
</TS>
