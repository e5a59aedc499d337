#pragma once
// What the simulated library was asked, per board: kept by the library for every call, read by
// the tests through the control API.

#include <string>

#include "device/korvex_protocol.h"

namespace korvex_sim {

struct CallLog {
  int getScanCalls = 0;
  int queryInfoCalls = 0;
  int setConfigCalls = 0;
  int setCalCalls = 0;
  std::string lastSetCalText;
  device::ConfigBlockBytes lastConfig{};  ///< last block ADC_SetConfig accepted
};

}  // namespace korvex_sim
