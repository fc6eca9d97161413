// Attribute values as the directory sends them (any bytes, any large integer) through the search
// into the report grid's cells. The wire decoders (UTF-8 text, LDAP INTEGER) are checked against
// references, then FillLastLogonGrid runs over a directory scripted from the input, since only a
// scripted one can hand over every value of every type; each cell must end as the search rule says.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "DirectoryConnection.h"
#include "GridCtrlEx1.h"
#include "adsi/adsi.h"
#include "adsi/adsvalues.h"
#include "fuzz_common.h"
#include "support/scripted_directory.h"
#include "win/variant.h"

namespace {

class App : public CSentaroAppState {};

// RFC 3629 well-formed UTF-8.
bool WellFormedUtf8(std::string_view s)
{
    std::size_t i = 0;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c = b(i);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c == 0xE0) {
            n = 2, lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            n = 2;
        } else if (c == 0xED) {
            n = 2, hi = 0x9F;
        } else if (c == 0xF0) {
            n = 3, lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            n = 3;
        } else if (c == 0xF4) {
            n = 3, hi = 0x8F;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        if (b(i + 1) < lo || b(i + 1) > hi)
            return false;
        for (std::size_t k = 2; k <= n; ++k)
            if (b(i + k) < 0x80 || b(i + k) > 0xBF)
                return false;
        i += n + 1;
    }
    return true;
}

bool ValidUtf16(std::u16string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void CheckDecoders(const std::string& bytes)
{
    const std::u16string text = adsi::fromUtf8(bytes);
    KS_CHECK(ValidUtf16(text), "fromUtf8 made a lone surrogate");
    if (WellFormedUtf8(bytes))
        KS_CHECK(adsi::toUtf8(text) == bytes, "UTF-8 round trip");
    else
        KS_CHECK(text.find(u'\uFFFD') != std::u16string::npos, "malformed UTF-8 without a replacement");

    LONGLONG got = 0;
    const bool ok = adsi::parseInt64(bytes, got);
    long long want = 0;
    const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), want);
    const bool wantOk = !bytes.empty() && ec == std::errc() && end == bytes.data() + bytes.size() && bytes[0] != '+';
    KS_CHECK(ok == wantOk, bytes);
    if (ok)
        KS_CHECK(got == want, bytes);
}

const ADSTYPE kTypes[] = {ADSTYPE_CASE_IGNORE_STRING, ADSTYPE_DN_STRING, ADSTYPE_LARGE_INTEGER, ADSTYPE_INTEGER,
                          ADSTYPE_CASE_EXACT_STRING, ADSTYPE_OCTET_STRING};
const std::u16string kAttrs[] = {u"name", u"distinguishedName", u"lastLogon"};
const ADSTYPE kTaken[] = {ADSTYPE_CASE_IGNORE_STRING, ADSTYPE_DN_STRING, ADSTYPE_LARGE_INTEGER};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ksfuzz::InitQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    kstest::ScriptedDirectory dir;
    const int nRows = in.ConsumeIntegralInRange(0, 6);
    for (int r = 0; r < nRows; ++r) {
        kstest::ScriptedRow row;
        for (const std::u16string& attr : kAttrs) {
            const int what = in.ConsumeIntegralInRange(0, 3);
            if (what == 0)
                continue; // the object has no such value
            kstest::ScriptedColumn c;
            if (what == 1)
                c.hr = E_ADS_COLUMN_NOT_SET;
            c.type = in.PickValueInArray(kTypes);
            const int nValues = in.ConsumeIntegralInRange(0, 3);
            for (int v = 0; v < nValues; ++v) {
                // What the wire carries: bytes for text, decimal text or any 64 bits for a number.
                const std::string bytes = in.ConsumeRandomLengthString(64);
                CheckDecoders(bytes);
                if (c.type == ADSTYPE_LARGE_INTEGER || c.type == ADSTYPE_INTEGER) {
                    LONGLONG n = 0;
                    if (!adsi::parseInt64(bytes, n))
                        n = in.ConsumeIntegral<LONGLONG>();
                    c.numbers.push_back(n);
                } else {
                    c.strings.push_back(adsi::fromUtf8(bytes));
                }
            }
            row[attr] = std::move(c);
        }
        dir.script.rows.push_back(std::move(row));
    }
    dir.script.endResult = in.ConsumeBool() ? S_ADS_NOMORE_ROWS : HRESULT_FROM_WIN32(ERROR_DS_SERVER_DOWN);

    // The report's grid without a window: the rows and cells are what is checked, and a window
    // for each input would slow the run down.
    App app;
    CBCGPGridCtrl grid;
    SetUpReportGrid(grid);
    app.m_pCurrentReportGrid = &grid;
    app.m_directory.m_pContainer = &dir.container;

    const HRESULT hr = FillLastLogonGrid(app.m_directory);
    KS_CHECK(hr == dir.script.endResult, std::to_string(hr));
    KS_CHECK(dir.leftovers().empty(), dir.leftovers());
    KS_CHECK(!app.m_directory.m_pContainer && !app.m_directory.m_pSearch, "fields not cleared");
    KS_CHECK(grid.GetRowCount() == nRows, std::to_string(grid.GetRowCount()));

    for (int r = 0; r < nRows; ++r) {
        const CBCGPGridRow* row = grid.GetRow(r);
        KS_CHECK(row && row->GetRowId() == r && row->GetItemCount() == 3, "row shape");
        for (int a = 0; a < 3; ++a) {
            const CBCGPGridItem* item = row->GetItem(a);
            const std::u16string label = item->GetLabel().qt().toStdU16String();
            const VARIANT& value = item->GetValue();
            const kstest::ScriptedRow& scripted = dir.script.rows[static_cast<std::size_t>(r)];
            auto it = scripted.find(kAttrs[a]);
            const bool taken = it != scripted.end() && it->second.hr == S_OK &&
                               it->second.type == kTaken[a];
            if (!taken) {
                KS_CHECK(value.vt == VT_EMPTY && label.empty(), "a value that is not taken set the cell");
                continue;
            }
            const kstest::ScriptedColumn& c = it->second;
            if (a < 2) {
                // Text: the last value, as far as a zero-terminated text goes.
                const std::u16string want = c.strings.empty() ? std::u16string() : ksfuzz::UpToZero(c.strings.back());
                KS_CHECK(label == want, ksfuzz::Show(label) + " / " + ksfuzz::Show(want));
                KS_CHECK(value.vt == (c.strings.empty() ? VT_EMPTY : VT_BSTR), "text cell kind");
                continue;
            }
            // Last logon: the first value accepted fixes the kind, later values of the other kind
            // are ignored; zero is "Never logon", every other value a date or nothing.
            if (c.numbers.empty()) {
                KS_CHECK(value.vt == VT_EMPTY, "no value");
                continue;
            }
            if (c.numbers.front() == 0) {
                KS_CHECK(value.vt == VT_BSTR && label == u"Never logon", ksfuzz::Show(label));
                continue;
            }
            bool anyZero = false;
            for (LONGLONG n : c.numbers)
                anyZero |= n == 0;
            KS_CHECK(value.vt == VT_DATE || value.vt == VT_EMPTY || (anyZero && value.vt == VT_BSTR), "logon kind");
            if (value.vt == VT_DATE)
                KS_CHECK(!label.empty(), "a date without a text");
            if (value.vt == VT_BSTR)
                KS_CHECK(label == u"Never logon", ksfuzz::Show(label));
            if (value.vt == VT_EMPTY)
                KS_CHECK(label.empty(), ksfuzz::Show(label));
        }
    }
    // The grid's deferred layout pass, so nothing queued outlives the grid.
    QCoreApplication::sendPostedEvents();
    return 0;
}
