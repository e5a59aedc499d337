#include "lab/lab_init.h"

#include "lab/lab_schema.h"
#include "lab/lab_version.h"
#include "lab/session.h"

namespace lab {

InitOutcome Init(const std::string& connection) {
  using namespace detail;
  Session session(connection);
  InitOutcome outcome;
  try {
    Transaction transaction(session);
    session.Exec(sql::kInitLock);
    if (session.Exec(sql::kVersionTableExists).Boolean(0, 0)) {
      outcome.before = static_cast<int>(session.Exec(sql::kSchemaVersion).Integer(0, 0));
    } else if (session.Exec(sql::kSchemaHoldsAnything).Integer(0, 0) > 0) {
      throw LabError(
          "the lab's database has a schema systemcal that lab init did not make: it is left "
          "as it is");
    }
    RefuseNewer(outcome.before);
    for (int version = outcome.before + 1; version <= kLabSchemaVersion; ++version) {
      session.Script(sql::kVersionScripts[version - 1]);
      session.Exec(sql::kRecordVersion, Params().Integer(version));
    }
    session.Script(sql::kRolesAndGrants);
    transaction.Commit();
  } catch (const StatementError& e) {
    if (e.State() == kInsufficientPrivilege)
      throw LabError(std::string(e.what()) +
                     ": lab init needs a role that may create tables in the database and, the "
                     "first time in a cluster, roles (CREATEROLE)");
    throw;
  }
  outcome.after = kLabSchemaVersion;
  return outcome;
}

}  // namespace lab
