#pragma once
// The four operations a bench can make fail, and how a fault counts down.

#include <array>
#include <cstdint>
#include <utility>

#include "simulator/control.h"

namespace korvex_sim {

inline constexpr std::array<Operation, 4> kFaultableOperations = {
    Operation::GetScan, Operation::QueryDeviceInfo, Operation::SetConfig, Operation::SetCal};

inline const Fault& FaultOf(const BoardConfig& board, Operation op) {
  switch (op) {
    case Operation::GetScan:
      return board.getScanFault;
    case Operation::QueryDeviceInfo:
      return board.queryInfoFault;
    case Operation::SetConfig:
      return board.setConfigFault;
    case Operation::SetCal:
      break;
  }
  return board.setCalFault;
}

inline Fault& FaultOf(BoardConfig& board, Operation op) {
  return const_cast<Fault&>(FaultOf(std::as_const(board), op));
}

// The status this call fails with, 0 when it does not fail. A fault for N calls counts down
// and is gone after the last of them.
inline std::uint32_t TakeFault(Fault& fault) {
  if (fault.status == 0 || fault.remaining == 0) return 0;
  const std::uint32_t status = fault.status;
  if (fault.remaining > 0 && --fault.remaining == 0) fault = Fault{};
  return status;
}

}  // namespace korvex_sim
