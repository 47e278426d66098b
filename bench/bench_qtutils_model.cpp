// Keeping model rows equal to a key list: the cost of a refresh that changes
// nothing and of one that appends a row, at 1,000 and 10,000 rows. Both
// should grow linearly (about ten times for ten times the rows): one read per
// row, and no work on untouched rows.
#include "core/qtutils_model.h"

#include <QStandardItemModel>

#include <benchmark/benchmark.h>

namespace {

constexpr int key_role = Qt::UserRole + 1;

QList<int> keys(int count)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list.append(i);
    return list;
}

void fillRow(QAbstractItemModel* model, const QModelIndex& index)
{
    model->setData(index, QString::number(index.row()));
}

void bm_synchronize_unchanged(benchmark::State& state)
{
    const QList<int> list = keys(static_cast<int>(state.range(0)));
    QStandardItemModel model;
    QtUtils::synchronizeModel(&model, list, QModelIndex(), key_role, fillRow);
    for (auto _ : state)
        QtUtils::synchronizeModel(&model, list, QModelIndex(), key_role, fillRow);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void bm_synchronize_append(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const QList<int> longer = keys(rows + 1);
    QStandardItemModel model;
    QtUtils::synchronizeModel(&model, keys(rows), QModelIndex(), key_role, fillRow);
    for (auto _ : state) {
        QtUtils::synchronizeModel(&model, longer, QModelIndex(), key_role, fillRow);
        state.PauseTiming();
        model.removeRow(rows);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(bm_synchronize_unchanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_synchronize_append)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
