/*
 * Holds the wizard's fixed texts as inline constexpr character arrays, so every file that includes
 * this header shares one object per text. In the memo texts each newline starts a memo line, and
 * two in a row give an empty line.
 */
#pragma once
// The texts start-up puts into the wizard's memos, one memo line per line.

namespace ui::texts {

// The numbered steps and blank lines stay separate memo lines only because of the embedded
// newlines.
inline constexpr char kOverview[] =
    "System Calibration Utility\n"
    "\n"
    "This utility will:\n"
    "1) Clear any calibration of the board.\n"
    "2) Allow you to specify what *SHOULD* be seen, in comparison to what *IS* seen, for both "
    "near Zero (offset) and near Full-Scale (Gain) errors.\n"
    "3) Create a new Calibration file that will CAUSE the hardware to return what you've "
    "specified, instead of the uncalibrated values.\n"
    "\n"
    "By performing these steps, you can calibrate MORE than just the board... you calibrate the "
    "sensors, the screw terminal accessories, etc.";

// A shorter variant of the overview that lists no steps.
inline constexpr char kOverviewNoCalibration[] =
    "System Calibration Utility\n"
    "\n"
    "The detected board does not have calibration.";

inline constexpr char kRange[] =
    "If there is a specific range (\"gain setting\") you would like to optimize your calibration "
    "for, select it here.\n"
    "Be aware, the high-precision gain amplifier used in this product should show little "
    "variation in calibration between ranges, and the default range is therefore entirely "
    "suitable for most situations.";

inline constexpr char kMeasurePoint[] =
    "The two values may not match.  This is normal, and is how we will calculate a file that "
    "will cause the data to match, programmatically.\n"
    "\n"
    "Once you've finished creating and uploading the new calibration data, we'll run a simple "
    "check, to make sure you *THEN* see the correct data displayed.\n"
    "\n"
    "Click \"Next\" when you're comfortable with the data shown.";

inline constexpr char kSave[] =
    "The calibration data you have created must now be saved to a unique filename for later use "
    "by your program.\n"
    "Please select the filename you would like to use.  When you later write your code, use this "
    "filename in the \"ADC_SetCal()\" function call.";

inline constexpr char kConfirmInstructions[] =
    "Confirm Calibration by applying any desired inputs to your sensor, and verifying the "
    "displayed value, below.  You may need to convert to engineering units manually, display is "
    "in Volts.";

// The ampersand marks the next letter as the caption's keyboard mnemonic, so Next and Finish both
// answer to Alt+N when the button's caption switches.
inline constexpr char kNextCaption[] = "&Next";
inline constexpr char kFinishCaption[] = "Fi&nish";

inline constexpr char kAssetTag[] = "Asset tag:";

inline constexpr char kCurrentReading[] = "This field shows the Current Reading from Channel 0";
// The expected value is in volts, the same unit the reading fields display without a unit.
inline constexpr char kTypeExpected[] = "Type the Expected Value, in Volts, you are applying.";

}  // namespace ui::texts
