// A directory scripted call by call behind IADsContainer and IDirectorySearch, for what a real one
// cannot be made to do on demand: fail the interface query, the preference, the search, a next-row
// or a column fetch, or hand over any value of any type.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "adsi/adsi.h"

namespace kstest {

// One attribute of a scripted row: what GetColumn returns and the values it hands out.
struct ScriptedColumn {
    HRESULT hr = S_OK;
    ADSTYPE type = ADSTYPE_CASE_IGNORE_STRING;
    std::vector<std::u16string> strings; // the string types
    std::vector<LONGLONG> numbers;       // ADSTYPE_LARGE_INTEGER
    std::vector<DWORD> integers;         // ADSTYPE_INTEGER
};
using ScriptedRow = std::map<std::u16string, ScriptedColumn>;

struct DirectoryScript {
    HRESULT queryResult = S_OK;
    bool querySetsPointerOnFailure = false;
    HRESULT prefResult = S_OK;
    HRESULT execResult = S_OK;
    std::vector<ScriptedRow> rows;
    // What GetNextRow returns after the last row.
    HRESULT endResult = S_ADS_NOMORE_ROWS;
    // GetNextRow's result at call i (0-based) in place of the next row or the end.
    std::map<int, HRESULT> nextRowOverride;
};

class ScriptedSearch : public IDirectorySearch {
public:
    ScriptedSearch(const DirectoryScript& script, std::vector<std::string>& log) : m_script(script), m_log(log) {}
    ScriptedSearch(const ScriptedSearch&) = delete;
    ScriptedSearch& operator=(const ScriptedSearch&) = delete;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT SetSearchPreference(PADS_SEARCHPREF_INFO p, DWORD n) override;
    HRESULT ExecuteSearch(LPWSTR filter, LPWSTR* attrs, DWORD n, PADS_SEARCH_HANDLE ph) override;
    HRESULT GetNextRow(ADS_SEARCH_HANDLE h) override;
    HRESULT GetColumn(ADS_SEARCH_HANDLE h, LPWSTR name, PADS_SEARCH_COLUMN col) override;
    HRESULT FreeColumn(PADS_SEARCH_COLUMN col) override;
    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE h) override;

    ULONG refs = 0;
    int openColumns = 0;
    bool handleOpen = false;
    // Calls with a handle this search did not give out, or a column fetch with no current row.
    int misuses = 0;
    DWORD prefCount = 0;
    ADS_SEARCHPREF_INFO pref{};
    std::u16string filter;
    std::vector<std::u16string> attributes;

private:
    bool ours(ADS_SEARCH_HANDLE h);

    const DirectoryScript& m_script;
    std::vector<std::string>& m_log;
    int m_handle = 0;
    int m_current = -1;
    int m_nextCalls = 0;
};

class ScriptedContainer : public IADsContainer {
public:
    ScriptedContainer(const DirectoryScript& script, ScriptedSearch& search, std::vector<std::string>& log)
        : m_script(script), m_search(search), m_log(log)
    {
    }
    ScriptedContainer(const ScriptedContainer&) = delete;
    ScriptedContainer& operator=(const ScriptedContainer&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;

    ULONG refs = 1; // the bind's reference

private:
    const DirectoryScript& m_script;
    ScriptedSearch& m_search;
    std::vector<std::string>& m_log;
};

// The container a good bind leaves, with its search interface, both answering from `script` and
// noting each call in `log` ("query", "pref", "exec", "next", "column <name>", "free", "close",
// "release search", "release container").
struct ScriptedDirectory {
    ScriptedDirectory() : search(script, log), container(script, search, log) {}
    ScriptedDirectory(const ScriptedDirectory&) = delete;
    ScriptedDirectory& operator=(const ScriptedDirectory&) = delete;

    int count(const std::string& entry) const;
    // What the search left behind or got wrong (references, the handle, columns, wrong handles);
    // empty when nothing.
    std::string leftovers() const;

    DirectoryScript script;
    std::vector<std::string> log;
    ScriptedSearch search;
    ScriptedContainer container;
};

} // namespace kstest
