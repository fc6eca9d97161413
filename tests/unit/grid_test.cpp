// The grid control on real Qt widgets (offscreen): filter rule, filter bar, sorting, read-only,
// display texts, value kinds and the deferred layout pass.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QAbstractProxyModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <clocale>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bcg/grid_impl.h"
#include "bcg/gridctrl.h"
#include "support/locale.h"
#include "support/report_grid.h"
#include "win/filetime.h"
#include "win/variant.h"

namespace {

// Owns the VARIANT handed to SetValue, as the caller does.
struct Var {
    // The VARIANT passed by reference to SetValue; every constructor runs VariantInit first, so
    // the destructor's VariantClear is valid even when no value was ever stored.
    VARIANT v;
    // Stays VT_EMPTY, which addRow takes to mean "leave this cell unset".
    Var() { VariantInit(&v); }
    explicit Var(const char16_t* text)
    {
        VariantInit(&v);
        v.vt = VT_BSTR;
        // SysAllocString makes a BSTR copy of the text, and the destructor frees it again through
        // VariantClear.
        v.bstrVal = SysAllocString(text);
    }
    // DATE is a double, so a plain number such as 1e9 also lands here and becomes a VT_DATE value.
    explicit Var(DATE d)
    {
        VariantInit(&v);
        v.vt = VT_DATE;
        v.date = d;
    }
    // Frees whatever the variant holds, including the BSTR allocated above.
    ~Var() { VariantClear(&v); }
    // Copying is deleted because two copies would clear the same BSTR twice.
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
};

// Unset time parts default to midnight. For example, dateOf(2011, 12, 31) is shown as "31.12.2011"
// without a time.
DATE dateOf(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0)
{
    // The fields follow SYSTEMTIME order: year, month, day of week (left 0), day, hour, minute,
    // second, milliseconds.
    SYSTEMTIME st{y, mo, 0, d, h, mi, s, 0};
    DATE out = 0;
    // A failed conversion is recorded as a test failure, but the function still returns 0 so the
    // caller can go on.
    EXPECT_TRUE(SystemTimeToVariantTime(&st, &out));
    return out;
}

// Does no bounds check, so the row and the column must exist.
QString label(const CBCGPGridCtrl& g, int row, int col) { return g.GetRow(row)->GetItem(col)->GetLabel().qt(); }

// Source rows in display order.
std::vector<int> shownRows(const CBCGPGridCtrl& g)
{
    std::vector<int> out;
    // Maps each proxy row back to its source row. The result lists source indices in display
    // order; after an ascending name sort of the sample it is {3, 0, 4, 2, 1}.
    QAbstractProxyModel* p = g.impl()->proxyModel();
    for (int r = 0; r < p->rowCount(); ++r)
        out.push_back(p->mapToSource(p->index(r, 0)).row());
    return out;
}

std::set<int> shownSet(const CBCGPGridCtrl& g)
{
    // The set drops the order, so filter results can be compared without caring how the rows are
    // sorted.
    auto v = shownRows(g);
    return {v.begin(), v.end()};
}

class ParentWnd : public CWnd {
public:
    // Stores the QWidget as m_pWidget so that a CWnd parent can hand Create a plain Qt widget to
    // place the grid in.
    explicit ParentWnd(QWidget* w) { m_pWidget = w; }
};

class GridTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, because every widget in these tests needs an application
    // object.
    static void SetUpTestSuite() { kstest::EnsureApplication(); }

    void SetUp() override
    {
        // Dates render with a four-digit year here ("31.12.2011").
        const char* old = std::getenv("LC_ALL");
        // Keeps both the old value and whether LC_ALL was set at all, so TearDown can tell an
        // unset variable apart from an empty one.
        m_oldLcAll = old ? old : "";
        m_hadLcAll = old != nullptr;
        KS_REQUIRE_LOCALE("de_DE.UTF-8");
        setenv("LC_ALL", "de_DE.UTF-8", 1);
    }

    void TearDown() override
    {
        // Restores LC_ALL exactly as it was, so the locale change does not leak into other suites.
        if (m_hadLcAll)
            setenv("LC_ALL", m_oldLcAll.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

    static void createReportGrid(CBCGPGridCtrl& g, CWnd* parent = nullptr)
    {
        // An ASSERT inside a void helper only returns from the helper. Callers that must stop on
        // failure wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(kstest::CreateReportGrid(g, parent));
    }

    // A filled report grid in a dialog that is up and active, for what needs real input.
    struct ShownGrid {
        // Members are destroyed in reverse order: first the grid, then the parent wrapper, then
        // the dialog, so the grid never outlives the widget it sits in.
        QWidget dialog;
        ParentWnd parent{&dialog};
        CBCGPGridCtrl grid;
    };
    static void showFilled(ShownGrid& s)
    {
        // The dialog is given the same size as in the creation test, so the grid gets the same
        // placement inside it.
        s.dialog.resize(600, 520);
        createReportGrid(s.grid, &s.parent);
        fillSample(s.grid);
        s.dialog.show();
        // Key clicks and focus checks only work in an active window, so the helper waits until the
        // window manager confirms it.
        QApplication::setActiveWindow(&s.dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s.dialog));
    }

    static void addRow(CBCGPGridCtrl& g, const Var& a, const Var& b, const Var& c)
    {
        // The row gets the grid's column count, so it has a cell for each of the three columns.
        CBCGPGridRow* row = g.CreateRow(g.GetColumnCount());
        const Var* vals[] = {&a, &b, &c};
        // Cells whose Var is VT_EMPTY are skipped and stay empty. The filter and sort tests rely
        // on those empty cells.
        for (int i = 0; i < 3; ++i)
            if (vals[i]->v.vt != VT_EMPTY)
                row->GetItem(i)->SetValue(vals[i]->v, TRUE);
        // Passing TRUE asks for a redraw, and that posts a deferred layout pass, as the burst test
        // shows.
        g.AddRow(row, TRUE);
    }

    // Five rows covering the kinds of cell the report holds.
    static void fillSample(CBCGPGridCtrl& g)
    {
        // Row 1 has a text ("Never logon") in the column where the other rows hold dates. Rows 1
        // and 2 differ only in the case of the accent. Row 3 is all empty.
        addRow(g, Var(u"Administrator"), Var(u"CN=Administrator,CN=Users,DC=corp"), Var(dateOf(2011, 3, 1, 12, 30, 5)));
        addRow(g, Var(u"Élodie Martin"), Var(u"CN=Élodie Martin,OU=Staff,DC=corp"), Var(u"Never logon"));
        addRow(g, Var(u"élodie"), Var(u"CN=élodie,CN=Users,DC=corp"), Var(dateOf(2012, 7, 14, 8, 0, 0)));
        addRow(g, Var(), Var(), Var());
        addRow(g, Var(u"Guest Account"), Var(u"CN=Guest Account,CN=Users,DC=corp"), Var(dateOf(2011, 12, 31)));
        // Runs the posted layout pass, so the proxy already shows the five rows when the helper
        // returns.
        QCoreApplication::sendPostedEvents();
    }

    static void setFilters(CBCGPGridCtrl& g, const std::vector<std::u16string>& texts)
    {
        // Setting the text of each box drives the filter the same way typing does. The vector must
        // hold at least three entries.
        for (int c = 0; c < 3; ++c)
            g.impl()->filterEdit(c)->setText(QString::fromStdU16String(texts[static_cast<size_t>(c)]));
    }

private:
    // The LC_ALL value saved by SetUp for TearDown to restore.
    std::string m_oldLcAll;
    bool m_hadLcAll = false;
};

TEST_F(GridTest, FilterRuleHidesRowsAndTheDisplayAgrees)
{
    CBCGPGridCtrl g;
    createReportGrid(g);
    fillSample(g);
    // Confirms the German date format before any case depends on the date text.
    ASSERT_EQ(label(g, 0, 2), QStringLiteral("01.03.2011 12:30:05"));

    struct Case {
        const char* what;
        std::vector<std::u16string> filters;
        std::set<int> visible;
    };
    // ASCII letters match without regard to case, but accented capitals and small letters do not.
    // Take "two columns at once": "a" keeps rows 0, 1 and 4 by name (Martin, Account), "users"
    // keeps rows 0, 2 and 4, and both must hold, which leaves {0, 4}.
    const Case cases[] = {
        {"no filter", {u"", u"", u""}, {0, 1, 2, 3, 4}},
        {"ADMIN keeps Administrator", {u"ADMIN", u"", u""}, {0}},
        {"accented capital matches only itself", {u"É", u"", u""}, {1}},
        {"accented small matches only itself", {u"é", u"", u""}, {2}},
        {"one blank", {u" ", u"", u""}, {1, 4}},
        {"trailing blank is not trimmed", {u"administrator ", u"", u""}, {}},
        {"two columns at once", {u"a", u"users", u""}, {0, 4}},
        {"year digits in the date text", {u"", u"", u"2011"}, {0, 4}},
        {"never keeps Never logon", {u"", u"", u"never"}, {1}},
        {"empty cells fail any filter", {u"", u"", u"2"}, {0, 2, 4}},
        {"nothing matches", {u"zzz", u"", u""}, {}},
    };
    // Each case checks the rule itself and what the proxy shows, and that filtering only hides
    // rows: the grid still holds five.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFilters(g, c.filters);
        std::set<int> byRule;
        for (int i = 0; i < g.GetRowCount(); ++i)
            if (!g.IsRowHiddenByFilter(g.GetRow(i)))
                byRule.insert(i);
        EXPECT_EQ(byRule, c.visible);
        EXPECT_EQ(shownSet(g), c.visible);
        EXPECT_EQ(g.GetRowCount(), 5);
    }
}

TEST_F(GridTest, TypingFiltersAndClearButtonShowsAllRowsAgain)
{
    ShownGrid shown;
    ASSERT_NO_FATAL_FAILURE(showFilled(shown));
    CBCGPGridCtrl& g = shown.grid;

    QTableView* view = g.impl()->tableView();
    // A selection is made first, so the test can show that a filter change clears it.
    view->selectRow(2);
    ASSERT_TRUE(view->selectionModel()->hasSelection());

    QTest::keyClicks(g.impl()->filterEdit(0), QStringLiteral("AdM"));
    // The typed text "AdM" is stored lowercased as "adm".
    EXPECT_EQ(g.impl()->filterText(0), QStringLiteral("adm"));
    EXPECT_EQ(shownRows(g), std::vector<int>({0}));
    EXPECT_FALSE(view->selectionModel()->hasSelection()) << "a real filter change clears the selection";
    // "staff" matches only row 1, and row 1's name does not contain "adm", so no row is left.
    QTest::keyClicks(g.impl()->filterEdit(1), QStringLiteral("staff"));
    EXPECT_EQ(g.impl()->proxyModel()->rowCount(), 0);

    QToolButton* clear = g.impl()->clearFiltersButton();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear All Filters"));
    ASSERT_TRUE(clear->isVisible());
    // One click empties every box and every stored filter text, and moves focus back to the table.
    QTest::mouseClick(clear, Qt::LeftButton);
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(g.impl()->filterEdit(c)->text().isEmpty());
        EXPECT_TRUE(g.impl()->filterText(c).isEmpty());
    }
    EXPECT_EQ(g.impl()->proxyModel()->rowCount(), 5);
    EXPECT_EQ(QApplication::focusWidget(), view);

    // Backspacing a box to empty removes that column's filter.
    QTest::keyClicks(g.impl()->filterEdit(2), QStringLiteral("20"));
    // "20" appears in the three date texts (rows 0, 2 and 4), so three rows remain.
    EXPECT_EQ(g.impl()->proxyModel()->rowCount(), 3);
    QTest::keyClick(g.impl()->filterEdit(2), Qt::Key_Backspace);
    QTest::keyClick(g.impl()->filterEdit(2), Qt::Key_Backspace);
    EXPECT_EQ(g.impl()->proxyModel()->rowCount(), 5);
}

TEST_F(GridTest, FilterBoxesStayAlignedWithHeaderSections)
{
    CBCGPGridCtrl g;
    createReportGrid(g);
    fillSample(g);
    QWidget* w = g.widget();
    w->resize(300, 300); // narrower than the columns, so it scrolls
    QHeaderView* header = g.impl()->tableView()->horizontalHeader();
    auto checkAligned = [&] {
        for (int c = 0; c < 3; ++c) {
            QLineEdit* e = g.impl()->filterEdit(c);
            // The box starts where the header section starts on screen, so it also follows the
            // header's scroll offset.
            EXPECT_EQ(e->x(), header->viewport()->x() + header->sectionViewportPosition(c)) << "column " << c;
            EXPECT_EQ(e->width(), header->sectionSize(c)) << "column " << c;
            EXPECT_GE(e->y(), header->viewport()->geometry().bottom());
            EXPECT_TRUE(e->placeholderText().isEmpty());
        }
    };
    // Flushes the posted layout before anything is measured.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(header->sectionSize(1), 210);
    checkAligned();
    // Widening section 0 moves sections 1 and 2, and their boxes must move with them.
    header->resizeSection(0, 240);
    checkAligned();
    g.impl()->tableView()->horizontalScrollBar()->setValue(120);
    // Makes sure the scroll really shifted the header, so the next check tests the scrolled case.
    ASSERT_NE(header->offset(), 0);
    checkAligned();
}

TEST_F(GridTest, TextSortsInTheOrderOfACaseIgnoringCompare)
{
    // Texts that differ in case, length, punctuation between the letter ranges and non-ASCII
    // letters after a common start: the order must be the one QString's case-ignoring compare
    // gives, equal ones kept apart by the exact compare.
    const std::vector<QString> texts = {u"abc"_qs,  u"ABC"_qs,  u"Abc"_qs, u"ab"_qs,   u"abcd"_qs, u"a_c"_qs,
                                        u"a[c"_qs,  u"a`c"_qs,  u"aBd"_qs, u"Äbc"_qs,  u"äbc"_qs,  u"abé"_qs,
                                        u"abÉ"_qs,  u"abz"_qs,  u"ab{"_qs, u"ǅx"_qs,   u"ǆx"_qs,   u"ǄX"_qs,
                                        u"ß"_qs,    u"ss"_qs,   u"SS"_qs,  u"Zeta"_qs, u"zeta"_qs, u""_qs,
                                        u"a\u00e9"_qs, u"A\u00c9"_qs, u"x\U0001F600"_qs, u"X\U0001F601"_qs};
    CBCGPGridCtrl g;
    createReportGrid(g);
    for (const QString& t : texts)
        addRow(g, Var(reinterpret_cast<const char16_t*>(t.utf16())), Var(), Var());
    // Recalculates the layout at once, so the rows are in the proxy without running posted events.
    g.AdjustLayout();
    g.impl()->tableView()->sortByColumn(0, Qt::AscendingOrder);

    std::vector<int> expected(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        expected[i] = static_cast<int>(i);
    // The expected order is built independently of the grid. For example, "abc", "ABC" and "Abc"
    // are equal when case is ignored, so the exact compare orders them as "ABC", "Abc", "abc",
    // because capitals have lower code units.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const int c = QString::compare(texts[a], texts[b], Qt::CaseInsensitive);
        return c != 0 ? c < 0 : texts[a] < texts[b];
    });
    EXPECT_EQ(shownRows(g), expected);
}

TEST_F(GridTest, SortingChangesOnlyTheDisplay)
{
    CBCGPGridCtrl g;
    createReportGrid(g);
    fillSample(g);
    QTableView* view = g.impl()->tableView();
    QHeaderView* header = view->horizontalHeader();
    EXPECT_EQ(shownRows(g), std::vector<int>({0, 1, 2, 3, 4})) << "unsorted until a header is clicked";

    auto clickHeader = [&](int section) {
        // Clicks 10 pixels into the section, halfway down the header viewport.
        QPoint at(header->sectionViewportPosition(section) + 10, header->viewport()->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    clickHeader(0);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Empty first, then by text ignoring case (é comes after the ASCII letters).
    EXPECT_EQ(shownRows(g), std::vector<int>({3, 0, 4, 2, 1}));
    clickHeader(0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Descending here is the exact reverse of ascending.
    EXPECT_EQ(shownRows(g), std::vector<int>({1, 2, 4, 0, 3}));
    clickHeader(2);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Dates sort by their value, not their text.
    EXPECT_EQ(shownRows(g), std::vector<int>({3, 0, 4, 2, 1}));

    // The filter works inside the sort order: rows 0, 4 and 2 keep the order of their dates.
    setFilters(g, {u"", u"users", u""});
    EXPECT_EQ(shownRows(g), std::vector<int>({0, 4, 2}));

    // Sorting and filtering leave the stored rows in insertion order, with ids 0 to 4.
    EXPECT_EQ(g.GetRowCount(), 5);
    const char16_t* firstNames[] = {u"Administrator", u"Élodie Martin", u"élodie", u"", u"Guest Account"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(g.GetRow(i), nullptr);
        EXPECT_EQ(g.GetRow(i)->GetRowId(), i);
        EXPECT_EQ(label(g, i, 0), QString::fromUtf16(firstNames[i]));
    }
    // Rows and items out of range give nullptr instead of failing.
    EXPECT_EQ(g.GetRow(-1), nullptr);
    EXPECT_EQ(g.GetRow(5), nullptr);
    EXPECT_EQ(g.GetRow(0)->GetItem(3), nullptr);
    EXPECT_EQ(g.GetRow(0)->GetItem(-1), nullptr);
}

TEST_F(GridTest, EditingPastingAndDroppingAreRefused)
{
    ShownGrid shown;
    ASSERT_NO_FATAL_FAILURE(showFilled(shown));
    CBCGPGridCtrl& g = shown.grid;

    QTableView* view = g.impl()->tableView();
    QAbstractItemModel* proxy = view->model();
    const QModelIndex cell = proxy->index(0, 0);
    // Editing is refused both by the proxy and by the source model beneath it.
    EXPECT_FALSE(proxy->flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(proxy->setData(cell, QStringLiteral("changed")));
    EXPECT_FALSE(g.impl()->sourceModel()->setData(g.impl()->sourceModel()->index(0, 0), QStringLiteral("changed")));

    view->setCurrentIndex(cell);
    const QPoint centre = view->visualRect(cell).center();
    // A double click, F2 and typing are the usual ways an edit starts, and none of them may open
    // an editor.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClicks(view, QStringLiteral("xyz"));
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(view->viewport()->findChildren<QLineEdit*>().isEmpty()) << "no in-place editor opened";

    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // The paste is attempted here. Its effect is checked further down through the unchanged label.
    QTest::keySequence(view, QKeySequence::Paste);

    EXPECT_FALSE(view->viewport()->acceptDrops());
    EXPECT_EQ(view->dragDropMode(), QAbstractItemView::NoDragDrop);
    QMimeData mime;
    mime.setText(QStringLiteral("dropped"));
    EXPECT_FALSE(proxy->canDropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex()));
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent straight to the viewport, so the view's own handling is tested as well as
    // canDropMimeData.
    QApplication::sendEvent(view->viewport(), &drop);

    EXPECT_EQ(label(g, 0, 0), QStringLiteral("Administrator"));
    EXPECT_EQ(proxy->data(cell).toString(), QStringLiteral("Administrator"));
    EXPECT_EQ(proxy->rowCount(), 5);
    EXPECT_EQ(g.GetRowCount(), 5);
}

TEST_F(GridTest, DisplayTextOfEachKindOfValue)
{
    // A standalone row with five cells and no grid, so the labels come from the item alone.
    CBCGPGridRow row(5);
    row.GetItem(0)->SetValue(Var(u"  Text, as typed ").v);
    row.GetItem(1)->SetValue(Var(dateOf(2011, 12, 31)).v);
    row.GetItem(2)->SetValue(Var(dateOf(2013, 1, 5, 14, 7, 9)).v);
    row.GetItem(3)->SetValue(Var(1e9).v);
    EXPECT_EQ(row.GetItem(0)->GetLabel(), CString(u"  Text, as typed "));
    EXPECT_EQ(row.GetItem(1)->GetLabel(), CString(u"31.12.2011")) << "midnight shows the date alone";
    EXPECT_EQ(row.GetItem(2)->GetLabel(), CString(u"05.01.2013 14:07:09"));
    // 1e9 is far outside the range of valid dates. The label reports an invalid date, but the
    // value stays VT_DATE.
    EXPECT_EQ(row.GetItem(3)->GetLabel(), CString(u"Invalid DateTime"));
    EXPECT_EQ(row.GetItem(3)->GetValue().vt, VT_DATE);
    // Cell 4 is never given a value, so its label is empty and its kind is VT_EMPTY.
    EXPECT_TRUE(row.GetItem(4)->GetLabel().IsEmpty());
    EXPECT_EQ(row.GetItem(4)->GetValue().vt, VT_EMPTY);
}

TEST_F(GridTest, ATextValueFollowsEveryChangeWhetherOrNotItWasAskedFor)
{
    CBCGPGridRow row(1);
    CBCGPGridItem* cell = row.GetItem(0);
    cell->SetValue(Var(u"First").v);
    cell->SetValue(Var(u"Second").v);
    EXPECT_EQ(std::u16string(cell->GetValue().bstrVal), u"Second") << "replaced before it was asked for";
    cell->SetValue(Var(u"Third").v);
    EXPECT_EQ(std::u16string(cell->GetValue().bstrVal), u"Third") << "replaced after it was asked for";
    EXPECT_EQ(std::u16string(cell->GetValue().bstrVal), u"Third") << "asked twice";

    Var none;
    // A VT_BSTR with a null bstrVal.
    none.v.vt = VT_BSTR; // a null BSTR: no text at all
    cell->SetValue(none.v);
    EXPECT_EQ(cell->GetValue().vt, VT_BSTR);
    // The value must stay null, and must not be rebuilt from the label.
    EXPECT_EQ(cell->GetValue().bstrVal, nullptr) << "not a text made from the empty label";
    EXPECT_TRUE(cell->GetLabel().IsEmpty());
    cell->SetValue(Var(u"Fourth").v);
    EXPECT_EQ(std::u16string(cell->GetValue().bstrVal), u"Fourth");
}

TEST_F(GridTest, SetValueKeepsTheKindOfAFilledCell)
{
    CBCGPGridCtrl g;
    createReportGrid(g);
    fillSample(g);
    // "when" holds a date (row 0, column 2) and "name" is the empty first cell of row 3.
    CBCGPGridItem* when = g.GetRow(0)->GetItem(2);
    CBCGPGridItem* name = g.GetRow(3)->GetItem(0);

    when->SetValue(Var(u"Never logon").v);
    EXPECT_EQ(when->GetValue().vt, VT_DATE) << "another kind is ignored";
    EXPECT_EQ(when->GetLabel(), CString(u"01.03.2011 12:30:05"));
    when->SetValue(Var(dateOf(2010, 6, 1, 9, 15, 0)).v);
    EXPECT_EQ(when->GetLabel(), CString(u"01.06.2010 09:15:00")) << "same kind replaces";

    name->SetValue(Var(dateOf(2011, 1, 1)).v, FALSE);
    EXPECT_EQ(name->GetValue().vt, VT_DATE) << "an empty cell takes any kind";
    name->SetValue(Var(u"Zed").v);
    // Now that the cell holds a date, a text value is ignored, just as it was for "when".
    EXPECT_EQ(name->GetLabel(), CString(u"01.01.2011"));

    CBCGPGridItem* text = g.GetRow(1)->GetItem(0);
    text->SetValue(Var(u"Renamed").v);
    EXPECT_EQ(text->GetLabel(), CString(u"Renamed"));
    EXPECT_EQ(std::u16string(text->GetValue().bstrVal), u"Renamed");

    // The display follows a changed value, filter included.
    setFilters(g, {u"", u"", u"2010"});
    // After the change, only row 0's date text contains "2010".
    EXPECT_EQ(shownRows(g), std::vector<int>({0}));
    EXPECT_EQ(g.impl()->proxyModel()->index(0, 2).data().toString(), QStringLiteral("01.06.2010 09:15:00"));
}

TEST_F(GridTest, ABurstOfAddedRowsPostsOneLayoutPass)
{
    CBCGPGridCtrl g;
    createReportGrid(g);
    CBCGPGridCtrl::Impl* d = g.impl();
    // Measured from a baseline, so any pass posted while the grid was created is not counted.
    const int postedBefore = d->layoutPassesPosted;
    for (int i = 0; i < 1000; ++i) {
        CBCGPGridRow* row = g.CreateRow(3);
        row->GetItem(0)->SetValue(Var(u"user").v);
        EXPECT_EQ(g.AddRow(row, TRUE), i);
    }
    // A thousand additions that each ask for a redraw post only one pass, and the pending flag
    // stays set until that pass runs.
    EXPECT_EQ(d->layoutPassesPosted - postedBefore, 1);
    EXPECT_TRUE(d->layoutPending);
    EXPECT_EQ(g.GetRowCount(), 1000);

    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(d->layoutPending);
    // The single pass picks up all 1000 rows.
    EXPECT_EQ(d->layoutPassesRun, 1);
    EXPECT_EQ(d->proxyModel()->rowCount(), 1000);

    // Without a redraw request nothing is posted; recalculating the layout shows the rows at once.
    g.AddRow(g.CreateRow(3), FALSE);
    // The row was added without a redraw request, so nothing is posted.
    EXPECT_FALSE(d->layoutPending);
    g.AdjustLayout();
    EXPECT_EQ(d->proxyModel()->rowCount(), 1001);

    g.AddRow(g.CreateRow(3), TRUE);
    // The earlier pass has already run, so a new redraw request posts a second pass.
    EXPECT_EQ(d->layoutPassesPosted - postedBefore, 2);
}

TEST_F(GridTest, OverriddenFilterRuleDecidesTheDisplay)
{
    struct OddRowsHidden : CBCGPGridCtrl {
        // Returns nonzero for odd ids, so rows 1 and 3 are hidden. The proxy calls this virtual,
        // so the override decides what is shown.
        BOOL IsRowHiddenByFilter(const CBCGPGridRow* pRow) const override { return pRow->GetRowId() % 2; }
    } g;
    createReportGrid(g);
    fillSample(g);
    EXPECT_EQ(shownRows(g), std::vector<int>({0, 2, 4}));
}

TEST_F(GridTest, CreatePlacesTheWidgetAndSurvivesItsParentGoingFirst)
{
    // Created on the heap so it can be deleted before the grid.
    auto* dialog = new QWidget;
    dialog->resize(600, 520);
    ParentWnd parent(dialog);
    CBCGPGridCtrl g;
    createReportGrid(g, &parent);
    ASSERT_NE(g.widget(), nullptr);
    EXPECT_EQ(g.widget()->parentWidget(), dialog);
    // The fixed rectangle that CreateReportGrid gives the grid inside the 600 by 520 dialog.
    EXPECT_EQ(g.widget()->geometry(), QRect(12, 107, 543, 377));
    EXPECT_EQ(g.GetDlgCtrlID(), 1008);
    EXPECT_EQ(CWnd::FromHandle(g.GetSafeHwnd()), &g);
    EXPECT_EQ(g.GetStyle(), WS_CHILD | WS_VISIBLE | WS_BORDER);
    EXPECT_FALSE(g.widget()->isHidden());
    // Without the tab-stop style, the table and the filter boxes take focus only on a click.
    EXPECT_EQ(g.impl()->tableView()->focusPolicy(), Qt::ClickFocus) << "created without the tab-stop style";
    EXPECT_EQ(g.impl()->filterEdit(0)->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(g.GetColumnCount(), 3);
    EXPECT_EQ(g.GetColumnName(1), CString(u"Common Name"));
    EXPECT_TRUE(g.IsReadOnly());
    EXPECT_TRUE(g.IsFilterBarEnabled());

    // Deleting the parent also destroys the grid's widget, and the grid then reports no widget
    // instead of a dangling one.
    delete dialog;
    EXPECT_EQ(g.widget(), nullptr);
    // Without a widget, rows still go into the store and the filter rule still answers.
    fillSample(g); // rows still go into the store
    EXPECT_EQ(g.GetRowCount(), 5);
    EXPECT_FALSE(g.IsRowHiddenByFilter(g.GetRow(3)));
}

} // namespace
