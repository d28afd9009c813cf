#include "cli/RowFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/CellEscape.h"
#include "i18n/Translate.h"
#include "platform/Regional.h"
#include "search/DateCell.h"
#include "search/KeptReason.h"
#include "search/ResultCells.h"

namespace dravell {
namespace {

// The cells in the results list's order: path, date, size, then, once the
// file has been examined, net path and deleted.
std::vector<std::string> Cells(const FoundFile& file) {
  std::vector<std::string> cells = {file.path, DateCellText(file), SizeCellText(file)};
  if (file.examined) {
    cells.push_back(NetPathCellText(file));
    cells.push_back(DeletedCellText(file));
  }
  return cells;
}

class TabSeparated : public RowFormat {
 public:
  std::string Line(const FoundFile& file) const override {
    std::string line;
    for (const std::string& cell : Cells(file)) {
      if (!line.empty()) line += '\t';
      line += EscapeCell(cell);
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
  explicit Columns(bool checking) {
    date_ = std::max(DisplayWidth(TranslateText("Date")),
                     DisplayWidth(FormatDateCell({2000, 12, 31, 23, 59, 58})));
    size_ = std::max<size_t>(DisplayWidth(TranslateText("Size")), 10);
    std::vector<std::string> keys = {"Deleted", "No", "Yes", "Cannot delete the file"};
    if (checking) {
      keys.push_back("Deletable");
      for (KeptReason r : kKeptReasons) keys.push_back(ReasonText(r));
    }
    for (const std::string& key : keys)
      deleted_ = std::max(deleted_, DisplayWidth(TrimEnd(TranslateText(key))));
    net_ = std::max<size_t>(DisplayWidth(TranslateText("Net File Path")), 22);
  }
  std::string Header() const override {
    return Pad(TranslateText("Date"), date_) + "  " + Pad(TranslateText("Size"), size_, true) + "  " +
           Pad(TranslateText("Deleted"), deleted_) + "  " + Pad(TranslateText("Net File Path"), net_) +
           "  " + TranslateText("File Name") + '\n';
  }
  std::string Line(const FoundFile& file) const override {
    auto shown = [](const std::string& text) { return EscapeForTerminal(text); };
    std::string net = file.examined ? shown(NetPathCellText(file)) : "";
    std::string deleted = file.examined ? TrimEnd(shown(DeletedCellText(file))) : "";
    return Pad(shown(DateCellText(file)), date_) + "  " + Pad(shown(SizeCellText(file)), size_, true) +
           "  " + Pad(deleted, deleted_) + "  " + Pad(net, net_) + "  " + shown(file.path) + '\n';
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

const char* Outcome(FoundFile::Outcome outcome) {
  switch (outcome) {
    case FoundFile::Outcome::Listed: break;
    case FoundFile::Outcome::Deleted: return "deleted";
    case FoundFile::Outcome::Kept:
    case FoundFile::Outcome::WouldBeKept: return "refused";
    case FoundFile::Outcome::Deletable: return "deletable";
  }
  return "kept";
}

nlohmann::ordered_json Holders(const std::vector<FileHolder>& holders) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FileHolder& h : holders) {
    nlohmann::ordered_json one;
    one["pid"] = h.pid;
    one["program"] = ValidUtf8(h.program);
    one["user"] = ValidUtf8(h.user);
    if (h.OverSmb()) {
      one["client_user"] = ValidUtf8(h.clientUser);
      one["client_machine"] = ValidUtf8(h.clientMachine);
    }
    list.push_back(one);
  }
  return list;
}

class Json : public RowFormat {
 public:
  std::string Line(const FoundFile& file) const override {
    nlohmann::ordered_json j;
    j["path"] = ValidUtf8(file.path);
    // A name that is not UTF-8 is shown with U+FFFD; its exact bytes follow.
    if (!IsValidUtf8(file.path)) j["path_bytes"] = Hex(file.path);
    j["date"] = IsoDateTime(file.lastWrite);
    j["date_text"] = DateCellText(file);
    j["size"] = file.size;
    j["net_path"] = file.examined && file.hasNetPath ? nlohmann::json(file.netPath) : nullptr;
    j["outcome"] = Outcome(file.outcome);
    j["deleted_text"] = file.examined ? nlohmann::json(DeletedCellText(file)) : nullptr;
    if (file.KeptOrWouldBe()) {
      j["reason"] = ReasonName(ReasonKept(file.keptBecause));
      j["holders"] = Holders(file.holders);
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  }
};

}  // namespace

std::unique_ptr<RowFormat> TabSeparatedRows() { return std::make_unique<TabSeparated>(); }
std::unique_ptr<RowFormat> TerminalColumns(bool checking) { return std::make_unique<Columns>(checking); }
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
