#pragma once

#include "DirectoryConnection.h"

// The application object: holds the directory connection and the current-report-grid slot.
class CKorvanSentaroApp : public CSentaroAppState {
public:
    CKorvanSentaroApp() = default;
};
