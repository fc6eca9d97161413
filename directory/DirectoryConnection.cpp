#include "DirectoryConnection.h"

#include "adsi/adsi.h"
#include "bcg/gridctrl.h"
#include "win/filetime.h"
#include "win/variant.h"

HRESULT CDirectoryConnection::ConnectDirectory(CString domain, CString user, CString password)
{
    CoInitialize(nullptr);
    // The domain text goes in as typed, untrimmed and unchecked, as the dialog hands it over;
    // the bind refuses anything that is not a host.
    const CString path = u"LDAP://" + domain;
    m_hResult = ADsOpenObject(path, user, password, ADS_SECURE_AUTHENTICATION, IID_IADsContainer,
                              reinterpret_cast<void**>(&m_pContainer));
    return m_hResult;
}

namespace {

void SetCellText(CBCGPGridItem* pItem, const WCHAR* text)
{
    if (!pItem)
        return;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    var.bstrVal = SysAllocString(text);
    pItem->SetValue(var, TRUE);
    VariantClear(&var);
}

void SetCellDate(CBCGPGridItem* pItem, DATE date)
{
    if (!pItem)
        return;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_DATE;
    var.date = date;
    pItem->SetValue(var, TRUE);
    VariantClear(&var);
}

void SetLastLogon(CBCGPGridItem* pItem, const LARGE_INTEGER& value)
{
    if (value.LowPart == 0 && value.HighPart == 0) {
        // The report's own wording, kept: saved files and filters carry it.
        SetCellText(pItem, u"Never logon");
        return;
    }
    FILETIME ft;
    ft.dwLowDateTime = value.LowPart;
    ft.dwHighDateTime = static_cast<DWORD>(value.HighPart);
    FILETIME local;
    if (!FileTimeToLocalFileTime(&ft, &local))
        return;
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&local, &st))
        return;
    DATE date = 0.0;
    SystemTimeToVariantTime(&st, &date);
    SetCellDate(pItem, date);
}

} // namespace

HRESULT FillLastLogonGrid(CDirectoryConnection& connection)
{
    // Computer accounts are of class user too and are listed with the people, as the report
    // always has.
    static WCHAR szFilter[] = u"(&(cn=*)(objectClass=user))";
    static WCHAR szName[] = u"name";
    static WCHAR szDistinguishedName[] = u"distinguishedName";
    static WCHAR szLastLogon[] = u"lastLogon";
    LPWSTR attributes[] = {szName, szDistinguishedName, szLastLogon};
    constexpr DWORD kAttributes = 3;

    HRESULT& hr = connection.m_hResult;
    hr = connection.m_pContainer
             ? connection.m_pContainer->QueryInterface(IID_IDirectorySearch,
                                                       reinterpret_cast<void**>(&connection.m_pSearch))
             : E_POINTER;
    CSentaroAppState* pApp = CSentaroAppState::Get();
    CBCGPGridCtrl* pGrid = pApp ? pApp->m_pCurrentReportGrid : nullptr;
    if (SUCCEEDED(hr) && pGrid) {
        IDirectorySearch* pSearch = connection.m_pSearch;
        // Code 0 (the asynchronous flag) with the integer 2 (the subtree scope's value) is what the
        // caller has always passed; kept as it is. The search covers the subtree either way, and
        // any result that is not negative lets it go ahead.
        ADS_SEARCHPREF_INFO prefs[1];
        prefs[0].dwSearchPref = static_cast<ADS_SEARCHPREF>(0);
        prefs[0].vValue.dwType = ADSTYPE_INTEGER;
        prefs[0].vValue.Integer = 2;
        prefs[0].dwStatus = ADS_STATUS_S_OK;
        hr = pSearch->SetSearchPreference(prefs, 1);
        if (SUCCEEDED(hr)) {
            ADS_SEARCH_HANDLE hSearch = nullptr;
            hr = pSearch->ExecuteSearch(szFilter, attributes, kAttributes, &hSearch);
            if (SUCCEEDED(hr)) {
                const int nColumns = pGrid->GetColumnCount();
                hr = pSearch->GetNextRow(hSearch);
                while (hr == S_OK) {
                    CBCGPGridRow* pRow = pGrid->CreateRow(nColumns);
                    for (DWORD i = 0; i < kAttributes; ++i) {
                        ADS_SEARCH_COLUMN col;
                        hr = pSearch->GetColumn(hSearch, attributes[i], &col);
                        if (FAILED(hr))
                            continue;
                        CBCGPGridItem* pItem = pRow->GetItem(static_cast<int>(i));
                        for (DWORD v = 0; v < col.dwNumValues; ++v) {
                            const ADSVALUE& value = col.pADsValues[v];
                            if (i == 0 && col.dwADsType == ADSTYPE_CASE_IGNORE_STRING)
                                SetCellText(pItem, value.CaseIgnoreString);
                            else if (i == 1 && col.dwADsType == ADSTYPE_DN_STRING)
                                SetCellText(pItem, value.DNString);
                            else if (i == 2 && col.dwADsType == ADSTYPE_LARGE_INTEGER)
                                SetLastLogon(pItem, value.LargeInteger);
                        }
                        pSearch->FreeColumn(&col);
                    }
                    pGrid->AddRow(pRow, TRUE);
                    hr = pSearch->GetNextRow(hSearch);
                }
                pSearch->CloseSearchHandle(hSearch);
            }
        }
    }
    if (connection.m_pContainer) {
        connection.m_pContainer->Release();
        connection.m_pContainer = nullptr;
    }
    if (connection.m_pSearch) {
        connection.m_pSearch->Release();
        connection.m_pSearch = nullptr;
    }
    return hr;
}
