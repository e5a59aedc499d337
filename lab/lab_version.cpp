/*
 * Reads the lab's schema version with kSchemaVersion, turns a missing schema or table and a
 * refused privilege into a LabError that says what to run or grant, and refuses a version newer
 * than kLabSchemaVersion or below 1; any other statement error passes on unchanged.
 */
#include "lab/lab_version.h"

#include <string>

#include "lab/lab_schema.h"

namespace lab::detail {

void RefuseNewer(int version) {
  if (version > kLabSchemaVersion)
    throw LabError("the lab's schema is version " + std::to_string(version) +
                   ", newer than this systemcal's (" + std::to_string(kLabSchemaVersion) +
                   "): nothing is sent or read until systemcal is updated on this station");
}

int CheckVersion(Session& session) {
  int version = 0;
  try {
    version = static_cast<int>(session.Exec(sql::kSchemaVersion).Integer(0, 0));
  } catch (const StatementError& e) {
    if (e.State() == kUndefinedTable || e.State() == kInvalidSchemaName)
      throw LabError(
          "the lab's database has no systemcal schema: run systemcal-history lab init there "
          "first");
    if (e.State() == kInsufficientPrivilege)
      throw LabError(std::string(e.what()) +
                     ": grant the login systemcal_station (or systemcal_reader to read)");
    throw;
  }
  RefuseNewer(version);
  // kSchemaVersion coalesces an empty schema_versions to 0, so a table with no version recorded
  // ends here.
  if (version < 1)
    throw LabError("the lab's schema is not made: run systemcal-history lab init there first");
  return version;
}

}  // namespace lab::detail
