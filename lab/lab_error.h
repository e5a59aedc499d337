#pragma once
// What the lab's operations raise: one line saying why, fit for anyone to read. It never holds a
// password, nor any part of a connection string that may be one.

#include <stdexcept>

namespace lab {

class LabError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lab
