/*
 * Implements the scripted search and container. Each call appends an entry to the shared log and
 * is then answered from the DirectoryScript. QueryInterface hands out the search with an added
 * reference, ExecuteSearch gives out the address of a member as the handle, GetNextRow moves a row
 * index forward, and GetColumn allocates values that FreeColumn deletes. Counters for references,
 * open columns, the handle and misuses let leftovers() report what the caller did not undo.
 */
#include "support/scripted_directory.h"

#include <algorithm>

#include "adsi/adsvalues.h"

namespace kstest {

ULONG ScriptedSearch::Release()
{
    m_log.push_back("release search");
    // Release never deletes anything, because both objects are members of ScriptedDirectory; any
    // count that is nonzero at the end shows up in leftovers().
    return --refs;
}

HRESULT ScriptedSearch::SetSearchPreference(PADS_SEARCHPREF_INFO p, DWORD n)
{
    m_log.push_back("pref");
    prefCount = n;
    // Only the first preference is kept, while prefCount records how many were passed.
    if (n > 0)
        pref = p[0];
    return m_script.prefResult;
}

HRESULT ScriptedSearch::ExecuteSearch(LPWSTR text, LPWSTR* attrs, DWORD n, PADS_SEARCH_HANDLE ph)
{
    m_log.push_back("exec");
    filter = text;
    for (DWORD i = 0; i < n; ++i)
        attributes.emplace_back(attrs[i]);
    // A failed search still records its filter and attributes, but it gives out no handle, so
    // nothing is left open to close.
    if (FAILED(m_script.execResult))
        return m_script.execResult;
    *ph = &m_handle;
    handleOpen = true;
    return m_script.execResult;
}

bool ScriptedSearch::ours(ADS_SEARCH_HANDLE h)
{
    // An address counts only while the handle is open, so using it after CloseSearchHandle is
    // counted as a misuse.
    if (h == &m_handle && handleOpen)
        return true;
    ++misuses;
    return false;
}

HRESULT ScriptedSearch::GetNextRow(ADS_SEARCH_HANDLE h)
{
    m_log.push_back("next");
    if (!ours(h))
        return E_ADS_BAD_PARAMETER;
    // Calls are numbered from 0 whatever they return, and an overridden call does not move the
    // row. With three rows and no overrides, calls 0 to 2 give S_OK (m_current -1→0→1→2); at call
    // 3, 2 + 1 >= 3, so endResult is returned.
    const int call = m_nextCalls++;
    auto o = m_script.nextRowOverride.find(call);
    if (o != m_script.nextRowOverride.end())
        return o->second;
    if (m_current + 1 >= static_cast<int>(m_script.rows.size()))
        return m_script.endResult;
    ++m_current;
    return S_OK;
}

HRESULT ScriptedSearch::GetColumn(ADS_SEARCH_HANDLE h, LPWSTR name, PADS_SEARCH_COLUMN col)
{
    m_log.push_back("column " + adsi::toUtf8(name));
    if (!ours(h))
        return E_ADS_BAD_PARAMETER;
    // There is no current row until GetNextRow has succeeded at least once.
    if (m_current < 0) {
        ++misuses;
        return E_ADS_BAD_PARAMETER;
    }
    const ScriptedRow& row = m_script.rows[static_cast<size_t>(m_current)];
    auto it = row.find(name);
    // An attribute missing from the scripted row gets E_ADS_COLUMN_NOT_SET and opens no column, so
    // nothing needs freeing.
    if (it == row.end())
        return E_ADS_COLUMN_NOT_SET;
    const ScriptedColumn& c = it->second;
    if (FAILED(c.hr))
        return c.hr;
    // The values stay on the heap until FreeColumn. String values point into the script, so the
    // script must outlive the column. Strings, then numbers, then integers are appended, each
    // tagged with the column's single type.
    auto* values = new std::vector<ADSVALUE>;
    for (const auto& s : c.strings) {
        ADSVALUE v{};
        v.dwType = c.type;
        v.CaseIgnoreString = const_cast<WCHAR*>(s.c_str());
        values->push_back(v);
    }
    for (LONGLONG n : c.numbers) {
        ADSVALUE v{};
        v.dwType = c.type;
        v.LargeInteger.QuadPart = n;
        values->push_back(v);
    }
    for (DWORD n : c.integers) {
        ADSVALUE v{};
        v.dwType = c.type;
        v.Integer = n;
        values->push_back(v);
    }
    col->pszAttrName = name;
    col->dwADsType = c.type;
    col->dwNumValues = static_cast<DWORD>(values->size());
    col->pADsValues = values->empty() ? nullptr : values->data();
    // hReserved carries the vector to FreeColumn, which casts it back and deletes it.
    col->hReserved = values;
    ++openColumns;
    // c.hr is a success code at this point, so a scripted success other than S_OK reaches the
    // caller together with its values.
    return c.hr;
}

HRESULT ScriptedSearch::FreeColumn(PADS_SEARCH_COLUMN col)
{
    m_log.push_back("free");
    delete static_cast<std::vector<ADSVALUE>*>(col->hReserved);
    col->hReserved = nullptr;
    --openColumns;
    return S_OK;
}

HRESULT ScriptedSearch::CloseSearchHandle(ADS_SEARCH_HANDLE h)
{
    m_log.push_back("close");
    if (!ours(h))
        return E_ADS_BAD_PARAMETER;
    handleOpen = false;
    return S_OK;
}

HRESULT ScriptedContainer::QueryInterface(REFIID riid, void** ppv)
{
    m_log.push_back("query");
    // Only IID_IDirectorySearch is answered; any other interface clears the out pointer and adds
    // no reference.
    if (!(riid == IID_IDirectorySearch)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    if (FAILED(m_script.queryResult)) {
        // With querySetsPointerOnFailure set, a failing query still hands out a pointer that holds
        // a reference. The caller must then release it even though the call failed, or leftovers()
        // reports the reference.
        if (m_script.querySetsPointerOnFailure) {
            m_search.AddRef();
            *ppv = static_cast<IDirectorySearch*>(&m_search);
        }
        return m_script.queryResult;
    }
    m_search.AddRef();
    *ppv = static_cast<IDirectorySearch*>(&m_search);
    return S_OK;
}

ULONG ScriptedContainer::Release()
{
    m_log.push_back("release container");
    return --refs;
}

int ScriptedDirectory::count(const std::string& entry) const
{
    // Counts exact matches only, so "column name" is counted but a bare "column" is not.
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

std::string ScriptedDirectory::leftovers() const
{
    std::string out;
    // Each check appends one note ending in ';', so an empty string means every reference, handle
    // and column was undone and no call was misused.
    if (container.refs != 0)
        out += " container references " + std::to_string(container.refs) + ";";
    if (search.refs != 0)
        out += " search references " + std::to_string(search.refs) + ";";
    if (search.handleOpen)
        out += " search handle open;";
    if (search.openColumns != 0)
        out += " columns not freed " + std::to_string(search.openColumns) + ";";
    if (search.misuses != 0)
        out += " calls with a wrong handle or no row " + std::to_string(search.misuses) + ";";
    return out;
}

} // namespace kstest
