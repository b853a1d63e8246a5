#pragma once
// A raw queue of the private cupsd (scripts/cups-server.sh) whose device is a capture listener
// of the test: every job the scheduler sends it is kept byte for byte. The queue is removed when
// the object goes.

#include "print/capture_listener.h"
#include "print/print_test_support.h"

#include <QCoreApplication>
#include <QString>

namespace print_test {

class CaptureQueue {
public:
    // The tests that print need the private cupsd; they skip without it.
    static bool Available() { return !qEnvironmentVariableIsEmpty("VRQ_CUPS_SERVER"); }

    // prefix: the start of the queue's name, which ends in the test's process id.
    explicit CaptureQueue(const QString& prefix)
        : m_name(prefix + QString::number(QCoreApplication::applicationPid())) {}
    ~CaptureQueue() {
        if (m_added)
            RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name}, nullptr);
    }
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    // Points this process (and the programs it starts) at the private cupsd, starts the
    // listener and adds the queue; false when one of them failed.
    bool Start() {
        qputenv("CUPS_SERVER", qgetenv("VRQ_CUPS_SERVER"));
        if (!m_capture.Start())
            return false;
        m_added = RunTool(QStringLiteral("lpadmin"),
                          {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
                           QStringLiteral("socket://127.0.0.1:%1").arg(m_capture.Port()),
                           QStringLiteral("-m"), QStringLiteral("raw")},
                          nullptr);
        return m_added;
    }

    const QString& Name() const { return m_name; }
    CaptureListener& Capture() { return m_capture; }

private:
    QString m_name;
    CaptureListener m_capture;
    bool m_added = false;
};

} // namespace print_test
