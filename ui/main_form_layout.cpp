// The main window's controls: places, sizes, anchors, captions, fonts, accessible names and
// the tab order, as the wizard's layout gives them; and the wiring of their events to the
// handlers. The window and the Overview page are built at once, every other page when it is
// first shown or needed (EnsurePage): start-up builds only what the window shows when it
// appears.
#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <tuple>

#include "ui/UnitSystemCal.h"
#include "ui/framework.h"
#include "ui/page_control.h"
#include "ui/table_view.h"
#include "ui/wizard_texts.h"

namespace ui {

namespace {

constexpr int kClientWidth = 553;
constexpr int kClientHeight = 246;
constexpr int kMinClientWidth = 552;
constexpr int kMinClientHeight = 246;
constexpr QSize kWindowDesign(kClientWidth, kClientHeight);
constexpr int kReadingInterval = 100;  // ms, the live reading's period

QFont BoldFont() {
  QFont f = WindowFont();
  f.setBold(true);
  return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// A wrapped label that keeps its width and takes the height of its text, as a label that is
// not of fixed size does; an empty one keeps the height of one line.
void FitHeightToText(QLabel* label) {
  const int height = label->text().isEmpty() ? label->fontMetrics().height()
                                             : label->heightForWidth(label->width());
  label->resize(label->width(), height);
}

QLabel* MakeWrappedLabel(QWidget* parent, const char* name, QRect place, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(place);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (bold) label->setFont(BoldFont());
  return label;
}

// Every memo is anchored to all four edges of its page, whose design size is `pageSize`.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect place,
                         Qt::ScrollBarPolicy verticalBar, QSize pageSize) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setAccessibleName("Instructions");
  memo->setGeometry(place);
  memo->setVerticalScrollBarPolicy(verticalBar);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setTabChangesFocus(true);
  AnchorTo(memo, kAnchorAll, pageSize);
  return memo;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, const char* text,
                    bool readOnly) {
  auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
  edit->setObjectName(name);
  edit->setGeometry(place);
  edit->setReadOnly(readOnly);
  return edit;
}

// What a screen reader announces for a field: the text of the label that stands for it.
void LabelFor(QLabel* label, QWidget* field) {
  label->setBuddy(field);
  field->setAccessibleName(label->text());
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setGeometry(place);
  button->setAutoDefault(false);
  return button;
}

// The Offset and Gain pages share one arrangement under their own names.
struct MeasureNames {
  const char* instructions;
  const char* typeLabel;
  const char* expected;
  const char* expectedUnit;
  const char* readingLabel;
  const char* observed;
  const char* observedUnit;
  const char* memo;
};

// The controls, in the order of MeasureNames and of the focus.
using MeasureControls = std::tuple<QLabel*, QLabel*, QLineEdit*, QLabel*, QLabel*, QLineEdit*,
                                   QLabel*, QPlainTextEdit*>;

MeasureControls BuildMeasureSheet(QWidget* sheet, const MeasureNames& n, int instructionsHeight,
                                  const char* observedText, QSize pageSize) {
  MeasureControls c{
      MakeWrappedLabel(sheet, n.instructions, {16, 16, 257, instructionsHeight}, true),
      MakeLabel(sheet, n.typeLabel, 16, 64, texts::kTypeExpected),
      MakeEdit(sheet, n.expected, {32, 80, 121, 21}, "0.0", false),
      MakeLabel(sheet, n.expectedUnit, 160, 90, "Volts"),
      MakeLabel(sheet, n.readingLabel, 16, 128, texts::kCurrentReading),
      MakeEdit(sheet, n.observed, {32, 144, 121, 21}, observedText, true),
      MakeLabel(sheet, n.observedUnit, 160, 152, "Volts"),
      MakeMemo(sheet, n.memo, {280, 16, 249, 149}, Qt::ScrollBarAlwaysOn, pageSize),
  };
  auto& [instructions, typeLabel, expected, expectedUnit, readingLabel, observed, observedUnit,
         memo] = c;
  LabelFor(typeLabel, expected);
  LabelFor(readingLabel, observed);
  QWidget::setTabOrder(expected, observed);
  QWidget::setTabOrder(observed, memo);
  return c;
}

// A page at the size the page control gives its pages, so that its controls sit at their given
// places and sizes in the window as it opens.
QWidget* MakeSheet(PageControl* pages, const char* name, const char* caption) {
  auto* sheet = new QWidget;
  sheet->setObjectName(name);
  sheet->resize(pages->PageSize());
  pages->addTab(sheet, QString::fromUtf8(caption));
  return sheet;
}

}  // namespace

void TMainForm::BuildWindow() {
  setObjectName("MainForm");
  setWindowTitle("TR-340 and TR-360 System Calibration Utility");
  setFont(WindowFont());
  resize(kClientWidth, kClientHeight);
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  PrevButton = MakeButton(this, "PrevButton", {251, 214, 75, 25}, "&Previous");
  NextButton = MakeButton(this, "NextButton", {331, 214, 98, 25}, texts::kNextCaption);
  CancelBtn = MakeButton(this, "CancelBtn", {432, 214, 113, 25}, "Cancel and E&xit");
  for (QPushButton* b : {PrevButton, NextButton, CancelBtn})
    AnchorTo(b, kAnchorRightBottom, kWindowDesign);

  MainPages = new PageControl(this);
  MainPages->setObjectName("MainPages");
  MainPages->setGeometry(6, 8, 541, 199);
  AnchorTo(MainPages, kAnchorAll, kWindowDesign);
  // The tabs shrink to 1 x 1 pixel: the user moves with the buttons, while the page control's
  // own keyboard and mouse navigation keeps working. The pages take the room the tabs leave.
  MainPages->SetTabSize(QSize(1, 1));

  AcqTime = new QTimer(this);
  AcqTime->setObjectName("AcqTime");
  AcqTime->setInterval(kReadingInterval);
}

// The six pages in the wizard's order, empty but the Overview; the others fill themselves
// before they are first shown.
void TMainForm::BuildPages() {
  OverviewSheet = MakeSheet(MainPages, "OverviewSheet", "System Calibration: Overview");
  RangeSheet = MakeSheet(MainPages, "RangeSheet", "Select Range");
  OffsetSheet = MakeSheet(MainPages, "OffsetSheet", "Offset");
  GainSheet = MakeSheet(MainPages, "GainSheet", "Gain");
  ConfirmSheet = MakeSheet(MainPages, "ConfirmSheet", "Confirm Calibration");
  SaveSheet = MakeSheet(MainPages, "SaveSheet", "Save Calibration File");
  pages_.designSize = MainPages->PageSize();
  MainPages->SetBeforeShowingPage([this](int index) {
    if (index < wizard::kPageCount) EnsurePage(static_cast<Page>(index));
  });
  EnsurePage(Page::Overview);
}

void TMainForm::EnsurePage(Page page) {
  bool& built = pages_.built[static_cast<std::size_t>(page)];
  if (built) return;
  built = true;
  BuildPage(page);
}

void TMainForm::BuildAllControls() {
  for (int page = 0; page < wizard::kPageCount; ++page) EnsurePage(static_cast<Page>(page));
}

void TMainForm::BuildPage(Page page) {
  QWidget* sheet = MainPages->widget(static_cast<int>(page));
  switch (page) {
    case Page::Overview:
      BuildOverviewSheet();
      break;
    case Page::Range:
      BuildRangeSheet();
      break;
    case Page::Offset:
      BuildOffsetSheet();
      break;
    case Page::Gain:
      BuildGainSheet();
      break;
    case Page::Confirm:
      BuildConfirmSheet();
      break;
    case Page::Save:
      BuildSaveSheet();
      break;
  }
  // Built while shown (by a driver that asks for every control): a shown page shows them too.
  if (sheet->isVisible()) {
    for (QWidget* control : sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      control->show();
  }
}

void TMainForm::BuildOverviewSheet() {
  // A memo lays out its empty document as it is made, in the application's font, which this
  // window never shows: made while the application's font is the window's, it loads no other
  // font, a twentieth of start-up. The application's font is put back at once.
  const QFont applicationFont = QApplication::font();
  QApplication::setFont(font());
  OverviewInstructionsMemo = MakeMemo(OverviewSheet, "OverviewInstructionsMemo", {8, 8, 517, 167},
                                      Qt::ScrollBarAlwaysOn, pages_.designSize);
  QApplication::setFont(applicationFont);
  OverviewInstructionsMemo->setFont(BoldFont());
}

void TMainForm::BuildRangeSheet() {
  RangeList = new QListWidget(RangeSheet);
  RangeList->setObjectName("RangeList");
  RangeList->setAccessibleName("Input range");
  RangeList->setGeometry(8, 8, 121, 153);
  for (const calib::RangeEntry& range : calib::kRanges)
    RangeList->addItem(
        QString::fromUtf8(range.caption.data(), static_cast<qsizetype>(range.caption.size())));
  // The range the creation sequence chose, if any.
  selectingRange_ = true;
  RangeList->setCurrentRow(flow_.RangeIndex());
  selectingRange_ = false;

  SERadio = new QRadioButton("Single-Ended", RangeSheet);
  SERadio->setObjectName("SERadio");
  SERadio->setGeometry(136, 8, 129, 17);
  DifRadio = new QRadioButton("Differential", RangeSheet);
  DifRadio->setObjectName("DifRadio");
  DifRadio->setGeometry(136, 24, 129, 17);
  (flow_.Differential() ? DifRadio : SERadio)->setChecked(true);

  RangeInstructionsMemo = MakeMemo(RangeSheet, "RangeInstructionsMemo", {280, 16, 249, 149},
                                   Qt::ScrollBarAlwaysOn, pages_.designSize);
  if (pages_.memosFilled) SetMemoText(RangeInstructionsMemo, texts::kRange);

  setTabOrder(RangeList, RangeInstructionsMemo);
  setTabOrder(RangeInstructionsMemo, SERadio);
  setTabOrder(SERadio, DifRadio);

  // The selection, not the current row: the list makes its first row current when it takes the
  // focus with nothing selected, which is not a choice of the user's.
  connect(RangeList, &QListWidget::itemSelectionChanged, this, [this] {
    if (!selectingRange_) Guarded([this] { RangeListClick(); });
  });
  for (QRadioButton* radio : {SERadio, DifRadio}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) Guarded([this] { SEDifRadioClick(); });
    });
  }
}

void TMainForm::BuildOffsetSheet() {
  std::tie(OffsetInstructionsLabel, Label2, OffsetExpectedEdit, Label10, Label1, OffsetObservedEdit,
           Label9, OffsetInstructionsMemo) =
      BuildMeasureSheet(OffsetSheet,
                        {"OffsetInstructionsLabel", "Label2", "OffsetExpectedEdit", "Label10",
                         "Label1", "OffsetObservedEdit", "Label9", "OffsetInstructionsMemo"},
                        41, "0.1", pages_.designSize);
  ShowInstructionLabels();
  if (pages_.memosFilled) SetMemoText(OffsetInstructionsMemo, texts::kMeasurePoint);
  // Only the user's own edits: the field's prefilled text taken as typed is a warning.
  connect(OffsetExpectedEdit, &QLineEdit::textEdited, this, [this] { flow_.ExpectedEdited(); });
}

void TMainForm::BuildGainSheet() {
  std::tie(GainInstructionsLabel, Label8, GainExpectedEdit, Label11, Label7, GainObservedEdit,
           Label12, GainInstructionsMemo) =
      BuildMeasureSheet(GainSheet,
                        {"GainInstructionsLabel", "Label8", "GainExpectedEdit", "Label11", "Label7",
                         "GainObservedEdit", "Label12", "GainInstructionsMemo"},
                        39, "4.9", pages_.designSize);
  ShowInstructionLabels();
  if (pages_.memosFilled) SetMemoText(GainInstructionsMemo, texts::kMeasurePoint);
  connect(GainExpectedEdit, &QLineEdit::textEdited, this, [this] { flow_.ExpectedEdited(); });
}

void TMainForm::BuildConfirmSheet() {
  Label5 = MakeWrappedLabel(ConfirmSheet, "Label5", {24, 8, 297, 57}, true);
  Label5->setText(texts::kConfirmInstructions);
  Label6 = MakeLabel(ConfirmSheet, "Label6", 16, 128, texts::kCurrentReading);
  ConfirmObservedEdit =
      MakeEdit(ConfirmSheet, "ConfirmObservedEdit", {32, 144, 121, 21}, "4.9", true);
  LabelFor(Label6, ConfirmObservedEdit);
  Label13 = MakeLabel(ConfirmSheet, "Label13", 160, 152, "Volts");
  // Under the reading field, in the room the given controls leave; hidden while no point
  // draws a warning.
  PointWarningsLabel = MakeLabel(ConfirmSheet, "PointWarningsLabel", 32, 168, "");
  PointWarningsLabel->setGeometry(32, 168, 289, PointWarningsLabel->fontMetrics().height());
  PointWarningsLabel->setFont(BoldFont());
  PointWarningsLabel->hide();

  ScrollBox1 = new QScrollArea(ConfirmSheet);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setAccessibleName("Correction table");
  ScrollBox1->setGeometry(328, 8, 201, 161);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox1->setWidgetResizable(true);
  CalPaint = new CalPaintBox([this] { return cal_.coefficients; }, ScrollBox1);
  CalPaint->setAccessibleName("Correction table");
  ScrollBox1->setWidget(CalPaint);
  AnchorTo(ScrollBox1, kAnchorAll, pages_.designSize);

  setTabOrder(ConfirmObservedEdit, ScrollBox1);
}

void TMainForm::BuildSaveSheet() {
  CalFileEdit = MakeEdit(SaveSheet, "CalFileEdit", {32, 120, 201, 21}, "", false);
  CalFileEdit->setText(pages_.calFileName);
  CalFileEdit->setAccessibleName("Calibration file name");
  BrowseButton = MakeButton(SaveSheet, "BrowseButton", {160, 144, 75, 25}, "&Browse");
  SaveInstructionsMemo = MakeMemo(SaveSheet, "SaveInstructionsMemo", {280, 24, 249, 137},
                                  Qt::ScrollBarAlwaysOff, pages_.designSize);
  if (pages_.memosFilled) SetMemoText(SaveInstructionsMemo, texts::kSave);

  // The item calibrated, as the lab names it: below the given controls, which keep their places.
  AssetTagLabel = MakeLabel(SaveSheet, "AssetTagLabel", 32, 176, texts::kAssetTag);
  AssetTagEdit = MakeEdit(SaveSheet, "AssetTagEdit", {96, 172, 137, 21}, "", false);
  AssetTagEdit->setMaxLength(kAssetTagMaxLength);
  AssetTagEdit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[^\\p{C}]*")), AssetTagEdit));
  LabelFor(AssetTagLabel, AssetTagEdit);

  setTabOrder(CalFileEdit, BrowseButton);
  setTabOrder(BrowseButton, AssetTagEdit);
  setTabOrder(AssetTagEdit, SaveInstructionsMemo);

  connect(BrowseButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { BrowseButtonClick(); }); });
  // The look of the default button follows the focus onto the new button too.
  defaultButtonLook_ = std::make_unique<DefaultButtonLook>(this, NextButton);
}

// The instructions of the chosen range, on the measurement pages built so far.
void TMainForm::ShowInstructionLabels() {
  if (OffsetInstructionsLabel != nullptr)
    OffsetInstructionsLabel->setText(QString::fromStdString(cal_.OffsetInstructionsText()));
  if (GainInstructionsLabel != nullptr) {
    GainInstructionsLabel->setText(QString::fromStdString(cal_.GainInstructionsText()));
    FitHeightToText(GainInstructionsLabel);
  }
}

// The creation sequence's memo texts, on the pages built so far; a page built later takes its
// own when it is built. The Gain page's memo holds the same text as the Offset page's.
void TMainForm::FillBuiltMemos() {
  const auto fill = [](QPlainTextEdit* memo, const char* text) {
    if (memo != nullptr) SetMemoText(memo, text);
  };
  fill(RangeInstructionsMemo, texts::kRange);
  fill(OffsetInstructionsMemo, texts::kMeasurePoint);
  fill(GainInstructionsMemo, texts::kMeasurePoint);
  fill(SaveInstructionsMemo, texts::kSave);
}

void TMainForm::SetTabOrder() {
  setTabOrder(NextButton, CancelBtn);
  setTabOrder(CancelBtn, PrevButton);
  setTabOrder(PrevButton, MainPages);
}

void TMainForm::ConnectHandlers() {
  auto guarded = [this](void (TMainForm::*handler)()) {
    return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
  };
  connect(NextButton, &QPushButton::clicked, this, guarded(&TMainForm::NextButtonClick));
  connect(PrevButton, &QPushButton::clicked, this, guarded(&TMainForm::PrevButtonClick));
  connect(CancelBtn, &QPushButton::clicked, this, guarded(&TMainForm::CancelBtnClick));
  connect(AcqTime, &QTimer::timeout, this, guarded(&TMainForm::AcqTimeTimer));
  connect(MainPages, &QTabWidget::currentChanged, this,
          [this](int index) { Guarded([this, index] { OnPageControlNavigation(index); }); });
  defaultButtonLook_ = std::make_unique<DefaultButtonLook>(this, NextButton);
}

}  // namespace ui
