#pragma once
// The pages' own tables, for kit_table_bench to reload beside the kit's.
#include <memory>
#include <vector>

class PageTableBench {
public:
    virtual ~PageTableBench() = default;
    virtual const char* name() const = 0;
    // Puts the items of reload `rep` into the table's model (not timed).
    virtual void feed(int rep) = 0;
    // Asks the table to reload, as its page does.
    virtual void reload() = 0;
    // The table shows the items of reload `rep`.
    virtual bool shown(int rep) const = 0;
};

std::vector<std::unique_ptr<PageTableBench>> makePageTableBenches(int rows);
