// The grid at 100,000 rows: filling it as the search does, one filter keystroke, header sorts;
// each against a plain loop over the same texts.
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <malloc.h>
#include <memory>

#include "bcg/grid_impl.h"
#include "bench_common.h"

namespace ksbench {
namespace {

// Returns the bytes malloc has handed out: arena use plus mmapped large blocks. Readings taken
// before and after the fill give what the rows cost in memory.
std::size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// ---- fill ----

void BM_FillOurs(benchmark::State& state)
{
    const auto& users = sampleUsers(kRows);
    double bytesPerRow = 0;
    for (auto _ : state) {
        // A new grid is made each iteration, and before the first heap reading, so the empty grid
        // is not counted and rows never pile onto an earlier fill.
        auto report = std::make_unique<ReportGrid>();
        CBCGPGridCtrl& grid = report->grid;
        const std::size_t before = heapInUse();
        // The timed span covers adding each row, the layout pass and settle(), so work the rows
        // set off for later is also measured.
        const auto t0 = Clock::now();
        for (const SampleUser& u : users)
            addUserRow(grid, u);
        grid.AdjustLayout();
        settle();
        const auto t1 = Clock::now();
        const std::size_t after = heapInUse();
        state.SetIterationTime(seconds(t0, t1));

        // Cell text is counted as label length in UTF-16 units times sizeof(WCHAR); for example,
        // labels of 10, 12 and 15 characters make 74 bytes for that row.
        std::size_t textBytes = 0;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            for (int c = 0; c < grid.GetColumnCount(); ++c)
                textBytes += static_cast<std::size_t>(grid.GetRow(r)->GetItem(c)->GetLabel().GetLength()) * sizeof(WCHAR);
        // The values are turned into doubles before subtracting, so a heap that grew less than the
        // text gives a negative figure instead of a wrapped size_t. Only the last iteration's
        // value reaches the counter.
        bytesPerRow = (static_cast<double>(after) - static_cast<double>(before) - static_cast<double>(textBytes)) / kRows;
        if (grid.GetRowCount() != kRows)
            state.SkipWithError("grid lost rows");
        // The grid is freed inside the loop, after both heap readings, so the next iteration
        // starts from a similar heap.
        report.reset();
    }
    state.counters["bytes_per_row"] = bytesPerRow;
}

// The baseline copies the three columns' texts into one vector, with no grid around them.
void BM_FillBaseline(benchmark::State& state)
{
    const auto& t0s = sampleTexts(0);
    const auto& t1s = sampleTexts(1);
    const auto& t2s = sampleTexts(2);
    for (auto _ : state) {
        std::vector<std::u16string> out;
        const auto t0 = Clock::now();
        for (std::size_t r = 0; r < t0s.size(); ++r) {
            out.push_back(t0s[r]);
            out.push_back(t1s[r]);
            out.push_back(t2s[r]);
        }
        // This keeps the copies from being optimised away before t1.
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
    }
}

// ---- filter keystroke ----

// Filter on the name column: from `before` (untimed) one key press makes it `before` + key.
void filterKeystroke(benchmark::State& state, const QString& before, char key, int expectVisible)
{
    ReportGrid& report = sharedGrid();
    CBCGPGridCtrl::Impl* d = report.grid.impl();
    QLineEdit* edit = d->filterEdit(0);
    for (auto _ : state) {
        // The starting text and its settle() come before t0, so only the effect of the one key is
        // timed.
        edit->setText(before);
        settle();
        const auto t0 = Clock::now();
        QTest::keyClick(edit, key);
        const auto tk = Clock::now();
        // key_ms covers only the keyClick call, while the iteration time also includes this
        // settle(), so any filtering deferred past the key event is counted there.
        settle();
        const auto t1 = Clock::now();
        state.counters["key_ms"] = seconds(t0, tk) * 1000;
        state.SetIterationTime(seconds(t0, t1));
        if (d->proxyModel()->rowCount() != expectVisible)
            state.SkipWithError("unexpected number of visible rows");
    }
    // Clearing the filter afterwards leaves the shared grid unfiltered for the benchmarks that use
    // it next.
    edit->clear();
    settle();
}

// Plain case-ignoring substring search (ASCII fold) over the same texts.
void filterLoop(benchmark::State& state, const std::u16string& needle, int expectVisible)
{
    const auto& texts = sampleTexts(0);
    // Only A to Z are folded, by adding 32; every other character compares as it is. The needle is
    // folded once, and each row character is folded during the comparison.
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    std::u16string folded = needle;
    for (auto& c : folded)
        c = fold(c);
    for (auto _ : state) {
        std::vector<int> hits;
        const auto t0 = Clock::now();
        for (std::size_t r = 0; r < texts.size(); ++r) {
            const std::u16string& s = texts[r];
            // The search stops at the first match, so a row counts once however often the needle
            // occurs in it.
            auto it = std::search(s.begin(), s.end(), folded.begin(), folded.end(),
                                  [&](char16_t a, char16_t b) { return fold(a) == b; });
            if (it != s.end())
                hits.push_back(static_cast<int>(r));
        }
        benchmark::DoNotOptimize(hits.data());
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        if (static_cast<int>(hits.size()) != expectVisible)
            state.SkipWithError("unexpected number of matches");
    }
}

// "U": every row; "eR 42": "Bulk User 42000".."42999".
void BM_Filter1Ours(benchmark::State& s) { filterKeystroke(s, QString(), 'U', kRows); }
void BM_Filter1Baseline(benchmark::State& s) { filterLoop(s, u"U", kRows); }
// This starts from "eR 4" and types '2', so the filter ends on the same five characters the loop
// searches for, and both expect 1000 rows.
void BM_Filter5Ours(benchmark::State& s) { filterKeystroke(s, QStringLiteral("eR 4"), '2', 1000); }
void BM_Filter5Baseline(benchmark::State& s) { filterLoop(s, u"eR 42", 1000); }

// ---- header sort ----

void headerSort(benchmark::State& state, int column)
{
    ReportGrid& report = sharedGrid();
    CBCGPGridCtrl::Impl* d = report.grid.impl();
    QHeaderView* header = d->tableView()->horizontalHeader();
    for (auto _ : state) {
        // Section -1 takes the indicator off every column, so the click below is a first click on
        // that column and is expected to give ascending order.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        settle();
        // The click lands in the middle of the section, in viewport coordinates; for example, a
        // section starting at 200 and 120 wide gives x = 260.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->viewport()->height() / 2);
        const auto t0 = Clock::now();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
        if (header->sortIndicatorSection() != column || header->sortIndicatorOrder() != Qt::AscendingOrder)
            state.SkipWithError("the click did not sort");
    }
    // Clearing the indicator afterwards leaves the shared grid unsorted for later benchmarks.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    settle();
}

void sortLoop(benchmark::State& state, int column)
{
    const auto& texts = sampleTexts(column);
    for (auto _ : state) {
        // The copy is made before t0, so only the sort is timed. std::stable_sort orders the
        // strings by their UTF-16 code units.
        std::vector<std::u16string> copy = texts;
        const auto t0 = Clock::now();
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
        const auto t1 = Clock::now();
        state.SetIterationTime(seconds(t0, t1));
    }
}

void BM_Sort0Ours(benchmark::State& s) { headerSort(s, 0); }
void BM_Sort1Ours(benchmark::State& s) { headerSort(s, 1); }
void BM_Sort2Ours(benchmark::State& s) { headerSort(s, 2); }
void BM_Sort0Baseline(benchmark::State& s) { sortLoop(s, 0); }
void BM_Sort1Baseline(benchmark::State& s) { sortLoop(s, 1); }
void BM_Sort2Baseline(benchmark::State& s) { sortLoop(s, 2); }

#define KS_BENCH(fn, name) BENCHMARK(fn)->Name(name)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

KS_BENCH(BM_FillOurs, "fill/ours");
KS_BENCH(BM_FillBaseline, "fill/baseline");
KS_BENCH(BM_Filter1Ours, "filter1/ours");
KS_BENCH(BM_Filter1Baseline, "filter1/baseline");
KS_BENCH(BM_Filter5Ours, "filter5/ours");
KS_BENCH(BM_Filter5Baseline, "filter5/baseline");
KS_BENCH(BM_Sort0Ours, "sort0/ours");
KS_BENCH(BM_Sort0Baseline, "sort0/baseline");
KS_BENCH(BM_Sort1Ours, "sort1/ours");
KS_BENCH(BM_Sort1Baseline, "sort1/baseline");
KS_BENCH(BM_Sort2Ours, "sort2/ours");
KS_BENCH(BM_Sort2Baseline, "sort2/baseline");

} // namespace
} // namespace ksbench
