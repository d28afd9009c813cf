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

// The text, or as much of its start as fits in `width` columns with "…".
std::string Fit(const std::string& text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  if (width == 0) return {};
  size_t end = 0;
  for (size_t kept = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
    if (kept++ == width - 1) break;
  }
  return text.substr(0, end) + "\xE2\x80\xA6";
}

constexpr size_t kGap = 2;        // between two columns
constexpr size_t kIndent = 2;     // of a path on a line of its own
constexpr size_t kNetPath = 22;   // the network path's column, as a rule...
constexpr size_t kNetPathMost = 40;  // ...and at the most
constexpr size_t kPathRoom = 50;  // for a path beside its row's cells

// The terminal view. Its rows are written one at a time, so its widths
// come from the terminal's and from the texts this mode can write, never
// from the rows. Date, size, outcome and network path line up in columns;
// then the path, which is never cut. Where the terminal leaves a path room
// enough beside the cells, it follows them on their line (on a line of its
// own when it is longer than that room); else every path has a line of its
// own under its row's cells, which then take the whole width. A reason
// longer than the outcome column and a network path longer than its own
// end in "…": standard error gives the reason whole, the summary and
// --json the network path.
class Columns : public RowFormat {
 public:
  Columns(FileAction action, size_t width) : width_(width) {
    date_ = std::max(DisplayWidth(TranslateText("Date")),
                     DisplayWidth(FormatDateCell({2000, 12, 31, 23, 59, 58})));
    size_ = std::max<size_t>(DisplayWidth(TranslateText("Size")), 10);
    // The outcome's own words are never cut; a reason may be.
    std::vector<const char*> words = {"Deleted"}, reasons;
    switch (action) {
      case FileAction::List: words.push_back("No"); break;
      case FileAction::Delete: words.insert(words.end(), {"Yes", "Cannot delete the file"}); break;
      case FileAction::Check:
        words.push_back("Deletable");
        for (KeptReason r : kKeptReasons) reasons.push_back(ReasonText(r));
        break;
    }
    size_t least = 0, most = 0;
    for (const char* key : words) least = std::max(least, DisplayWidth(TrimEnd(TranslateText(key))));
    most = least;
    for (const char* key : reasons) most = std::max(most, DisplayWidth(TranslateText(key)));
    size_t lead = date_ + kGap + size_ + kGap;  // where the outcome begins
    size_t oneLine = lead + most + kGap + kNetPath + kGap + kPathRoom;
    pathBeside_ = width >= oneLine;
    if (pathBeside_) {
      outcome_ = most;
      // Room beyond that goes half to the network path, half to the paths.
      net_ = std::min(kNetPathMost, kNetPath + (width - oneLine) / 2);
    } else {
      size_t room = width > lead + kGap ? width - lead - kGap : 0;  // outcome and network path
      outcome_ = std::clamp(room > kNetPath ? room - kNetPath : 0, least, most);
      net_ = room > outcome_ ? room - outcome_ : 0;
    }
  }

  std::string Header() const override {
    return WithPath(Cells(TranslateText("Date"), TranslateText("Size"), TranslateText("Deleted"),
                          TranslateText("Net File Path")),
                    TranslateText("File Name"));
  }

  std::string Line(const FoundFile& file) const override {
    auto shown = [](const std::string& text) { return EscapeForTerminal(text); };
    std::string net = file.examined ? shown(NetPathCellText(file)) : "";
    std::string outcome = file.examined ? TrimEnd(shown(DeletedCellText(file))) : "";
    return WithPath(Cells(shown(DateCellText(file)), shown(SizeCellText(file)), outcome, net),
                    shown(file.path));
  }

 private:
  // The cells' line, each in its column, without the path.
  std::string Cells(const std::string& date, const std::string& size, const std::string& outcome,
                    const std::string& net) const {
    std::string gap(kGap, ' ');
    std::string line = Pad(date, date_) + gap + Pad(size, size_, true) + gap +
                       Pad(Fit(outcome, outcome_), outcome_) + gap;
    // Last on its line, the network path needs no blanks after it.
    return pathBeside_ ? line + Pad(Fit(net, net_), net_) : TrimEnd(line + Fit(net, net_));
  }
  std::string WithPath(const std::string& cells, const std::string& path) const {
    if (pathBeside_ && DisplayWidth(cells) + kGap + DisplayWidth(path) <= width_)
      return cells + std::string(kGap, ' ') + path + '\n';
    std::string indent(DisplayWidth(path) + kIndent <= width_ ? kIndent : 0, ' ');
    return TrimEnd(cells) + '\n' + indent + path + '\n';
  }

  size_t width_, date_ = 0, size_ = 0, outcome_ = 0, net_ = 0;
  bool pathBeside_ = false;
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
    auto text = [](const std::optional<std::string>& t) {
      return t ? nlohmann::ordered_json(ValidUtf8(*t)) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json one;
    one["pid"] = h.pid ? nlohmann::ordered_json(*h.pid) : nlohmann::ordered_json(nullptr);
    one["program"] = text(h.program);
    one["user"] = text(h.user);
    if (h.OverSmb()) {
      one["client_user"] = text(h.clientUser);
      one["client_machine"] = text(h.clientMachine);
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
std::unique_ptr<RowFormat> TerminalColumns(FileAction action, size_t width) {
  return std::make_unique<Columns>(action, width);
}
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
