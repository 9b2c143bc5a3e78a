#pragma once
// A filled earlier file table for the tests: titled columns, rows of label
// cells (or a storehouse name cell first), laid out and connected the way
// its owner does it.
#include "app/core/textconv.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/earlier/tables/file_table.h"
#include "app/earlier/tables/table_rows.h"

#include <QLabel>
#include <QStringList>

#include <memory>

namespace tablestest {

inline C_Table_Item* labelCell(C_Table_Row* row, const QString& text) {
    auto* cell = new C_Table_Item(row, 0);
    cell->setContent(new QLabel(text), C_Table_Item::Label);
    return cell;
}

// A storehouse entry's row: its name cell first, then a size cell.
inline C_Table_Row* storehouseRow(C_DVTable* table, int index, const QString& name, const QString& machine) {
    auto* row = new C_Table_Row(table, index);
    row->fileEntryRef().setName(toLocal(name));
    row->fileEntryRef().setTypeText(toLocal(QStringLiteral("仓库")));
    row->fileEntryRef().setSpareText2(toLocal(machine));
    auto* item = new C_IconText(1);
    item->setName(name);
    auto* cell = new C_Table_Item(row, 0);
    cell->setContent(item, C_Table_Item::IconText);
    row->cells()[0] = cell;
    row->cells()[1] = labelCell(row, QStringLiteral("12 KB"));
    row->addCellsToLayout();
    return row;
}

struct FilledTable {
    explicit FilledTable(int rows, int style = 0, int detailsInRow = -1) : table(new C_DVTable(nullptr, style)) {
        table->header()->setTitles({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("修改时间")});
        for (int i = 0; i < rows; ++i) {
            auto* row = new C_Table_Row(table.get(), i);
            for (int c = 0; c < 3; ++c)
                row->cells()[c] = labelCell(row, QStringLiteral("第%1行第%2列的一段很长的文字").arg(i).arg(c));
            row->addCellsToLayout();
            if (i == detailsInRow) {
                row->detailWidgets()[0] = new QLabel(QStringLiteral("详情"));
                row->detailWidgets()[1] = new QLabel(QStringLiteral("更多"));
                row->buildDetail();
            }
            table->rows().append(row);
        }
        table->layoutRows();
        table->connectRows();
    }
    C_Table_Row* row(int i) const { return table->rows().at(i); }
    C_Box_Change* cell(int c) const { return table->header()->cells().at(c); }

    std::unique_ptr<C_DVTable> table;
};

}  // namespace tablestest
