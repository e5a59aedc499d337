// What a screen reader is told of each control of both windows, read back through Qt's
// accessibility interfaces as the desktop's accessibility bridge reads them: a field's name is
// the text of the label that stands for it, and that label is tied to it; a field without a
// label is named after what it holds.
#include <QAccessible>
#include <QLabel>
#include <QStringList>
#include <QTabBar>

#include "ui/DetectUnit.h"
#include "ui/wizard_texts.h"
#include "wizard_fixture.h"

namespace ui::testing {
namespace {

struct NameCase {
  const char* control;
  QString name;
  const char* label = nullptr;  ///< the label that stands for the control, if any
};

QAccessibleInterface* Accessible(QWidget* control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  EXPECT_NE(accessible, nullptr) << control->objectName().toStdString();
  return accessible;
}

// The controls a window's layout names, in order; its pages and panels only hold others, and
// Qt's own parts of a control (a scroll bar, the tab strip's arrows) are the control's.
QStringList NamedControls(const QWidget& window) {
  QStringList names;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith("qt_") || name.endsWith("Sheet") || name == "Panel1" ||
        name == "MainPages" || qobject_cast<const QTabBar*>(w->parentWidget()) != nullptr)
      continue;
    names << name;
  }
  names.sort();
  return names;
}

void ExpectNames(QWidget& window, const std::vector<NameCase>& cases) {
  QStringList listed;
  for (const NameCase& c : cases) {
    listed << c.control;
    QWidget* control = FindControl<QWidget>(window, c.control);
    QAccessibleInterface* accessible = Accessible(control);
    if (accessible == nullptr) continue;
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name) << c.control;
    if (c.label == nullptr) continue;
    auto* label = FindControl<QLabel>(window, c.label);
    EXPECT_EQ(label->text(), c.name) << c.control << ": the name is the label's text";
    bool labelled = false;
    for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
      labelled = labelled || other->object() == label;
    EXPECT_TRUE(labelled) << c.control << " is labelled by " << c.label;
  }
  // Every control is in the table, so that a control added later cannot go unnamed.
  listed.sort();
  EXPECT_EQ(NamedControls(window).join(' ').toStdString(), listed.join(' ').toStdString());
}

using AccessibleNames = WizardTest;

TEST_F(AccessibleNames, EveryControlOfTheMainWindow) {
  TMainForm& f = Open();
  const QString typed = texts::kTypeExpected;
  const QString reading = texts::kCurrentReading;
  const QString offsetInstructions =
      QString::fromStdString(f.Calibration().OffsetInstructionsText());
  const QString gainInstructions = QString::fromStdString(f.Calibration().GainInstructionsText());
  ExpectNames(f, {
                     {"PrevButton", "Previous"},
                     {"NextButton", "Next"},
                     {"CancelBtn", "Cancel and Exit"},
                     {"OverviewInstructionsMemo", "Instructions"},
                     {"RangeList", "Input range"},
                     {"SERadio", "Single-Ended"},
                     {"DifRadio", "Differential"},
                     {"RangeInstructionsMemo", "Instructions"},
                     {"OffsetInstructionsLabel", offsetInstructions},
                     {"Label2", typed},
                     {"OffsetExpectedEdit", typed, "Label2"},
                     {"Label10", "Volts"},
                     {"Label1", reading},
                     {"OffsetObservedEdit", reading, "Label1"},
                     {"Label9", "Volts"},
                     {"OffsetInstructionsMemo", "Instructions"},
                     {"GainInstructionsLabel", gainInstructions},
                     {"Label8", typed},
                     {"GainExpectedEdit", typed, "Label8"},
                     {"Label11", "Volts"},
                     {"Label7", reading},
                     {"GainObservedEdit", reading, "Label7"},
                     {"Label12", "Volts"},
                     {"GainInstructionsMemo", "Instructions"},
                     {"Label5", texts::kConfirmInstructions},
                     {"Label6", reading},
                     {"ConfirmObservedEdit", reading, "Label6"},
                     {"Label13", "Volts"},
                     {"ScrollBox1", "Correction table"},
                     {"CalPaint", "Correction table"},
                     {"PointWarningsLabel", ""},  // hidden while no point draws a warning
                     {"CalFileEdit", "Calibration file name"},
                     {"BrowseButton", "Browse"},
                     {"SaveInstructionsMemo", "Instructions"},
                     {"AssetTagLabel", texts::kAssetTag},
                     {"AssetTagEdit", texts::kAssetTag, "AssetTagLabel"},
                 });
}

TEST_F(AccessibleNames, EveryControlOfTheDeviceDialog) {
  TDetectForm d;
  d.show();
  ExpectNames(d, {
                     {"GoButton", "Go"},
                     {"DetectButton", "Redetect"},
                     {"DeviceList", "Devices"},
                     {"StatusMemo", "Status"},
                 });
}

}  // namespace
}  // namespace ui::testing
