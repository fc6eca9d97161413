// The link to the domain between the sign-in and the report, and the application state that the
// search reads.
#pragma once

#include "mfc/cstring.h"
#include "win/wintypes.h"

struct IADsContainer;
struct IDirectorySearch;
class CBCGPGridCtrl;

class CDirectoryConnection {
public:
    // Binds "LDAP://" + domain with the typed credentials; exactly zero is a good bind.
    HRESULT ConnectDirectory(CString domain, CString user, CString password);

    HRESULT m_hResult = S_OK;
    IADsContainer* m_pContainer = nullptr;
    IDirectorySearch* m_pSearch = nullptr;
};

// Fills the current report grid from the bound container, then releases both interfaces.
HRESULT FillLastLogonGrid(CDirectoryConnection& connection);

// The shared state the application object holds: the connection and the current-report-grid slot
// (not owning). The application object derives from it; there is one at a time.
class CSentaroAppState {
public:
    CDirectoryConnection m_directory;
    CBCGPGridCtrl* m_pCurrentReportGrid = nullptr;

    static CSentaroAppState* Get() { return s_pInstance; }

protected:
    CSentaroAppState() { s_pInstance = this; }
    ~CSentaroAppState()
    {
        if (s_pInstance == this)
            s_pInstance = nullptr;
    }

private:
    inline static CSentaroAppState* s_pInstance = nullptr;
};
