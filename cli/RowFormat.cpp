#include "cli/RowFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/CellEscape.h"
#include "i18n/Translate.h"
#include "platform/Regional.h"
#include "search/DateCell.h"

namespace dravell {
namespace {

constexpr size_t kCaption = 0, kDate = 1, kSize = 2, kNetPath = 3, kDeleted = 4;

const std::string& Cell(const ConsoleRow& row, size_t i) {
  static const std::string kNone;
  return i < row.cells.size() ? row.cells[i] : kNone;
}

class TabSeparated : public RowFormat {
 public:
  std::string Line(const ConsoleRow& row) const override {
    std::string line;
    for (size_t i = 0; i < row.cells.size(); ++i) {
      if (i) line += '\t';
      line += EscapeCell(row.cells[i]);
    }
    return line + '\n';
  }
};

std::string TrimEnd(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Pad(const std::string& text, size_t width, bool right = false) {
  size_t w = DisplayWidth(text);
  std::string fill(w < width ? width - w : 0, ' ');
  return right ? fill + text : text + fill;
}

// Fixed columns first, so that they line up however long the paths are:
// date, size, deleted, net path, then the file's path.
class Columns : public RowFormat {
 public:
  Columns() {
    date_ = std::max(DisplayWidth(TranslateText("Date")),
                     DisplayWidth(FormatDateCell({2000, 12, 31, 23, 59, 58})));
    size_ = std::max<size_t>(DisplayWidth(TranslateText("Size")), 10);
    for (const char* key : {"Deleted", "No", "Yes", "Cannot delete the file"})
      deleted_ = std::max(deleted_, DisplayWidth(TrimEnd(TranslateText(key))));
    net_ = std::max<size_t>(DisplayWidth(TranslateText("Net File Path")), 22);
  }
  std::string Header() const override {
    return Pad(TranslateText("Date"), date_) + "  " + Pad(TranslateText("Size"), size_, true) + "  " +
           Pad(TranslateText("Deleted"), deleted_) + "  " + Pad(TranslateText("Net File Path"), net_) +
           "  " + TranslateText("File Name") + '\n';
  }
  std::string Line(const ConsoleRow& row) const override {
    auto cell = [&](size_t i) { return EscapeForTerminal(Cell(row, i)); };
    return Pad(cell(kDate), date_) + "  " + Pad(cell(kSize), size_, true) + "  " +
           Pad(TrimEnd(cell(kDeleted)), deleted_) + "  " + Pad(cell(kNetPath), net_) + "  " +
           cell(kCaption) + '\n';
  }

 private:
  size_t date_ = 0, size_ = 0, deleted_ = 0, net_ = 0;
};

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

class Json : public RowFormat {
 public:
  std::string Line(const ConsoleRow& row) const override {
    nlohmann::ordered_json j;
    const std::string& path = Cell(row, kCaption);
    j["path"] = ValidUtf8(path);
    // A name that is not UTF-8 is shown with U+FFFD; its exact bytes follow.
    if (!IsValidUtf8(path)) j["path_bytes"] = Hex(path);
    j["date"] = IsoDateTime(row.stamp);
    j["date_text"] = row.cells.size() > kDate ? nlohmann::json(Cell(row, kDate)) : nullptr;
    j["size"] = row.size;
    bool hasNetPath = row.cells.size() > kNetPath && Cell(row, kNetPath) != "N/A";
    j["net_path"] = hasNetPath ? nlohmann::json(Cell(row, kNetPath)) : nullptr;
    static const char* const kOutcome[] = {"kept", "deleted", "refused"};
    j["outcome"] = kOutcome[static_cast<int>(row.outcome)];
    j["deleted_text"] = row.cells.size() > kDeleted ? nlohmann::json(Cell(row, kDeleted)) : nullptr;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  }
};

}  // namespace

std::unique_ptr<RowFormat> TabSeparatedRows() { return std::make_unique<TabSeparated>(); }
std::unique_ptr<RowFormat> TerminalColumns() { return std::make_unique<Columns>(); }
std::unique_ptr<RowFormat> JsonLines() { return std::make_unique<Json>(); }

std::string IsoDateTime(const DateTime& t) {
  char text[80];
  int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                        static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  long offset = 0;
  if (t.utc) return std::string(text, n) + "Z";
  if (!LocalUtcOffset(t, offset)) return std::string(text, n);  // local, offset unknown
  long minutes = std::labs(offset) / 60;
  std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

}  // namespace dravell
