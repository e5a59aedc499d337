/*
 * Turns calibration files into reports for people, for programs and as a chart. InspectFile reads
 * one file into a FileReport: its table, the SHA-256 of the re-encoded table, its analysis and its
 * warnings, or only an error when the read fails. Every renderer takes the same vector of reports.
 * All of them except the JSON skip the failed reports through Usable, while the JSON lists them
 * with their error. Difference compares tables only when exactly two reports were given and both
 * are usable. The history fields of a report are filled by a separate step before rendering, and
 * only the text escapes names for a terminal.
 */
#include "tools/inspect/inspect.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "calib/cal_file.h"
#include "tools/common/terminal_text.h"

namespace inspect {

namespace {

// Numbers for people and programs alike: "." whatever the locale, no more digits than they
// carry.
std::string Number(double value, int precision) {
  // General format with `precision` significant digits and trailing zeros dropped: Number(1.0, 9)
  // gives "1" and Number(0.25, 7) gives "0.25". to_chars ignores the locale.
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
  return std::string(text, end.ptr);
}

// Exactly `decimals` digits after the point, so Fixed(0.5, 3) gives "0.500".
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, end.ptr);
}

// Hashes the bytes EncodeCalTable makes from the table that was read, rather than bytes kept from
// the read. This lower-case hex is the key AddHistoryRecords looks records up by.
std::string Sha256(const calib::CalTable& table) {
  const std::string bytes = calib::EncodeCalTable(table);
  return QCryptographicHash::hash(
             QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
             QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Pointers into `reports`, in their order. They stay valid only while that vector is not changed.
std::vector<const FileReport*> Usable(const std::vector<FileReport>& reports) {
  std::vector<const FileReport*> usable;
  for (const FileReport& r : reports)
    if (!r.error) usable.push_back(&r);
  return usable;
}

// "102 entries at 0 (raw 0 to 101)", with the stretches when the entries are not one run.
std::string ClippedText(std::uint32_t count, std::uint16_t value,
                        const std::vector<calib::RawStretch>& stretches) {
  // At most kShown stretches are spelled out: with six, the first four are listed and "and 2 more
  // stretches" follows. A stretch of one entry shows a single number. Without stretches only the
  // count remains, so a table with nothing clipped reads "0 entries at 0".
  constexpr std::size_t kShown = 4;
  std::string text =
      std::to_string(count) + (count == 1 ? " entry" : " entries") + " at " + std::to_string(value);
  if (stretches.empty()) return text;
  text += " (raw ";
  for (std::size_t k = 0; k < stretches.size() && k < kShown; ++k) {
    if (k > 0) text += ", ";
    const calib::RawStretch& s = stretches[k];
    text += s.first == s.last ? std::to_string(s.first)
                              : std::to_string(s.first) + " to " + std::to_string(s.last);
  }
  if (stretches.size() > kShown)
    text += " and " + std::to_string(stretches.size() - kShown) + " more stretches";
  return text + ")";
}

// The history's records of the file, and what looks wrong about its table.
std::string HistoryText(const FileReport& r) {
  std::string text;
  // Without a readable history no history line appears at all. That differs from "not in the
  // history", which is printed when the history was read and holds no record of this content.
  // Several records read "record 7 (time), record 3 (time)".
  if (r.historyRead) {
    text += "  history:    ";
    if (r.records.empty()) text += "not in the history";
    for (std::size_t k = 0; k < r.records.size(); ++k)
      text += (k ? ", record " : "record ") + std::to_string(r.records[k].id) + " (" +
              tools::TerminalText(r.records[k].time) + ")";
    text += "\n";
  }
  for (const calib::TableWarning& w : r.warnings) text += "  warning:    " + w.text + "\n";
  return text;
}

std::string FileText(const FileReport& r) {
  const calib::TableAnalysis& a = r.analysis;
  // A name from outside, shown escaped: it must never move the cursor or forge a line.
  std::string text = tools::TerminalText(r.file) + "\n";
  // The size printed is the constant kCalFileBytes, not one measured here.
  text += "  size:       " + std::to_string(calib::kCalFileBytes) + " bytes\n";
  text += "  sha256:     " + r.sha256 + "\n";
  text += std::string("  identity:   ") + (a.identity ? "yes" : "no") + "\n";
  text += std::string("  monotonic:  ") +
          (a.monotonic ? "yes, no entry is below the one before it" : "no, some entries decrease") +
          "\n";
  // The offset's sign goes between the terms and its magnitude after it. A fit of gain 1 and
  // offset -2.5 therefore reads "entry = raw x 1 - 2.5".
  if (a.fit) {
    text += "  line:       entry = raw x " + Number(a.fit->gain, 9) +
            (a.fit->offset < 0 ? " - " : " + ") + Number(std::fabs(a.fit->offset), 7) +
            " (least squares over the unclipped entries)\n";
    text += "  deviation:  at most " + Fixed(a.fit->maxDeviation, 3) + " counts from that line\n";
  } else {
    text += "  line:       none, fewer than two raw counts have unclipped entries\n";
  }
  text += "  clipped:    " + ClippedText(a.clippedLow, 0, a.lowStretches) + "; " +
          ClippedText(a.clippedHigh, 65535, a.highStretches) + "\n";
  return text + HistoryText(r);
}

// Only the last path component, used for the chart's legend and band labels.
QString ShortName(const FileReport& r) {
  return QFileInfo(QString::fromStdString(r.file)).fileName();
}

// After the existing keys: the history's record ids and the warnings.
void AddHistoryJson(const FileReport& r, nlohmann::ordered_json& file) {
  // ordered_json keeps insertion order, so "records" and "warnings" come after the keys already in
  // `file`. Records give ids only, without their times.
  nlohmann::ordered_json ids = nlohmann::ordered_json::array();
  for (const HistoryRecord& record : r.records) ids.push_back(record.id);
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  for (const calib::TableWarning& w : r.warnings)
    warnings.push_back({{"code", w.code}, {"text", w.text}});
  file["records"] = std::move(ids);
  file["warnings"] = std::move(warnings);
}

}  // namespace

// The table is moved into the report only after a successful read, so a report with `error` set
// has a null `table` and no hash or analysis. Only CalFileReadError becomes `error`; anything else
// thrown by the read propagates.
FileReport InspectFile(const std::string& path) {
  FileReport r;
  r.file = path;
  auto table = std::make_unique<calib::CalTable>();
  try {
    calib::ReadCalFile(path, *table);
  } catch (const calib::CalFileReadError& e) {
    r.error = e.what();
    return r;
  }
  r.table = std::move(table);
  r.sha256 = Sha256(*r.table);
  r.analysis = calib::AnalyseTable(*r.table);
  r.warnings = calib::TableWarnings(*r.table, r.analysis);
  return r;
}

std::optional<calib::TableDifference> Difference(const std::vector<FileReport>& reports) {
  const std::vector<const FileReport*> usable = Usable(reports);
  // Both counts must be two. Three files of which one failed give no difference, even though two
  // of them are usable.
  if (reports.size() != 2 || usable.size() != 2) return std::nullopt;
  return calib::CompareTables(*usable[0]->table, *usable[1]->table);
}

std::string TextReport(const std::vector<FileReport>& reports) {
  std::string text;
  for (const FileReport* r : Usable(reports)) {
    // A blank line separates the blocks of consecutive files.
    if (!text.empty()) text += "\n";
    text += FileText(*r);
  }
  if (const std::optional<calib::TableDifference> d = Difference(reports)) {
    // to_string already gives a negative signedMax its "-", so only a positive one needs the "+"
    // added. Zero gets no sign.
    text += "\ndifference, second minus first: largest " + std::to_string(d->max) + " counts (" +
            (d->signedMax > 0 ? "+" : "") + std::to_string(d->signedMax) + " at raw " +
            std::to_string(d->atRaw) + "), mean " + Fixed(d->mean, 3) + " counts\n";
  }
  return text;
}

std::string JsonReport(const std::vector<FileReport>& reports) {
  // In the order the keys are documented in.
  using json = nlohmann::ordered_json;
  json files = json::array();
  for (const FileReport& r : reports) {
    if (r.error) {
      files.push_back({{"file", r.file}, {"error", *r.error}});
      continue;
    }
    const calib::TableAnalysis& a = r.analysis;
    files.push_back({
        {"file", r.file},
        {"bytes", calib::kCalFileBytes},
        {"sha256", r.sha256},
        {"identity", a.identity},
        {"monotonic", a.monotonic},
        {"gain", a.fit ? json(a.fit->gain) : json(nullptr)},
        {"offset", a.fit ? json(a.fit->offset) : json(nullptr)},
        {"maxDeviation", a.fit ? json(a.fit->maxDeviation) : json(nullptr)},
        {"clippedLow", a.clippedLow},
        {"clippedHigh", a.clippedHigh},
    });
    AddHistoryJson(r, files.back());
  }
  // Stays null unless Difference finds exactly two usable files. The JSON difference carries max,
  // mean and atRaw, but not signedMax. The output is indented by two spaces and keeps non-ASCII
  // text as UTF-8 instead of escaping it.
  json difference = nullptr;
  if (const std::optional<calib::TableDifference> d = Difference(reports))
    difference = {{"max", d->max}, {"mean", d->mean}, {"atRaw", d->atRaw}};
  // A file name need not be UTF-8: its stray bytes become replacement characters.
  return json{{"files", files}, {"difference", difference}}.dump(2, ' ', false,
                                                                 json::error_handler_t::replace) +
         "\n";
}

// Each usable file gives one curve of entry minus raw over all kCalTableSize raw counts; an entry
// of 1005 at raw 1000 plots as 5. Curve colours cycle through the four in kCurves, so a fifth file
// takes the first colour again.
tools::Chart CorrectionChart(const std::vector<FileReport>& reports) {
  static const QColor kCurves[] = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44),
                                   QColor(148, 103, 189)};
  static const QColor kLowBand(31, 119, 180, 40);
  static const QColor kHighBand(214, 39, 40, 40);
  tools::Chart chart;
  chart.title = "Correction of the calibration table: entry - raw";
  chart.xLabel = "raw count";
  chart.yLabel = "entry - raw (counts)";
  const std::vector<const FileReport*> usable = Usable(reports);
  for (std::size_t k = 0; k < usable.size(); ++k) {
    const FileReport& r = *usable[k];
    tools::Series s;
    s.color = kCurves[k % std::size(kCurves)];
    s.name = ShortName(r);
    if (r.analysis.fit)
      s.name += QString(": gain %1, offset %2")
                    .arg(QString::fromStdString(Number(r.analysis.fit->gain, 8)),
                         QString::fromStdString(Number(r.analysis.fit->offset, 6)));
    s.points.reserve(calib::kCalTableSize);
    for (std::size_t i = 0; i < calib::kCalTableSize; ++i)
      s.points.emplace_back(static_cast<double>(i),
                            static_cast<double>((*r.table)[i]) - static_cast<double>(i));
    chart.series.push_back(std::move(s));
    // Every clipped stretch becomes a shaded band, but only the first band of each kind per file
    // carries a label, so the legend names it once.
    bool labelled[2] = {false, false};
    for (int high = 0; high < 2; ++high) {
      for (const calib::RawStretch& st :
           high ? r.analysis.highStretches : r.analysis.lowStretches) {
        QString label;
        if (!labelled[high])
          label = ShortName(r) + (high ? ": clipped to 65535" : ": clipped to 0");
        labelled[high] = true;
        chart.bands.push_back(
            {double(st.first), double(st.last), high ? kHighBand : kLowBand, label});
      }
    }
  }
  // Difference succeeds only with exactly two usable reports, which is what makes usable[1] valid
  // here. Its series takes the third curve colour, which no file curve uses when there are only
  // two files.
  if (Difference(reports)) {
    tools::Series d;
    d.name = "difference, second - first";
    d.color = kCurves[2];
    d.points.reserve(calib::kCalTableSize);
    for (std::size_t i = 0; i < calib::kCalTableSize; ++i)
      d.points.emplace_back(static_cast<double>(i),
                            static_cast<double>((*usable[1]->table)[i]) -
                                static_cast<double>((*usable[0]->table)[i]));
    chart.series.push_back(std::move(d));
  }
  return chart;
}

QImage PlotCorrections(const std::vector<FileReport>& reports, QSize size) {
  return tools::DrawChart(CorrectionChart(reports), size);
}

}  // namespace inspect
