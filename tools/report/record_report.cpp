/*
 * Builds the printed record of one history record as PDF bytes held in memory. PrintRecord puts a
 * QPdfWriter over a QBuffer and measures the fonts on that writer. It hands a ReportPages flow the
 * part of each page between the header and the footer. Contents decodes the table when it is
 * constructed, and Write then lays out the sections into the flow, which only stores positions.
 * Once the page count is known, each page gets DrawFrame's header and footer and then the flow's
 * content. Texts taken from the history go through Outside or tools::TerminalText before they are
 * shown.
 */
#include "tools/report/record_report.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSize>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "calib/cal_file.h"
#include "calib/number_text.h"
#include "calib/ranges.h"
#include "calib/table_analysis.h"
#include "calib/table_warnings.h"
#include "tools/common/terminal_text.h"
#include "tools/inspect/inspect.h"
#include "tools/report/report_pages.h"

namespace record_report {

namespace {

// The writer's resolution, so one device unit is 1/1200 inch. Every length below is turned into
// these units by Mm.
constexpr int kDpi = 1200;
constexpr double kMarginMm = 18;
// The width of the label column that Field, PointRow and the notes use.
constexpr double kLabelMm = 52;
// The picture as systemcal-inspect --plot draws it by default: 170 mm wide at about 180 dpi.
constexpr QSize kPictureSize(1200, 720);

// Shown for any value the record does not hold or that cannot be worked out.
constexpr char kNotKnown[] = "not known";

// For example, Mm(25.4) is 1200 units and Mm(18) is about 850.4.
double Mm(double mm) {
  return mm / 25.4 * kDpi;
}

// A text from the history: shown as it is, except what a terminal would act on, which is
// shown escaped, so that a control character cannot hide or fake part of the record.
QString Outside(const std::string& text) {
  return QString::fromStdString(tools::TerminalText(text));
}

// No escaping here, so this is only for texts built in this file or already passed through
// TerminalText.
QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// `value` with `decimals` digits after the point, whatever the locale; no minus on a zero.
std::string Fixed(double value, int decimals) {
  char text[64];
  // The fixed format of to_chars ignores the locale, so the point is always ".".
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
  std::string s(text, end);
  // A negative value that rounds to zero loses its minus. Fixed(-0.0000004, 6) first gives
  // "-0.000000", which holds only '-', '0' and '.', so the result is "0.000000".
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
  return s;
}

// An error: "+" before a positive one, as a deviation is read.
std::string Signed(double value, int decimals) {
  const std::string s = Fixed(value, decimals);
  // The "+" is added only when some digit other than zero is present. Signed(0.0000012, 6) gives
  // "+0.000001", while Signed(0, 6) stays "0.000000".
  return s.front() != '-' && s.find_first_not_of("0.") != std::string::npos ? "+" + s : s;
}

// The digits that matter, as show gives them: nine significant ones, "-155.615232".
std::string Coefficient(double value) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9).ptr;
  return std::string(text, end);
}

// The typed value as a number: the wizard read it with the user's decimal separator of the
// day, which a text shows as "." or ",".
std::optional<double> TypedNumber(const std::string& text) {
  const char before = calib::DecimalSeparator();
  // The global separator is set to ',' when the text holds a comma and to '.' otherwise. It is
  // restored right after parsing, so the rest of the process keeps the separator it had.
  calib::SetDecimalSeparator(text.find(',') != std::string::npos ? ',' : '.');
  const std::optional<long double> value = calib::ParseNumber(text);
  calib::SetDecimalSeparator(before);
  // A text that does not parse, or parses to something non-finite, gives none, and ReadingCells
  // then leaves its error cells "not known".
  if (!value || !std::isfinite(static_cast<double>(*value))) return std::nullopt;
  return static_cast<double>(*value);
}

std::optional<std::time_t> UtcSeconds(const std::string& time) {
  std::tm tm{};
  char zone = 0;
  // Only the "YYYY-MM-DDTHH:MM:SS" form followed by 'Z' is accepted. A time with an offset, or
  // with no zone, gives none, and callers then show the raw text escaped.
  if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &zone) != 7 ||
      zone != 'Z')
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, whereas mktime would apply the local zone.
  return ::timegm(&tm);
}

std::string Strftime(const char* format, const std::tm& tm) {
  char text[128];
  // strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
  const std::size_t size = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, size);
}

std::string UtcText(std::time_t when) {
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  return Strftime("%Y-%m-%d %H:%M:%S UTC", tm);
}

// In this computer's time zone, named, and its offset from UTC unless it is UTC.
std::string LocalText(std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  const std::string zone = Strftime("%Z", tm);
  // The offset is added only for a zone not named UTC, so a CET clock reads "... CET (UTC+0100)".
  return Strftime("%Y-%m-%d %H:%M:%S ", tm) + zone +
         (zone == "UTC" ? "" : Strftime(" (UTC%z)", tm));
}

// Built inside PrintRecord's writer scope, because it needs a QGuiApplication for the system
// fonts. Only the digests use the fixed font.
struct Fonts {
  QFont title;
  QFont heading;
  QFont label;
  QFont body;
  QFont fixed;
  QFont small;
  Fonts() {
    QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // No ligatures: a reader must find and copy "ff" in "Offset" or in a station id as the
    // letters they are.
    general.setStyleStrategy(QFont::PreferNoShaping);
    title = general;
    title.setPointSizeF(17);
    title.setBold(true);
    heading = general;
    heading.setPointSizeF(12);
    heading.setBold(true);
    label = general;
    label.setPointSizeF(9.5);
    label.setBold(true);
    body = general;
    body.setPointSizeF(9.5);
    fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleStrategy(QFont::PreferNoShaping);
    fixed.setPointSizeF(8.5);
    small = general;
    small.setPointSizeF(8);
  }
};

// The record's contents, section by section, into the flow.
class Contents {
 public:
  // Inspect runs here so that Warnings and Curve both use the same decoded table.
  Contents(tools::ReportPages& flow, const Fonts& fonts, const history::Record& r,
           const std::optional<std::string>& table)
      : flow_(flow), f_(fonts), r_(r) {
    Inspect(table);
  }

  void Write() {
    // The order of these calls is the order on the pages, because the flow only appends.
    Calibration();
    Points();
    Coefficients();
    Files();
    Warnings();
    Notes();
    Curve();
  }

 private:
  // Kept on the page of the first `keepWith` of what follows it.
  void Heading(const char* text, double keepWith = Mm(12)) {
    // The heading moves to a new page unless its line plus keepWith still fit below the space
    // added here.
    flow_.Space(Mm(4));
    flow_.Heading(Text(text), f_.heading, keepWith);
    flow_.Rule(Mm(0.2));
    flow_.Space(Mm(1.5));
  }
  void Field(const char* label, const QString& value) { Field(label, value, f_.body); }
  void Field(const char* label, const QString& value, const QFont& font) {
    flow_.Field(Text(label), f_.label, value, font, Mm(kLabelMm));
  }

  // Guards every calib lookup by rangeIndex. With an index outside the range table, the caption
  // stands alone and the error cells stay "not known".
  bool RangeKnown() const { return r_.rangeIndex >= 0 && r_.rangeIndex < calib::kRangeCount; }

  void Calibration() {
    Heading("Calibration");
    std::string board = r_.boardName.empty() ? "no name" : tools::TerminalText(r_.boardName);
    char productId[16];
    // Four uppercase hex digits, so 0x1A2 prints as "0x01A2".
    std::snprintf(productId, sizeof productId, "0x%04X", r_.productId);
    board += ", product id " + std::string(productId) + ", device index " +
             std::to_string(r_.boardIndex) + (r_.boardIndex == -3 ? " (the reserved index)" : "");
    if (r_.boardNameCut) board += "; the name filled the board library's 256 bytes and was cut";
    Field("Board", Text(board));
    std::string range = tools::TerminalText(r_.rangeCaption);
    if (RangeKnown())
      range += " (range " + std::to_string(r_.rangeIndex) + ", span " +
               std::to_string(calib::RangeSpan(r_.rangeIndex)) + " V)";
    Field("Range", Text(range));
    Field("Input mode", Text(r_.differential ? "differential" : "single-ended"));
    const std::optional<std::time_t> when = UtcSeconds(r_.time);
    // A time that parses is shown in UtcText's form, and any other time is shown as recorded,
    // escaped.
    Field("Date and time (UTC)", when ? Text(UtcText(*when)) : Outside(r_.time));
    Field("Date and time (local)", Text(when ? LocalText(*when) : kNotKnown));
    std::string who = kNotKnown;
    // With no login the operator is "not known", even if a name exists. The name comes first with
    // the login in parentheses, unless the name is empty or the same as the login.
    if (!r_.operatorLogin.empty())
      who = r_.operatorName.empty() || r_.operatorName == r_.operatorLogin
                ? tools::TerminalText(r_.operatorLogin)
                : tools::TerminalText(r_.operatorName) + " (" +
                      tools::TerminalText(r_.operatorLogin) + ")";
    Field("Operator", Text(who));
    std::string station = r_.stationName.empty() ? kNotKnown : tools::TerminalText(r_.stationName);
    if (!r_.stationId.empty()) station += ", station id " + tools::TerminalText(r_.stationId);
    Field("Station", Text(station));
    Field("Program version",
          r_.version.empty() ? Text(kNotKnown) : "systemcal " + Outside(r_.version));
    Field("Reference standard", r_.reference.empty() ? Text("not given") : Outside(r_.reference));
    Field("Due", r_.due ? Outside(*r_.due) : Text(kNotKnown));
  }

  // One quantity at both points.
  struct PointValues {
    std::string offset;
    std::string gain;
  };

  void PointRow(const char* label, double indent, const PointValues& v, const QFont& font) {
    const double labelWidth = Mm(kLabelMm);
    // The width after the label column is split into two equal columns, each keeping 3 mm from the
    // next. On A4 the body is 210 − 2 × 18 = 174 mm, so each column is (174 − 52) / 2 = 61 mm.
    const double column = (flow_.Width() - labelWidth) / 2;
    flow_.Row({{Text(label), font, indent, labelWidth - indent - Mm(3)},
               {Outside(v.offset), f_.body, labelWidth, column - Mm(3)},
               {Outside(v.gain), f_.body, labelWidth + column, column}});
  }

  // A value as found or as left, in volts, and its error against the typed value in volts, in
  // counts and in % of the span.
  std::array<std::string, 4> ReadingCells(const std::optional<double>& volts,
                                          const std::string& typed) const {
    std::array<std::string, 4> cells;
    cells.fill(kNotKnown);
    // Without a reading, all four cells say "not known".
    if (!volts) return cells;
    cells[0] = Fixed(*volts, 6) + " V";
    const std::optional<double> expected = TypedNumber(typed);
    // The error cells need both a parsed typed value and a known range.
    if (!expected || !RangeKnown()) return cells;
    // For example, 5.000120 V read against a typed "5" is an error of 0.000120, shown as
    // "+0.000120 V". For a span of 10 V that is "+0.0012 %". The counts cell scales the same error
    // by the range's CountsPerVolt.
    const double error = *volts - *expected;
    cells[1] = Signed(error, 6) + " V";
    cells[2] = Signed(error * calib::RangeParamsFor(r_.rangeIndex).CountsPerVolt, 2) + " counts";
    cells[3] = Signed(error / calib::RangeSpan(r_.rangeIndex) * 100, 4) + " %";
    return cells;
  }

  void Reading(const char* label, const std::optional<double>& offsetVolts,
               const std::optional<double>& gainVolts) {
    static const char* const kErrors[] = {"error in volts", "error in counts",
                                          "error in % of span"};
    const std::array<std::string, 4> offset = ReadingCells(offsetVolts, r_.offsetExpected);
    const std::array<std::string, 4> gain = ReadingCells(gainVolts, r_.gainExpected);
    PointRow(label, 0, {offset[0], gain[0]}, f_.label);
    // Rows 1 to 3 hold the three errors, labelled by kErrors[k − 1] and indented 4 mm under the
    // volts row.
    for (std::size_t k = 1; k < offset.size(); ++k)
      PointRow(kErrors[k - 1], Mm(4), {offset[k], gain[k]}, f_.body);
  }

  static std::string Count(const std::optional<std::uint16_t>& count) {
    return count ? std::to_string(*count) : kNotKnown;
  }

  void Points() {
    // The table whole on one page, where its column heads are.
    Heading("Measurement points", Mm(65));
    PointRow("", 0, {"Offset point", "Gain point"}, f_.label);
    flow_.Rule(Mm(0.1));
    flow_.Space(Mm(1));
    PointRow("Expected (as typed)", 0, {r_.offsetExpected, r_.gainExpected}, f_.label);
    PointRow("Observed (as shown)", 0, {r_.offsetObserved, r_.gainObserved}, f_.label);
    PointRow("Raw count", 0, {Count(r_.offsetCount), Count(r_.gainCount)}, f_.label);
    flow_.Space(Mm(1.5));
    Reading("As found", r_.offsetAsFound, r_.gainAsFound);
    flow_.Space(Mm(1.5));
    Reading("As left", r_.offsetAsLeft, r_.gainAsLeft);
    flow_.Space(Mm(1.5));
    std::string source = "no table used before the run is known";
    // The two known source markers get their own wording, and any other source is shown as
    // recorded, escaped.
    if (r_.asFound)
      source =
          (r_.asFound->source == history::kAsFoundReplaced ? "the file the run replaced, SHA-256 "
           : r_.asFound->source == history::kAsFoundPrevious
               ? "the table of the newest earlier record of this board, range and input "
                 "mode, SHA-256 "
               : tools::TerminalText(r_.asFound->source) + ", SHA-256 ") +
          tools::TerminalText(r_.asFound->sha256);
    flow_.Paragraph(Text("As found is what the measuring chain reports through the table it used "
                         "before the run, as left what it reports through the table written; "
                         "both at the raw count of the point, against the typed value. The table "
                         "used before: " +
                         source + "."),
                    f_.small);
  }

  void Coefficients() {
    Heading("Coefficients");
    Field("CalOffset", Text(Coefficient(r_.calOffset) + " counts"));
    Field("CalGain", Text(Coefficient(r_.calGain)));
  }

  void Files() {
    Heading("Files");
    Field("File written", Outside(r_.file));
    Field("SHA-256", Outside(r_.sha256), f_.fixed);
    // A record with no replaced file means the run created the file.
    if (!r_.replaced) {
      Field("File replaced", Text("none: the file was new"));
      return;
    }
    std::string replaced =
        "the file that had the name before, " + calib::FormatGrouped(r_.replaced->bytes) + " bytes";
    if (r_.replaced->mode) {
      char mode[16];
      // Four octal digits, so a mode of 420 prints as "0644".
      std::snprintf(mode, sizeof mode, "%04o", *r_.replaced->mode);
      replaced += ", mode " + std::string(mode);
    } else {
      replaced += ", mode not known";
    }
    Field("File replaced", Text(replaced));
    Field("SHA-256", Outside(r_.replaced->sha256), f_.fixed);
  }

  // What the inspector says about the table, from the bytes the history keeps.
  void Warnings() {
    Heading("Warnings about the table");
    // inspected_ is empty whenever Inspect did not decode a table, absent or not.
    if (inspected_.empty()) {
      flow_.Paragraph(Text("not known: the history does not hold the table"), f_.body);
      return;
    }
    // Inspect adds at most one report, so front is the table's.
    const std::vector<calib::TableWarning>& warnings = inspected_.front().warnings;
    if (warnings.empty()) {
      flow_.Paragraph(Text("none: the table looks as the wizard writes them"), f_.body);
      return;
    }
    for (const calib::TableWarning& w : warnings) flow_.Paragraph(Text(w.text), f_.body);
  }

  void Notes() {
    Heading("Notes");
    if (r_.notes.empty()) {
      flow_.Paragraph(Text("none"), f_.body);
      return;
    }
    for (const history::Note& note : r_.notes) {
      const std::optional<std::time_t> when = UtcSeconds(note.time);
      const std::string who =
          note.operatorLogin.empty() ? kNotKnown : tools::TerminalText(note.operatorLogin);
      // A note's time, when it parses, becomes the label as UTC text. The login and the note's
      // text share the value column.
      flow_.Field(when ? Text(UtcText(*when)) : Outside(note.time), f_.body,
                  Text(who + ": ") + Outside(note.text), f_.body, Mm(kLabelMm));
    }
  }

  void Curve() {
    // Without a decoded table there is no curve section at all, not even its heading.
    if (inspected_.empty()) return;
    // The keep-with is the picture's height at body width plus 6 mm. The 1200 × 720 picture scales
    // to 0.6 of the width, so on A4 it is 174 × 0.6 = 104.4 mm, plus 6.
    Heading("Correction curve",
            flow_.Width() * kPictureSize.height() / kPictureSize.width() + Mm(6));
    flow_.Picture(inspect::PlotCorrections(inspected_, kPictureSize));
  }

  // The table as the inspector sees it, when the history holds it.
  void Inspect(const std::optional<std::string>& table) {
    // Only a table of exactly kCalFileBytes is decoded. Any other size leaves inspected_ empty.
    if (!table || table->size() != calib::kCalFileBytes) return;
    inspect::FileReport& report = inspected_.emplace_back();
    report.file = r_.file;
    report.sha256 = r_.sha256;
    report.table = std::make_unique<calib::CalTable>();
    calib::DecodeCalTable(*table, *report.table);
    report.analysis = calib::AnalyseTable(*report.table);
    report.warnings = calib::TableWarnings(*report.table, report.analysis);
  }

  tools::ReportPages& flow_;
  const Fonts& f_;
  const history::Record& r_;
  std::vector<inspect::FileReport> inspected_;  ///< the table's, when the history holds it
};

// What every page shows: the title and the record number above, the page and when it was
// printed below.
void DrawFrame(QPainter& painter, const QRectF& area, const Fonts& fonts, const QString& number,
               const QString& printed, int page, int pages) {
  // area is the writer's whole printable rectangle, so the header and footer sit in the bands
  // PrintRecord kept out of the flow's body.
  painter.setPen(Qt::black);
  painter.setFont(fonts.title);
  const QFontMetricsF title(fonts.title, painter.device());
  painter.drawText(QPointF(area.left(), area.top() + title.ascent()),
                   QStringLiteral("Calibration record"));
  painter.setFont(fonts.heading);
  const QFontMetricsF heading(fonts.heading, painter.device());
  const QString record = QStringLiteral("Record ") + number;
  // The record number is right-aligned on the title's baseline.
  painter.drawText(
      QPointF(area.right() - heading.horizontalAdvance(record), area.top() + title.ascent()),
      record);
  const double ruleAt = area.top() + title.lineSpacing() + Mm(1);
  painter.setPen(QPen(Qt::black, Mm(0.4)));
  painter.drawLine(QLineF(area.left(), ruleAt, area.right(), ruleAt));

  painter.setPen(Qt::black);
  painter.setFont(fonts.small);
  const QFontMetricsF small(fonts.small, painter.device());
  // The footer baseline is raised by the font's descent, so descenders stay inside the area.
  const double baseline = area.bottom() - small.descent();
  painter.drawText(QPointF(area.left(), baseline), printed);
  const QString pageText = QStringLiteral("Page %1 of %2").arg(page).arg(pages);
  painter.drawText(QPointF(area.right() - small.horizontalAdvance(pageText), baseline), pageText);
}

}  // namespace

// stationName is not escaped here. PrintRecord passes the result through Outside.
std::string RecordNumber(const history::Record& record) {
  std::string station = record.stationName;
  if (station.empty())
    for (const char c : record.stationId) {
      if (station.size() == 8) break;
      if (std::isxdigit(static_cast<unsigned char>(c))) station += c;
    }
  const std::string id = std::to_string(record.id);
  return station.empty() ? id : station + ":" + id;
}

PrintedRecord PrintRecord(const history::Record& record, const std::optional<std::string>& table,
                          Paper paper, std::time_t printed,
                          const std::optional<std::string>& recordNumber) {
  // The PDF goes into this buffer, never to a file, and its bytes are returned.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const QString number = Outside(recordNumber.value_or(RecordNumber(record)));
  int pages = 0;
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4));
    writer.setPageMargins(QMarginsF(kMarginMm, 14, kMarginMm, 12), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Calibration record ") + number);
    writer.setCreator(QStringLiteral("systemcal-history"));
    const Fonts fonts;
    // writer.width() and height() measure the page inside the margins set above, in 1200 dpi
    // units.
    const QRectF area(0, 0, writer.width(), writer.height());
    // The header band is the title's line spacing plus 4 mm, and the footer band is the small
    // font's line spacing plus 4 mm. Both are cut from the flow's body.
    const double top = QFontMetricsF(fonts.title, &writer).lineSpacing() + Mm(4);
    const double bottom = QFontMetricsF(fonts.small, &writer).lineSpacing() + Mm(4);
    tools::ReportPages flow(writer, area.adjusted(0, top, 0, -bottom));
    // Layout finishes before any painting, so every footer can give the total page count.
    Contents(flow, fonts, record, table).Write();
    pages = flow.Pages();
    const QString printedText =
        Text("Printed " + UtcText(printed) + " by systemcal-history from the calibration history");
    QPainter painter(&writer);
    for (int k = 0; k < pages; ++k) {
      // The writer starts on a page, so a new page is needed only before the second and later
      // ones.
      if (k > 0) writer.newPage();
      DrawFrame(painter, area, fonts, number, printedText, k + 1, pages);
      flow.Draw(painter, k);
    }
  }
  return {buffer.data().toStdString(), pages};
}

}  // namespace record_report
