#pragma once
// One Firebird status object per call, released with the scope; pass &status to API calls.

#include "FbConnection.h"

#include <firebird/Interface.h>

class TFbStatus {
public:
    TFbStatus() : m_status(FbMaster()->getStatus()), m_wrapper(m_status) {}
    ~TFbStatus() { m_status->dispose(); }
    TFbStatus(const TFbStatus&) = delete;
    TFbStatus& operator=(const TFbStatus&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &m_wrapper; }

private:
    Firebird::IStatus* m_status;
    Firebird::ThrowStatusWrapper m_wrapper;
};
