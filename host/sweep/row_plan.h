// What a sweep knows of its inventory before the rows run: the header's
// special columns, the explicit ids and their duplicates, the models the
// rows name, the scenario files they read; and each row's id and checked
// scenario from it.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "host/core/scenario.h"
#include "host/sweep/result_columns.h"

namespace plumehost {
class AssessmentColumns;

namespace sweeping {
namespace fs = std::filesystem;

// The explicit ids of an inventory: their text in one buffer and an
// open-addressing table of offsets into it (about 20 bytes and the id's
// length per row, against some 80 for a set of strings), each id with the
// row (from 0) that gave it first.
class IdSet {
public:
    // The row that gave the id before; nullopt when it is new (and now
    // kept as `row`'s).
    std::optional<std::size_t> insert(std::string_view id, std::size_t row) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t at = find(id);
        if (slots_[at]) {
            std::uint64_t first;
            std::memcpy(&first, text_.data() + slots_[at] - 1 + 4, 8);
            return static_cast<std::size_t>(first);
        }
        if (text_.size() + id.size() + 12 >= UINT32_MAX)
            throw std::runtime_error("the ids of the inventory exceed 4 GB");
        slots_[at] = static_cast<std::uint32_t>(text_.size() + 1);
        const auto n = static_cast<std::uint32_t>(id.size());
        const auto first = static_cast<std::uint64_t>(row);
        text_.append(reinterpret_cast<const char*>(&n), 4);
        text_.append(reinterpret_cast<const char*>(&first), 8);
        text_.append(id);
        ++count_;
        return std::nullopt;
    }
    bool contains(std::string_view id) const { return !slots_.empty() && slots_[find(id)] != 0; }

private:
    std::string_view at(std::uint32_t slot) const {
        std::uint32_t n;
        std::memcpy(&n, text_.data() + slot - 1, 4);
        return std::string_view(text_).substr(slot - 1 + 12, n);
    }
    std::size_t find(std::string_view id) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::hash<std::string_view>{}(id)&mask;; i = (i + 1) & mask)
            if (!slots_[i] || at(slots_[i]) == id) return i;
    }
    void grow() {
        std::vector<std::uint32_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
        for (std::uint32_t s : old)
            if (s) slots_[find(at(s))] = s;
    }
    std::string text_;
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

// An id that names a run directory: letters, digits, '-', '_' and '.',
// not starting with '.' or '-'.
bool validId(const std::string& id);

// The files a sweep writes into its out directory beside the rows'
// folders (names starting with '.' are no id).
bool sweepFileName(std::string_view id);

// FNV-1a of bytes, as the digest of a model input is made.
std::string bytesDigest(std::string_view bytes);

// Scenario files named by rows, each read once (a sweep names few).
class BaseCache {
public:
    struct Entry {
        toml::table doc;
        bool ok = false;
        std::string error;   // "<file>: <reason>" or "<file> cannot be read"
        std::string digest;  // of the file's bytes ("-": it cannot be read)
    };

    // The file's entry, read on first use (from any thread).
    std::shared_ptr<const Entry> get(const fs::path& file);

private:
    std::mutex m_;
    std::map<std::string, std::shared_ptr<const Entry>> entries_;
};

// What is known of the inventory before its rows run.
struct Plan {
    std::vector<std::string> header;
    std::ptrdiff_t idColumn = -1, scenarioColumn = -1, modelColumn = -1;
    std::string source;  // "<inventory> row N"
    std::size_t firstLine = 1;
    fs::path baseDir;
    bool keepFiles = false;     // each row's folder is named by its id
    bool decimalComma = false;  // the inventory writes decimals with a comma
    IdSet explicitIds;
    // Rows (from 0) whose explicit id an earlier row has, with that row.
    std::map<std::size_t, std::size_t> duplicates;
    std::vector<std::string> models;  // of rows that pass the checks
    std::vector<std::string> columns;
    std::size_t rows = 0;
    BaseCache bases;

    const std::string* cell(const std::vector<std::string>& cells, std::ptrdiff_t column) const {
        return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? &cells[static_cast<std::size_t>(column)]
                                                                              : nullptr;
    }
    // "row N", as results.csv, failures.log and the terminal number rows.
    std::string rowName(std::size_t index) const { return fmt::format("row {}", index + firstLine); }
    std::string where(std::size_t index) const {
        return source.empty() ? rowName(index) : fmt::format("{} {}", source, rowName(index));
    }
};

// Takes the inventory's header; throws std::runtime_error with every
// problem of it when it is unusable.
void startPlan(Plan& plan, std::vector<std::string> header);

// The row's id, or the reason it has none.
struct RowId {
    std::string id;
    std::string invalid;
};

RowId rowId(const Plan& plan, std::size_t index, const std::vector<std::string>& cells);

// The checked scenario of a row, or the outcome's status and message.
std::optional<Scenario> checkRow(Plan& plan, std::size_t index, const std::vector<std::string>& cells, RowOutcome& r,
                                 toml::table* docOut);

// Learns from one row, in row order, its explicit id and its model.
void planRow(Plan& plan, std::size_t index, const std::vector<std::string>& cells);

// planRow, and the columns of averaging, limits and levels of concern the
// row may ask for noted in `assessment`.
void planAssessedRow(Plan& plan, AssessmentColumns& assessment, std::size_t index,
                     const std::vector<std::string>& cells);

// The result columns of the rows planned, then those `assessment` noted.
void planColumns(Plan& plan, const AssessmentColumns& assessment);

}  // namespace sweeping
}  // namespace plumehost
