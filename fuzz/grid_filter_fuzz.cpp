// The filter rule: fuzzed cell texts (any code units) and dates (any double), fuzzed filter texts
// typed into the filter boxes, and IsRowHiddenByFilter compared with a plain reference: a row is
// hidden exactly when some non-empty filter text, A-Z folded, is not a substring of its cell's
// display text, A-Z folded. The display's proxy must keep exactly the rows the rule leaves.
#include <QLineEdit>
#include <QAbstractProxyModel>

#include <cstdint>
#include <string>
#include <vector>

#include "bcg/grid_impl.h"
#include "bcg/gridctrl.h"
#include "fuzz_common.h"
#include "win/variant.h"

namespace {

std::u16string Fold(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return s;
}

bool ReferenceHidden(const std::vector<std::u16string>& labels, const std::vector<std::u16string>& filters, bool fold)
{
    for (std::size_t c = 0; c < filters.size(); ++c) {
        if (filters[c].empty() || c >= labels.size())
            continue;
        const std::u16string text = fold ? Fold(labels[c]) : labels[c];
        const std::u16string filter = fold ? Fold(filters[c]) : filters[c];
        if (text.find(filter) == std::u16string::npos)
            return true;
    }
    return false;
}

class ParentWnd : public CWnd {
public:
    explicit ParentWnd(QWidget* w) { m_pWidget = w; }
    ~ParentWnd() override { m_pWidget = nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ksfuzz::InitQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int nColumns = in.ConsumeIntegralInRange(1, 4);
    const bool ignoreCase = in.ConsumeIntegralInRange(0, 7) != 0; // the report grid always ignores case
    // The real widgets now and then, so the display's own filtering is compared too.
    const bool widgets = in.ConsumeIntegralInRange(0, 15) == 0;

    QWidget parent;
    ParentWnd parentWnd(&parent);
    CBCGPGridCtrl grid;
    if (widgets) {
        RECT rc{0, 0, 500, 300};
        grid.Create(WS_CHILD | WS_VISIBLE, rc, &parentWnd, 1008);
    }
    for (int c = 0; c < nColumns; ++c)
        grid.InsertColumn(c, u"Column", 100);
    grid.EnableFilterBar(TRUE, u"", ignoreCase ? TRUE : FALSE, TRUE, TRUE);

    const int nRows = in.ConsumeIntegralInRange(0, 8);
    for (int r = 0; r < nRows; ++r) {
        // Rows with fewer or more cells than columns are legal for the grid.
        const int nCells = in.ConsumeIntegralInRange(0, nColumns + 1);
        CBCGPGridRow* row = grid.CreateRow(nCells);
        for (int c = 0; c < nCells; ++c) {
            VARIANT v;
            VariantInit(&v);
            switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                break; // stays empty
            case 1:
                v.vt = VT_DATE;
                v.date = in.ConsumeFloatingPoint<double>();
                break;
            default: {
                const std::u16string text = ksfuzz::Utf16(in, 24);
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                break;
            }
            }
            row->GetItem(c)->SetValue(v, TRUE);
            if (v.vt == VT_DATE)
                KS_CHECK(!row->GetItem(c)->GetLabel().IsEmpty(), "a date without a text");
            VariantClear(&v);
        }
        grid.AddRow(row, TRUE);
    }
    QCoreApplication::sendPostedEvents();

    std::vector<std::u16string> filters(static_cast<std::size_t>(nColumns));
    const int edits = in.ConsumeIntegralInRange(1, 4);
    for (int e = 0; e < edits && in.remaining_bytes() > 0; ++e) {
        const int c = in.ConsumeIntegralInRange(0, nColumns - 1);
        std::u16string text = ksfuzz::Utf16(in, 8);
        if (widgets) {
            QLineEdit* edit = grid.impl()->filterEdit(c);
            KS_CHECK(edit, "no filter box");
            edit->setText(QStringView(text).toString());
            text = edit->text().toStdU16String(); // what the box kept is what the user typed
        } else {
            grid.impl()->onFilterEdited(c, QStringView(text).toString());
        }
        filters[static_cast<std::size_t>(c)] = text;
    }

    int shown = 0;
    for (int r = 0; r < grid.GetRowCount(); ++r) {
        const CBCGPGridRow* row = grid.GetRow(r);
        std::vector<std::u16string> labels;
        for (int c = 0; c < row->GetItemCount(); ++c)
            labels.push_back(row->GetItem(c)->GetLabel().qt().toStdU16String());
        const bool want = ReferenceHidden(labels, filters, ignoreCase);
        const bool got = grid.IsRowHiddenByFilter(row) != FALSE;
        std::string detail = "row " + std::to_string(r) + (got ? " hidden" : " shown") + (widgets ? " widgets" : "");
        for (std::size_t c = 0; c < labels.size(); ++c)
            detail += " [" + ksfuzz::Show(labels[c]) + "]";
        for (const auto& f : filters)
            detail += " {" + ksfuzz::Show(f) + "}";
        for (int c = 0; c < nColumns; ++c)
            detail += " stored{" + ksfuzz::Show(grid.impl()->filterText(c).toStdU16String()) + "}";
        KS_CHECK(got == want, detail);
        shown += want ? 0 : 1;
    }
    if (widgets)
        KS_CHECK(grid.impl()->proxyModel()->rowCount() == shown, "the display disagrees with the rule");
    return 0;
}
